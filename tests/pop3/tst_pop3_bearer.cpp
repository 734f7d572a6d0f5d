// The POP3 log-in with an OAuth 2.0 access token: the SASL dialogue against a scripted server,
// and real log-ins at a Dovecot that checks the tokens with the test authorization server.

#include "engine/pop3/Pop3BearerLogIn.h"
#include "engine/pop3/Pop3Component.h"
#include "engine/pop3/Pop3Connection.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/FakePop3Server.h"
#include "tests/support/MailFixtures.h"
#include "tests/support/OAuthTestServer.h"
#include "tests/support/TestProgramFolder.h"

#include <QtTest>

#include <memory>

using Steps = QList<QPair<QByteArray, QByteArray>>;   // command prefix, reply
// Registering the list lets each row carry its scripted (command prefix, reply) pairs through
// QFETCH.
Q_DECLARE_METATYPE(Steps)

namespace {

// Standard base64 with '=' padding, as SASL responses on the wire use it.
QByteArray b64(const QByteArray &raw)
{
    return raw.toBase64();
}

// The error challenge a server sends for a refused token (RFC 7628 3.2.2).
const QByteArray InvalidTokenChallenge =
    "+ " + b64(R"({"status":"invalid_token","schemes":"bearer","scope":"pop"})") + "\r\n";

// Every expected dialogue starts with the greeting. In the log, "S: " marks lines from the server
// and "C: " lines from the client, each without its CR LF.
const QByteArray Greeting = "S: +OK fake POP3 ready";

} // namespace

