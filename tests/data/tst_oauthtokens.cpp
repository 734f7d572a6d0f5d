// The token endpoint client and the access-token source against the test authorization server
// (a process of its own), and a canned HTTP answerer for answers no real server gives.
#include "data/AccountStore.h"
#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/OAuthClient.h"
#include "data/OAuthProviders.h"
#include "data/PasswordProtection.h"
#include "data/ProgramFolder.h"
#include "data/Query.h"
#include "data/RefreshingTokenSource.h"
#include "tests/support/OAuthTestServer.h"
#include "tests/support/TestAccount.h"
#include "tests/support/TestProgramFolder.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(OAuthTestServer::Fault)
Q_DECLARE_METATYPE(OAuthTokenAnswer::Outcome)

namespace {

using Outcome = OAuthTokenAnswer::Outcome;

// Answers every request with one fixed HTTP response: for answers a real authorization
// server never sends.
class CannedHttp : public QTcpServer
{
public:
    // Listens on the loopback interface at a port the system chooses, so url() is only meaningful
    // after construction. Each accepted socket gets its own readyRead handler, parented to that
    // socket.
    explicit CannedHttp(QByteArray body) : m_body(std::move(body))
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // nextPendingConnection returns null once the queue is empty, which ends the loop.
            // Several connections arriving together are all served.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Bytes are collected across readyRead calls because a request can arrive in
                    // pieces. The answer goes out once the blank line ending the header block is
                    // present, and the request body is not waited for.
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    // Content-Length is the byte count of m_body, and the header says the
                    // connection closes. The client therefore reads exactly the canned body,
                    // whatever it contains.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                  "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                    // Closes once the written answer has been sent, so each request is answered
                    // exactly once.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    // The path is arbitrary, because the answer never depends on the request. serverPort() is 0
    // when listen() failed.
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(serverPort())); }

private:
    // Sent unchanged as the body of every answer.
    QByteArray m_body;
    QByteArray m_request;
};

// JSON written with ' for ", so that the tables stay readable.
QByteArray quoted(const char *text)
{
    // Every apostrophe becomes a double quote, so a table string cannot hold a literal apostrophe.
    // For example, {'a':1} becomes {"a":1}.
    return QByteArray(text).replace('\'', '"');
}

QByteArray base64Url(const QByteArray &data)
{
    // URL-safe alphabet without '=' padding, the encoding a JWT uses for its parts.
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// An id_token as a provider issues it; the signature is never looked at.
QByteArray idToken(const QJsonObject &claims)
{
    // Three dot-joined parts: the encoded header, the encoded claims and a fixed third part. Only
    // the claims matter to the tests.
    return base64Url(quoted("{'alg':'RS256','typ':'JWT'}")) + '.' + base64Url(QJsonDocument(claims).toJson()) + ".c2ln";
}

QSqlDatabase openSettings()
{
    // If the data source cannot be created, a default QSqlDatabase is returned, which is not
    // valid.
    if (!CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString()))
        return {};
    return openFileDataSource(fileDsnConnectionString(programPath(QStringLiteral("Settings.dsn"))),
                              QStringLiteral("admin"), InstallSettings::databasePassword());
}

OAuthProvider providerOf(const OAuthTestServer &server)
{
    // The test server's provider description plus its introspection URL, through which the client
    // learns the user name checked in refreshAnswers. It is turned into JSON and read back with
    // OAuthProviders::custom, the way a stored custom provider is read.
    QJsonObject custom = server.customProvider();
    custom.insert(QStringLiteral("introspectionEndpoint"), server.introspectionUrl());
    return OAuthProviders::custom(QString::fromUtf8(QJsonDocument(custom).toJson()));
}

} // namespace

