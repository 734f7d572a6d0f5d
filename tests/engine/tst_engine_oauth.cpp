// Accounts that sign in with OAuth 2.0: the engine logs in to a real Dovecot with access tokens
// that the test authorization server issues and Dovecot checks there.

#include "data/AccessTokenSource.h"
#include "data/AccountStore.h"
#include "data/CDBConnection.h"
#include "data/InstallSettings.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/OAuthTestServer.h"
#include "tests/support/TestAccount.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

using TestMail::deliveryReport;

namespace {

// Access tokens from the test server's token endpoint, renewed with the refresh token the test
// gives each account; held in memory like the program's own source, and counting its calls.
class TestServerTokenSource : public AccessTokenSource
{
public:
    // Keeps a reference to the server, so the server must outlive this source and the engine that
    // owns it.
    explicit TestServerTokenSource(OAuthTestServer &server) : m_server(server) {}

    // Filled by the test before the source goes to the engine; an account number missing here
    // sends an empty refresh token.
    QHash<int, QString> refreshTokens;   // by account number
    // Counts only calls to renewed(), not the first fetch current() makes when nothing is held;
    // accessTokenAcrossTwoRuns compares it with expectedRenewals.
    int renewals = 0;

    // Returns the held token without asking the server. Only when none is held for seq does it
    // fetch one, so an account's first run costs one token request and no renewal.
    AccessTokenAnswer current(const QSqlDatabase &, int seq) override
    {
        if (m_held.contains(seq)) {
            AccessTokenAnswer answer;
            answer.status = AccessTokenAnswer::Status::Ok;
            answer.token = m_held.value(seq);
            return answer;
        }
        return refresh(seq);
    }

    // The engine calls this after a held token was refused. Dropping the held token first means a
    // failed refresh leaves nothing held, so the next current() asks the server again.
    AccessTokenAnswer renewed(const QSqlDatabase &, int seq) override
    {
        ++renewals;
        m_held.remove(seq);
        return refresh(seq);
    }

private:
    // Exchanges the account's refresh token at the test server's /token endpoint. A 200 answer
    // yields access_token and keeps it for later current() calls.
    AccessTokenAnswer refresh(int seq)
    {
        const QByteArray form = "grant_type=refresh_token&client_id=vandrel-test&refresh_token="
            + QUrl::toPercentEncoding(refreshTokens.value(seq));
        const OAuthTestServer::Response response =
            m_server.request("POST", QStringLiteral("/token"), form, "application/x-www-form-urlencoded");
        const QJsonObject body = QJsonDocument::fromJson(response.body).object();
        AccessTokenAnswer answer;
        if (response.status == 200) {
            answer.status = AccessTokenAnswer::Status::Ok;
            answer.token = body.value(QStringLiteral("access_token")).toString();
            m_held.insert(seq, answer.token);
        } else {
            // invalid_grant maps to NeedsSignIn and any other non-200 answer to Failed; in both
            // cases error_description becomes the reason.
            answer.status = body.value(QStringLiteral("error")) == QLatin1String("invalid_grant")
                ? AccessTokenAnswer::Status::NeedsSignIn
                : AccessTokenAnswer::Status::Failed;
            answer.reason = body.value(QStringLiteral("error_description")).toString();
        }
        return answer;
    }

    OAuthTestServer &m_server;
    // Access tokens by account number; renewed() removes an entry and each successful refresh()
    // sets one.
    QHash<int, QString> m_held;
};

// Switches an existing account row, matched by its SeqNumber, to OAuth 2.0 sign-in in the settings
// database opened as admin.
void signInWithOAuth(const QString &settingsDsn, int seq)
{
    QSqlDatabase settings = openFileDataSource(settingsDsn, QStringLiteral("admin"), InstallSettings::databasePassword());
    updateRows(settings, QStringLiteral("tblAccounts"), {{QStringLiteral("SignInMethod"), SignInOAuth2}},
               QStringLiteral("SeqNumber = ?"), {seq});
    closeDatabase(settings);
}

// One engine run of an account. The result stays NotOk unless the engine reports a final outcome
// during these calls, as when ConnectToPOP3 fails and nothing else is called.
EngineOutcome runOne(CInterface &engine, const AccountRun &run)
{
    EngineOutcome result = EngineOutcome::NotOk;
    // Lives only for this run, so its lambda, which writes the local result by reference, cannot
    // fire after the function returns.
    EngineEvents final(engine);
    final.onFinal = [&](EngineOutcome r) { result = r; };
    if (engine.ConnectToPOP3(run)) {
        engine.ActivateChecking(run);
        // Calls the timer slot directly rather than through a running timer.
        engine.tmrProcess_Timer();
    }
    return result;
}

} // namespace

class TestEngineOAuth : public QObject
{
    Q_OBJECT

private slots:
    // Two runs of one account. Between them the provider may end the access token the engine
    // holds; the engine then renews it once and checks the mailbox all the same. A token the
    // server keeps refusing is reported with the server's reason after one renewal.
    void accessTokenAcrossTwoRuns_data()
    {
        QTest::addColumn<QString>("tokenUser");    // whom the server issues tokens for
        QTest::addColumn<bool>("expireBetween");
        QTest::addColumn<int>("expectedRenewals");
        QTest::addColumn<int>("expectedCounted");   // reports counted after both runs
        QTest::addColumn<QString>("expectedFailure");
        // The first run fetches a token through current() and the second reuses it: no renewal,
        // both reports counted.
        QTest::newRow("token still valid") << "bounces" << false << 0 << 2 << QString();
        // After expiry the second run's held token is refused and renewed() runs once; the second
        // run still counts its report.
        QTest::newRow("token expired between the runs") << "bounces" << true << 1 << 2 << QString();
        // A token issued for another user is refused on both runs. One renewal per run makes two,
        // and no report is counted.
        QTest::newRow("another mailbox's token")
            << "someone-else" << false << 2 << 0
            << "Connection to POP3 Server failed: The server refused the access token (invalid_token): -ERR";
    }