class TestPop3Bearer : public QObject
{
    Q_OBJECT

private slots:
    // What goes over the wire, in order, for each mechanism, token length and answer. The
    // credentials name a server of their own, so OAUTHBEARER's host and port are fixed.
    void dialogue_data()
    {
        QTest::addColumn<QByteArray>("capabilities");
        QTest::addColumn<int>("tokenLength");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QStringList>("expectedDialogue");
        QTest::addColumn<int>("expectedCode");
        QTest::addColumn<QString>("expectedReason");

        const QByteArray shortToken = "t0ken";
        // Expected XOAUTH2 initial response for the short token, written out byte for byte so the
        // row checks exactly what the log-in builds.
        const QByteArray xoauth2 = b64("user=bounces\x01" "auth=Bearer t0ken\x01\x01");
        // Expected OAUTHBEARER message: a GS2 header naming the user, then host and port taken
        // from the credentials in dialogue(), then the bearer token.
        const QByteArray oauthbearer =
            b64("n,a=bounces,\x01host=pop.example.org\x01port=995\x01" "auth=Bearer t0ken\x01\x01");

        QTest::newRow("XOAUTH2 accepted, response on the AUTH line")
            << QByteArray("SASL PLAIN XOAUTH2\r\n") << 0
            << Steps{{"AUTH XOAUTH2 " + xoauth2, "+OK Logged in.\r\n"}}
            << QStringList{Greeting, "C: AUTH XOAUTH2 " + xoauth2, "S: +OK Logged in."} << int(Pop3Ok) << QString();
        // OAUTHBEARER comes last in this SASL line and is still the one used, so the choice does
        // not follow the order in which the server lists mechanisms.
        QTest::newRow("OAUTHBEARER chosen where both are offered")
            << QByteArray("SASL XOAUTH2 OAUTHBEARER PLAIN\r\n") << 0
            << Steps{{"AUTH OAUTHBEARER " + oauthbearer, "+OK Logged in.\r\n"}}
            << QStringList{Greeting, "C: AUTH OAUTHBEARER " + oauthbearer, "S: +OK Logged in."} << int(Pop3Ok)
            << QString();
        // The server's error challenge for XOAUTH2 is answered with an empty response line, logged
        // as "C: " with nothing after it. Only then does the final -ERR arrive.
        QTest::newRow("XOAUTH2 error challenge answered with an empty line")
            << QByteArray("SASL XOAUTH2\r\n") << 0
            << Steps{{"AUTH XOAUTH2 " + xoauth2, InvalidTokenChallenge}, {"", "-ERR [AUTH] Authentication failed.\r\n"}}
            << QStringList{Greeting, "C: AUTH XOAUTH2 " + xoauth2, "S: " + InvalidTokenChallenge.trimmed(), "C: ",
                           "S: -ERR [AUTH] Authentication failed."}
            << int(Pop3TokenRefused)
            << QStringLiteral("The server refused the access token (invalid_token): -ERR [AUTH] Authentication failed.");
        // For OAUTHBEARER the answer to the error challenge is the single byte 0x01, which in
        // base64 is "AQ==".
        QTest::newRow("OAUTHBEARER error challenge answered with 0x01")
            << QByteArray("SASL OAUTHBEARER\r\n") << 0
            << Steps{{"AUTH OAUTHBEARER " + oauthbearer, InvalidTokenChallenge}, {"AQ==", "-ERR [AUTH] Authentication failed.\r\n"}}
            << QStringList{Greeting, "C: AUTH OAUTHBEARER " + oauthbearer, "S: " + InvalidTokenChallenge.trimmed(),
                           "C: AQ==", "S: -ERR [AUTH] Authentication failed."}
            << int(Pop3TokenRefused)
            << QStringLiteral("The server refused the access token (invalid_token): -ERR [AUTH] Authentication failed.");
        // The prefix "AUTH XOAUTH2 " matches the full command. Because there was no challenge, the
        // reason carries no "(invalid_token)".
        QTest::newRow("refused without a challenge")
            << QByteArray("SASL XOAUTH2\r\n") << 0
            << Steps{{"AUTH XOAUTH2 ", "-ERR Authentication failure: unknown user name or bad password.\r\n"}}
            << QStringList{Greeting, "C: AUTH XOAUTH2 " + xoauth2,
                           "S: -ERR Authentication failure: unknown user name or bad password."}
            << int(Pop3TokenRefused)
            << QStringLiteral("The server refused the access token: -ERR Authentication failure: unknown user name or bad password.");
        // No steps are scripted, and the dialogue holds only the greeting: the log-in stops before
        // sending anything.
        QTest::newRow("not offered: nothing sent")
            << QByteArray("USER\r\nSASL PLAIN LOGIN\r\n") << 0 << Steps{} << QStringList{Greeting}
            << int(Pop3MechanismNotOffered)
            << QStringLiteral("The server does not offer a log-in with an access token (SASL OAUTHBEARER or XOAUTH2); "
                              "nothing was sent");

        // "AUTH XOAUTH2 " + base64 of 27 + n octets + CR LF: n = 153 makes 255 octets.
        const QByteArray fits = b64("user=bounces\x01" "auth=Bearer " + QByteArray(153, 'k') + "\x01\x01");
        // RFC 5034 allows an initial response only while the AUTH line stays within 255 octets. 27
        // + 153 = 180 octets give 240 base64 characters, and 13 + 240 + 2 = 255.
        QTest::newRow("255 octets: still on the AUTH line")
            << QByteArray("SASL XOAUTH2\r\n") << 153 << Steps{{"AUTH XOAUTH2 " + fits, "+OK Logged in.\r\n"}}
            << QStringList{Greeting, "C: AUTH XOAUTH2 " + fits, "S: +OK Logged in."} << int(Pop3Ok) << QString();
        const QByteArray over = b64("user=bounces\x01" "auth=Bearer " + QByteArray(154, 'k') + "\x01\x01");
        // With 154, 181 octets give 244 characters and the line would be 259 octets. The client
        // sends "AUTH XOAUTH2" alone, waits for the "+ " continuation, then sends the response on
        // a line of its own.
        QTest::newRow("one octet more: after the continuation")
            << QByteArray("SASL XOAUTH2\r\n") << 154
            << Steps{{"AUTH XOAUTH2", "+ \r\n"}, {over, "+OK Logged in.\r\n"}}
            << QStringList{Greeting, "C: AUTH XOAUTH2", "S: + ", "C: " + over, "S: +OK Logged in."} << int(Pop3Ok)
            << QString();
        const QByteArray longBearer = b64("n,a=bounces,\x01host=pop.example.org\x01port=995\x01" "auth=Bearer "
                                          + QByteArray(2000, 'k') + "\x01\x01");
        // Here the continuation is "+" without a trailing space, and the error challenge arrives
        // after the long response rather than after the AUTH line.
        QTest::newRow("long token refused after the continuation")
            << QByteArray("SASL OAUTHBEARER\r\n") << 2000
            << Steps{{"AUTH OAUTHBEARER", "+\r\n"}, {longBearer, InvalidTokenChallenge}, {"AQ==", "-ERR no\r\n"}}
            << QStringList{Greeting, "C: AUTH OAUTHBEARER", "S: +", "C: " + longBearer,
                           "S: " + InvalidTokenChallenge.trimmed(), "C: AQ==", "S: -ERR no"}
            << int(Pop3TokenRefused) << QStringLiteral("The server refused the access token (invalid_token): -ERR no");
    }