class TestOAuthTokens : public QObject
{
    Q_OBJECT

private slots:
    // A failure in initTestCase skips every test function, so a server that will not start stops
    // the suite with its error text.
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        // The protection key lives in a temporary folder that is removed with the test object.
        PasswordProtection::useKeyFile(m_keyFolder.filePath(QStringLiteral("password.key")));
    }

    void init()
    {
        // Each test starts from a healthy server with non-rotating refresh tokens, a 3600-second
        // access lifetime and the user "bounces". The expiry and user checks of refreshAnswers
        // rely on exactly these values.
        m_server.setFault(OAuthTestServer::Fault::None);
        m_server.setSettings({{QStringLiteral("rotateRefreshTokens"), false},
                              {QStringLiteral("accessLifetime"), 3600},
                              {QStringLiteral("user"), QStringLiteral("bounces")}});
    }

    // What a refresh gets from the token endpoint, in good times and bad: the outcome and
    // the sentence a person reads, which never carries the refresh token.
    void refreshAnswers_data()
    {
        // Columns: the fault the server plays, its delay in milliseconds, whether refresh tokens
        // are revoked before the call, the expected outcome, and a fragment the reason must
        // contain.
        QTest::addColumn<OAuthTestServer::Fault>("fault");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("revoked");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("reason");
        using F = OAuthTestServer::Fault;
        // An empty fragment passes the contains() check for any reason.
        QTest::newRow("tokens") << F::None << 0 << false << Outcome::Tokens << QString();
        QTest::newRow("revoked") << F::None << 0 << true << Outcome::InvalidGrant << "needs a new sign-in";
        QTest::newRow("malformed") << F::Malformed << 0 << false << Outcome::Failed << "not a JSON object";
        QTest::newRow("oversized") << F::Oversized << 0 << false << Outcome::Failed << "larger than 64 KiB";
        QTest::newRow("unavailable") << F::Unavailable << 0 << false << Outcome::Failed
                                     << "refused the request: temporarily_unavailable";
        QTest::newRow("down") << F::Drop << 0 << false << Outcome::Failed << "could not be reached";
        // The client below gets a 1000 ms limit, so a 3000 ms delay and a server that never
        // answers end with the same reason.
        QTest::newRow("slow") << F::Slow << 3000 << false << Outcome::Failed << "did not answer within a second";
        QTest::newRow("hangs") << F::Hang << 0 << false << Outcome::Failed << "did not answer within a second";
    }

    void refreshAnswers()
    {
        QFETCH(OAuthTestServer::Fault, fault);
        QFETCH(int, delayMs);
        QFETCH(bool, revoked);
        QFETCH(Outcome, outcome);
        QFETCH(QString, reason);
        // Minted before the fault is set, so the refresh token exists on the server whatever the
        // row plays.
        const OAuthTestServer::Tokens minted = m_server.mint();
        // revokeRefreshTokens returns how many were revoked, and the token just minted must be
        // among them.
        if (revoked)
            QVERIFY(m_server.revokeRefreshTokens() >= 1);
        QVERIFY(m_server.setFault(fault, delayMs));

        // The second argument is the time limit in milliseconds; it is the "second" in the
        // time-out reason.
        OAuthClient client(providerOf(m_server), 1000);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // A frozen clock makes expiresAt exact. With accessLifetime 3600 it must equal now plus
        // 3600 seconds.
        client.setClock([now] { return now; });
        const OAuthTokenAnswer answer = client.refresh(minted.refreshToken);

        QCOMPARE(answer.outcome, outcome);
        QVERIFY2(answer.reason.contains(reason), qPrintable(answer.reason));
        // Checked in every row: the sentence shown to a person never contains the refresh token.
        QVERIFY(!answer.reason.contains(minted.refreshToken));
        if (outcome == Outcome::Tokens) {
            QVERIFY(!answer.accessToken.isEmpty());
            QCOMPARE(answer.expiresAt, now.addSecs(3600));
            // The test server says who the token is for only when asked (introspection).
            QCOMPARE(answer.user, QStringLiteral("bounces"));
        } else {
            // Any outcome other than Tokens carries no access token.
            QVERIFY(answer.accessToken.isEmpty());
        }
    }

    // Answers only a broken or foreign server gives, read from a canned answer.
    void answerContents_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("user");
        // An expiresIn of -1 stands for "no expiry", compared below as a null QDateTime. Failing
        // rows use 0, which is never compared.
        QTest::addColumn<qint64>("expiresIn");
        QTest::addColumn<QString>("reason");
        // This token carries different values in email and preferred_username. The expected user
        // is the email, so email takes precedence.
        const QByteArray email = idToken({{QStringLiteral("email"), QStringLiteral("bounces@shop.example")},
                                          {QStringLiteral("preferred_username"), QStringLiteral("other")}});
        // With no email claim, preferred_username becomes the user.
        const QByteArray upn = idToken({{QStringLiteral("preferred_username"), QStringLiteral("bounces@shop.example")}});
        QTest::newRow("email in the id_token")
            << (quoted("{'access_token':'a','token_type':'Bearer','expires_in':3599,'id_token':'") + email + "\"}")
            << Outcome::Tokens << "bounces@shop.example" << qint64(3599) << QString();
        // Accepted loosely: a lower-case "bearer" and an expires_in given as the string "60", read
        // as 60 seconds.
        QTest::newRow("preferred_username in the id_token")
            << (quoted("{'access_token':'a','token_type':'bearer','expires_in':'60','id_token':'") + upn + "\"}")
            << Outcome::Tokens << "bounces@shop.example" << qint64(60) << QString();
        // With no expires_in the answer still succeeds, with a null expiresAt. With no id_token
        // there is no user.
        QTest::newRow("no expiry") << (quoted("{'access_token':'a','token_type':'Bearer'}"))
                                   << Outcome::Tokens << QString() << qint64(-1) << QString();
        QTest::newRow("no access token") << (quoted("{'token_type':'Bearer','expires_in':3600}"))
                                         << Outcome::Failed << QString() << qint64(0) << "without an access token";
        QTest::newRow("not a bearer token") << (quoted("{'access_token':'a','token_type':'mac'}"))
                                            << Outcome::Failed << QString() << qint64(0) << "not a bearer token";
        // A string expires_in that is not a number fails the whole answer, unlike "60" above.
        QTest::newRow("unreadable expiry") << (quoted("{'access_token':'a','expires_in':'soon'}"))
                                           << Outcome::Failed << QString() << qint64(0) << "unreadable expiry";
        QTest::newRow("an array") << (quoted("[{'access_token':'a'}]"))
                                  << Outcome::Failed << QString() << qint64(0) << "not a JSON object";
        // A truncated document gets the same reason as a JSON array.
        QTest::newRow("cut off") << (quoted("{'access_token':'a',"))
                                 << Outcome::Failed << QString() << qint64(0) << "not a JSON object";
    }

    void answerContents()
    {
        QFETCH(QByteArray, body);
        QFETCH(Outcome, outcome);
        QFETCH(QString, user);
        QFETCH(qint64, expiresIn);
        QFETCH(QString, reason);
        // Each row gets its own server on a fresh port.
        CannedHttp canned(body);
        OAuthProvider provider;
        // The provider has no introspection endpoint, so the user can only come from the id_token.
        provider.tokenEndpoint = canned.url();
        provider.clientId = QStringLiteral("vandrel-test");
        OAuthClient client(provider, 5000);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        client.setClock([now] { return now; });

        // A code exchange is read by the same answer parsing as a refresh. The code, verifier and
        // redirect URI are arbitrary because the canned server ignores the request.
        const OAuthTokenAnswer answer = client.exchangeCode(QStringLiteral("code"), QStringLiteral("verifier"),
                                                            QStringLiteral("http://127.0.0.1:1/"));
        QCOMPARE(answer.outcome, outcome);
        QCOMPARE(answer.user, user);
        QVERIFY2(answer.reason.contains(reason), qPrintable(answer.reason));
        if (outcome == Outcome::Tokens)
            QCOMPARE(answer.expiresAt, expiresIn < 0 ? QDateTime() : now.addSecs(expiresIn));
    }

    // The source keeps one access token per account until less than a minute is left, stores
    // a refresh token the server rotates, and turns a refused refresh token into a needed
    // sign-in, asking the server no more for that account.
    void accessTokenSource()
    {
        // A fresh program folder for this test; the account and the settings database below live
        // in it.
        TestProgramFolder folder;
        addTestAccount({1, QStringLiteral("Bounces"), QStringLiteral("bounces@shop.example"),
                        QStringLiteral("127.0.0.1"), QStringLiteral("bounces"), QString()});
        QSqlDatabase settings = openSettings();
        // Switches the account "Bounces" to OAuth 2.0 sign-in, with the test server as its custom
        // provider.
        QVERIFY(storeSignInMethod(settings, QStringLiteral("Bounces"), SignInOAuth2, OAuthProviders::customId,
                                  OAuthProviders::customJson(providerOf(m_server))));
        // With rotation on, every refresh returns a new refresh token. The 600-second lifetime
        // lets the moved clock cross the source's renewal point.
        m_server.setSettings({{QStringLiteral("rotateRefreshTokens"), true}, {QStringLiteral("accessLifetime"), 600}});
        const OAuthTestServer::Tokens minted = m_server.mint();
        storeSignIn(settings, 1, minted.refreshToken, QStringLiteral("bounces"));
        // Counts the token-endpoint requests the server has recorded; differences from `before`
        // show how often the source asked.
        const auto refreshes = [this] { return m_server.requests(QStringLiteral("token")).size(); };
        const qsizetype before = refreshes();

        QDateTime now = QDateTime::currentDateTimeUtc();
        // The clock captures `now` by reference, so reassigning `now` below moves the source's
        // time. 5000 is its time limit in milliseconds.
        RefreshingTokenSource source(5000, [&now] { return now; });
        const AccessTokenAnswer first = source.current(settings, 1);
        QCOMPARE(first.status, AccessTokenAnswer::Status::Ok);
        QCOMPARE(first.user, QStringLiteral("bounces"));
        // The source must have stored the rotated refresh token in place of the minted one.
        const QString rotated = refreshTokenForUse(settings, 1);
        QVERIFY(!rotated.isEmpty() && rotated != minted.refreshToken);
        // The stored column must hold the protected form, not the plain token.
        QVERIFY(PasswordProtection::isProtected(
            selectSnapshot(settings, QStringLiteral("Select OAuthRefreshToken from tblAccounts")).value(0, 0).toString()));

        // 600 - 61 = 539 seconds in leaves 61 seconds of the 600, more than a minute. The cached
        // token is returned and no request is made, so the count stays at before + 1.
        now = now.addSecs(600 - 61);   // still a minute left: kept
        QCOMPARE(source.current(settings, 1).token, first.token);
        QCOMPARE(refreshes(), before + 1);
        // 541 seconds in leaves 59 seconds, under a minute, so the source refreshes with the
        // refresh token it stored.
        now = now.addSecs(2);          // less than a minute: renewed with the rotated token
        const AccessTokenAnswer second = source.current(settings, 1);
        QCOMPARE(second.status, AccessTokenAnswer::Status::Ok);
        QVERIFY(second.token != first.token);
        QCOMPARE(refreshes(), before + 2);
        // renewed() forces a new token even though the cached one is fresh, and costs a request.
        QVERIFY(source.renewed(settings, 1).token != second.token);   // the mail server refused it
        QCOMPARE(refreshes(), before + 3);

        m_server.setFault(OAuthTestServer::Fault::Drop);
        const AccessTokenAnswer down = source.renewed(settings, 1);
        QCOMPARE(down.status, AccessTokenAnswer::Status::Failed);
        QVERIFY2(down.reason.contains(QStringLiteral("could not be reached")), qPrintable(down.reason));
        // An unreachable server is treated as passing: the account is not marked as needing a
        // sign-in.
        QVERIFY(!readAccountSignIn(settings, qint16(1))->NeedsSignIn);   // a passing fault

        m_server.setFault(OAuthTestServer::Fault::None);
        QVERIFY(m_server.revokeRefreshTokens() >= 1);
        const AccessTokenAnswer revoked = source.current(settings, 1);
        QCOMPARE(revoked.status, AccessTokenAnswer::Status::NeedsSignIn);
        QVERIFY2(revoked.reason.contains(QStringLiteral("expired or was revoked")), qPrintable(revoked.reason));
        // The refusal is stored: NeedsSignIn is set and the refresh token removed.
        const std::optional<AccountSignIn> account = readAccountSignIn(settings, qint16(1));
        QVERIFY(account->NeedsSignIn);
        QVERIFY(!account->HasRefreshToken);
        const qsizetype asked = refreshes();
        // Once marked, the source answers NeedsSignIn without making a request, so the count stays
        // at `asked`.
        QCOMPARE(source.current(settings, 1).status, AccessTokenAnswer::Status::NeedsSignIn);
        QCOMPARE(refreshes(), asked);

        // A sign-in makes the account usable again.
        storeSignIn(settings, 1, m_server.mint().refreshToken, QStringLiteral("bounces"));
        // The newly stored refresh token clears the mark, and the next call refreshes
        // successfully.
        QCOMPARE(source.current(settings, 1).status, AccessTokenAnswer::Status::Ok);
        closeDatabase(settings);
    }

private:
    // One test server for the whole suite, started in initTestCase and reconfigured in init.
    OAuthTestServer m_server;
    QTemporaryDir m_keyFolder;
};

// Runs the tests under a QCoreApplication, with no widgets.
QTEST_GUILESS_MAIN(TestOAuthTokens)
#include "tst_oauthtokens.moc"