    void accessTokenAcrossTwoRuns()
    {
        QFETCH(QString, tokenUser);
        QFETCH(bool, expireBetween);
        QFETCH(int, expectedRenewals);
        QFETCH(int, expectedCounted);
        QFETCH(QString, expectedFailure);
        OAuthTestServer oauth;
        QVERIFY2(oauth.start(), qPrintable(oauth.errorString()));
        DovecotServer server(DovecotServer::Tls::On);
        server.offerOAuth(oauth.introspectionUrl());
        QVERIFY2(startWithReports(server, {QStringLiteral("first@example.org")}), qPrintable(server.errorString()));
        // A wrong password, so a log-in can succeed only through the access token.
        EngineAccount account(server.host(), server.port(), server.user(), QStringLiteral("not-the-password"));
        server.useIn(account.folder);
        // Must follow EngineAccount, whose account row it updates in place.
        signInWithOAuth(account.settingsDsn, account.seq);

        CInterface engine;
        auto source = std::make_unique<TestServerTokenSource>(oauth);
        source->refreshTokens.insert(account.seq, oauth.mint(tokenUser).refreshToken);
        // Taking a reference before the move lets the test read renewals once the engine owns the
        // source; it stays valid while engine lives.
        TestServerTokenSource &tokens = *source;
        engine.setAccessTokenSource(std::move(source));
        EngineEvents events(engine);

        // Both runs of a row end the same way: Ok when no failure is expected, NotOk otherwise.
        const EngineOutcome expected = expectedFailure.isEmpty() ? EngineOutcome::Ok : EngineOutcome::NotOk;
        QCOMPARE(runOne(engine, account.run()), expected);
        // Expiry must reach at least the token the first run fetched, or the row would not
        // exercise a renewal.
        if (expireBetween)
            QVERIFY(oauth.expireAccessTokens() > 0);
        // A second report, so the second run has a message of its own to count.
        QVERIFY(server.addMessage(deliveryReport(QStringLiteral("second@example.org"), 2)));
        QCOMPARE(runOne(engine, account.run()), expected);

        QVERIFY2(tokens.renewals == expectedRenewals, qPrintable(events.messages().join(QLatin1Char('\n'))));
        QCOMPARE(account.addresses().rowCount(), expectedCounted);
        const QString shown = events.messages().join(QLatin1Char('\n'));
        const QString logged = account.logMessages().join(QLatin1Char('\n'));
        // No refresh token may appear in a status line or in the log.
        for (const QString &secret : tokens.refreshTokens)
            QVERIFY(!shown.contains(secret) && !logged.contains(secret));
        if (expectedFailure.isEmpty()) {
            QVERIFY2(!shown.contains(QLatin1String("failed")), qPrintable(shown));
            return;
        }
        QVERIFY2(shown.contains(expectedFailure), qPrintable(shown));
        // The log holds the reason without the "Connection to POP3 Server failed" prefix;
        // section() from index 1 keeps everything after the first ": ".
        QVERIFY2(logged.contains(expectedFailure.section(QLatin1String(": "), 1)), qPrintable(logged));
    }

    // A refresh token the provider revoked: one line says the account needs a sign-in, the
    // engine asks for no second try, and the next account is checked.
    void revokedRefreshTokenThenTheNextAccount()
    {
        OAuthTestServer oauth;
        QVERIFY2(oauth.start(), qPrintable(oauth.errorString()));
        DovecotServer server(DovecotServer::Tls::On);
        server.offerOAuth(oauth.introspectionUrl());
        QVERIFY2(startWithReports(server, {QStringLiteral("first@example.org")}), qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), QStringLiteral("not-the-password"));
        server.useIn(account.folder);
        signInWithOAuth(account.settingsDsn, account.seq);
        // A second account, number 2, on the same server, logging in with the server's password.
        const TestAccount next = addTestAccount({2, QStringLiteral("Next"), QStringLiteral("bounces@example.com"),
                                                 server.host(), server.user(), server.password()});

        CInterface engine;
        auto source = std::make_unique<TestServerTokenSource>(oauth);
        source->refreshTokens.insert(account.seq, oauth.mint().refreshToken);
        engine.setAccessTokenSource(std::move(source));
        // The single minted refresh token is revoked before any run, so the first refresh fails;
        // the source gives NeedsSignIn only for an invalid_grant answer.
        QCOMPARE(oauth.revokeRefreshTokens(), 1);
        EngineEvents events(engine);

        QVERIFY(!engine.ConnectToPOP3(account.run()));
        QVERIFY(engine.lastConnectNeedsSignIn());
        const QString line = QStringLiteral("Account Acme needs a new sign-in: the refresh token has been revoked");
        QCOMPARE(events.messages().filter(QLatin1String("sign-in")), QStringList{line});
        QCOMPARE(account.logMessages().filter(QLatin1String("sign-in")), QStringList{line});
        // The sign-in line stands in place of the usual failure line, not beside it.
        QVERIFY(events.messages().filter(QLatin1String("failed")).isEmpty());

        // The next account still runs to Ok on the same engine, and its connect clears the sign-in
        // flag.
        QCOMPARE(runOne(engine, AccountRun{next.processDsn, next.settingsDsn, 2}), EngineOutcome::Ok);
        QVERIFY(!engine.lastConnectNeedsSignIn());
        QCOMPARE(server.messageCount(), 0);   // the next account took the report
    }
};

QTEST_GUILESS_MAIN(TestEngineOAuth)
#include "tst_engine_oauth.moc"