    void dialogue()
    {
        QFETCH(QByteArray, capabilities);
        QFETCH(int, tokenLength);
        QFETCH(Steps, steps);
        QFETCH(QStringList, expectedDialogue);
        QFETCH(int, expectedCode);
        QFETCH(QString, expectedReason);
        FakePop3Server server;
        // Every scripted reply is registered before start(), so it is in place for the first
        // command.
        for (const auto &[command, reply] : steps)
            server.on(command, reply);
        server.start();

        Pop3Connection connection(2000);
        QCOMPARE(int(connection.open(server.host(), server.port(), false, {})), int(Pop3Ok));
        // Reads the greeting before the log-in begins, so run() starts at the capability stage.
        QCOMPARE(int(connection.readStatus()), int(Pop3Ok));
        // Length 0 selects the short token used in the prebuilt rows; otherwise the token is that
        // many 'k's, matching the padding in the expected messages.
        const QString token = tokenLength ? QString(tokenLength, QLatin1Char('k')) : QStringLiteral("t0ken");
        Pop3BearerLogIn logIn(connection, {QStringLiteral("bounces"), token, QStringLiteral("pop.example.org"), 995});
        // run() is handed the capability answer itself, so no CAPA appears in the dialogue and
        // each row chooses the offered mechanisms.
        QCOMPARE(int(logIn.run("+OK\r\n" + capabilities)), expectedCode);
        QCOMPARE(logIn.reason(), expectedReason);
        connection.close();
        QTRY_COMPARE(server.dialogue(), expectedDialogue);   // the server thread notes the close late
        // Any failure the fake server recorded is reported with its text.
        QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    }

    // A bearer token opens the mailbox for whoever reads it: outside TLS it is not sent, also
    // when the account lets its password go in clear text.
    void tokenOnlyInsideTls()
    {
        FakePop3Server server;
        // The capabilities offer both bearer mechanisms and USER, but no STLS.
        server.on("CAPA", "+OK\r\nUSER\r\nSASL PLAIN XOAUTH2 OAUTHBEARER\r\n.\r\n");
        server.start();
        CPop3Component client;
        client.MailServer = server.host();
        client.MailPort = qint16(server.port());
        client.Account = QStringLiteral("bounces");
        client.AccessToken = QStringLiteral("secret-bearer-token");
        // Clear text is allowed for this account, yet the token must still not go out.
        client.Secure = QStringLiteral("NO");
        client.TimeoutMilliseconds = 2000;
        // Connect stops with Pop3NotSecure instead of falling back to an unencrypted log-in.
        QCOMPARE(int(client.Connect()), int(Pop3NotSecure));
        QCOMPARE(client.LastError, QStringLiteral("The access token was not sent: the server offers no TLS (STLS)"));
        // Only CAPA reached the server: no USER, AUTH or token.
        QTRY_COMPARE(server.commands(), QList<QByteArray>{"CAPA"});
    }

