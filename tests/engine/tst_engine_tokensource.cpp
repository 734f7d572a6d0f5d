// The engine with the program's own access-token source: tokens renewed from the refresh token
// stored in the account's row, checked by a real Dovecot at the test authorization server.

#include "data/AccountStore.h"
#include "data/CDBConnection.h"
#include "data/InstallSettings.h"
#include "data/OAuthClient.h"
#include "data/OAuthProviders.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/OAuthTestServer.h"

#include <QJsonDocument>
#include <QtTest>

using TestMail::deliveryReport;

// One data-driven test of two engine runs over one account, each run against a Dovecot that checks
// OAuth2 tokens at the test authorization server.
class TestEngineTokenSource : public QObject
{
    Q_OBJECT

private slots:
    // Two runs of one signed-in account; between them the provider may end the access token
    // the source holds, or also revoke the refresh token.
    void twoRuns_data()
    {
        // What happens at the provider between the two runs: "nothing", "expire" (the access
        // tokens end), or "revoke" (the access tokens end and the refresh token is revoked too).
        QTest::addColumn<QString>("between");
        // Token endpoint requests over both runs. "nothing" needs one because the access token
        // from the first run serves the second; "expire" and "revoke" need a second request in the
        // second run.
        QTest::addColumn<int>("tokenRequests");
        // Address rows after both runs; with a revoked refresh token the second run cannot sign
        // in, so only the first report is counted.
        QTest::addColumn<int>("counted");
        QTest::addColumn<bool>("needsSignIn");
        QTest::newRow("nothing") << "nothing" << 1 << 2 << false;
        QTest::newRow("access token expired") << "expire" << 2 << 2 << false;
        QTest::newRow("refresh token revoked") << "revoke" << 2 << 1 << true;
    }

    void twoRuns()
    {
        QFETCH(QString, between);
        QFETCH(int, tokenRequests);
        QFETCH(int, counted);
        QFETCH(bool, needsSignIn);
        OAuthTestServer oauth;
        QVERIFY2(oauth.start(), qPrintable(oauth.errorString()));
        DovecotServer server(DovecotServer::Tls::On);
        // The server checks each presented token through the test server's introspection endpoint.
        server.offerOAuth(oauth.introspectionUrl());
        QVERIFY2(startWithReports(server, {QStringLiteral("first@example.org")}), qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), QStringLiteral("not-the-password"));
        server.useIn(account.folder);
        QSqlDatabase settings = openFileDataSource(account.settingsDsn, QStringLiteral("admin"),
                                                   InstallSettings::databasePassword());
        QJsonObject custom = oauth.customProvider();
        // The sign-in method is OAuth2 with the custom provider, whose description is the test
        // server's own JSON, stored compact.
        QVERIFY(storeSignInMethod(settings, account.name, SignInOAuth2, OAuthProviders::customId,
                                  QString::fromUtf8(QJsonDocument(custom).toJson(QJsonDocument::Compact))));
        const QString refreshToken = oauth.mint(server.user()).refreshToken;
        // Only the refresh token goes into the account's row, so the first run must already ask
        // the token endpoint for an access token.
        storeSignIn(settings, account.seq, refreshToken, server.user());

        // One engine serves both runs, so an access token it got in the first run can be held for
        // the second.
        CInterface engine;   // with the source the program uses
        EngineEvents events(engine);
        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        if (between != QLatin1String("nothing"))
            QVERIFY(oauth.expireAccessTokens() > 0);
        if (between == QLatin1String("revoke"))
            QCOMPARE(oauth.revokeRefreshTokens(), 1);
        // A new report gives the second run something to count.
        QVERIFY(server.addMessage(deliveryReport(QStringLiteral("second@example.org"), 2)));
        QCOMPARE(runAccount(engine, account), needsSignIn ? EngineOutcome::NotOk : EngineOutcome::Ok);

        QCOMPARE(oauth.requests(QStringLiteral("token")).size(), tokenRequests);
        QCOMPARE(account.addresses().rowCount(), counted);
        const std::optional<AccountSignIn> row = readAccountSignIn(settings, account.seq);
        QCOMPARE(row->NeedsSignIn, needsSignIn);
        // After a revoke the row is flagged for a new sign-in and no longer holds a refresh token.
        QCOMPARE(row->HasRefreshToken, !needsSignIn);
        const QStringList lines = account.logMessages().filter(QLatin1String("sign-in"));
        QCOMPARE(lines, needsSignIn ? QStringList{QStringLiteral("Account Acme needs a new sign-in: The sign-in has "
                                                                 "expired or was revoked; the account needs a new sign-in.")}
                                    : QStringList{});
        // The refresh token must appear neither in the engine's events nor in the account log.
        QVERIFY(!events.messages().join(QLatin1Char('\n')).contains(refreshToken));
        QVERIFY(!account.logMessages().join(QLatin1Char('\n')).contains(refreshToken));
        closeDatabase(settings);
    }
};

QTEST_GUILESS_MAIN(TestEngineTokenSource)
#include "tst_engine_tokensource.moc"