    // Real log-ins: Dovecot asks the test authorization server whether the token is active and
    // whose it is.
    void againstDovecot_data()
    {
        QTest::addColumn<QString>("tokenUser");
        QTest::addColumn<int>("tokenLength");
        QTest::addColumn<bool>("expire");
        QTest::addColumn<int>("expectedCode");
        QTest::newRow("the mailbox's own token") << "bounces" << 0 << false << int(Pop3Ok);
        QTest::newRow("a long token, after the continuation") << "bounces" << 3000 << false << int(Pop3Ok);
        // A valid token minted for another user must be refused, because Dovecot learns from the
        // authorization server whose token it is.
        QTest::newRow("another mailbox's token") << "someone-else" << 0 << false << int(Pop3TokenRefused);
        QTest::newRow("an expired token") << "bounces" << 0 << true << int(Pop3TokenRefused);
    }

    void againstDovecot()
    {
        QFETCH(QString, tokenUser);
        QFETCH(int, tokenLength);
        QFETCH(bool, expire);
        QFETCH(int, expectedCode);
        // The length is set on every row because m_oauth is shared across rows, so a long length
        // from one row would otherwise stay in force for the next.
        QVERIFY(m_oauth.setSettings({{QStringLiteral("accessTokenLength"), tokenLength}}).size() > 0);
        const OAuthTestServer::Tokens tokens = m_oauth.mint(tokenUser);
        QVERIFY(!tokens.accessToken.isEmpty());
        // The expiry goes through the server's control interface, which reports how many tokens it
        // expired; exactly one is expected.
        if (expire)
            QCOMPARE(m_oauth.control(QStringLiteral("expire"), {{QStringLiteral("access_token"), tokens.accessToken}})
                         .value(QStringLiteral("expired")),
                     1);

        CPop3Component client;
        client.MailServer = m_dovecot->host();
        client.MailPort = qint16(m_dovecot->port());   // STLS
        client.Account = m_dovecot->user();
        client.AccessToken = tokens.accessToken;
        client.Timeout = 10;
        // On a mismatch the message appends Dovecot's log to the client's error.
        QVERIFY2(client.Connect() == expectedCode, qPrintable(client.LastError + m_dovecot->logText()));
        // The access token must never appear in the error text, whatever the outcome.
        QVERIFY(!client.LastError.contains(tokens.accessToken));
        // Refused rows must leave no open connection, and the reason must show that Dovecot
        // answered with an invalid_token error challenge before -ERR.
        if (expectedCode != Pop3Ok) {
            QVERIFY(!client.isConnected());
            QVERIFY2(client.LastError.startsWith(QLatin1String("The server refused the access token (invalid_token): -ERR")),
                     qPrintable(client.LastError));
            return;
        }
        // A successful log-in ran inside STLS and sees the single fixture message stored in
        // initTestCase.
        QVERIFY(client.isEncrypted());
        QCOMPARE(client.GetDownloadableCount(), 1);
        QCOMPARE(client.Disconnect(), qint16(Pop3Ok));
    }

    // Runs once before all rows. The authorization server starts first because Dovecot is set up
    // with its introspection URL before Dovecot itself starts.
    void initTestCase()
    {
        QVERIFY2(m_oauth.start(), qPrintable(m_oauth.errorString()));
        m_dovecot = std::make_unique<DovecotServer>(DovecotServer::Tls::On);
        m_dovecot->offerOAuth(m_oauth.introspectionUrl());
        QVERIFY2(m_dovecot->start(), qPrintable(m_dovecot->errorString()));
        m_dovecot->useIn(m_folder);
        // This one message is what GetDownloadableCount must report after a successful log-in.
        QVERIFY(m_dovecot->addMessage(readMailFixture(QStringLiteral("plain-bounce.eml"))));
    }

private:
    // These members live for the whole test case, so every againstDovecot row uses the same
    // servers.
    TestProgramFolder m_folder;
    OAuthTestServer m_oauth;
    std::unique_ptr<DovecotServer> m_dovecot;
};

QTEST_GUILESS_MAIN(TestPop3Bearer)
#include "tst_pop3_bearer.moc"
