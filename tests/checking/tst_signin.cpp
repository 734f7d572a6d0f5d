// vandrel-check --sign-in end to end: the real program signs an account in by device code at
// the test authorization server, while the test plays the person who approves (or does not).
#include "data/AccountStore.h"
#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/OAuthProviders.h"
#include "data/PasswordProtection.h"
#include "data/ProgramFolder.h"
#include "data/RefreshingTokenSource.h"
#include "tests/checking/MailboxAccounts.h"
#include "tests/desktop/DesktopFixture.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/OAuthTestServer.h"
#include "tests/support/TestAccount.h"
#include "tests/support/TestProgramFolder.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

QSqlDatabase openSettings()
{
    // Each call opens a fresh connection to the program's Settings data source as admin. The tests
    // close it before starting vandrel-check and open it again afterwards to read what the program
    // stored.
    return openFileDataSource(fileDsnConnectionString(programPath(QStringLiteral("Settings.dsn"))),
                              QStringLiteral("admin"), InstallSettings::databasePassword());
}

// vandrel-check with `arguments`, its key file under `configHome` as the test's.
void startVandrelCheck(QProcess &check, const QTemporaryDir &configHome, const QStringList &arguments)
{
    // The child gets the whole system environment, with only XDG_CONFIG_HOME replaced. This points
    // its configuration at the same `configHome` whose key file the test set with
    // PasswordProtection::useKeyFile, so both sides share one key.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome.path());
    check.setProcessEnvironment(env);
    check.start(TestProgramFolder::shippedFolder() + QStringLiteral("/vandrel-check"), arguments);
}

} // namespace

// The suite shares one authorization server and one mailbox across all test functions and data
// rows. Each test builds its own program folder and config home, so settings start fresh while
// server state such as faults, settings and request logs carries over.
class TestSignIn : public QObject
{
    Q_OBJECT

private slots:
    // The authorization server is started first because the mailbox is told its introspection URL
    // before the mailbox itself starts.
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        // The mailbox every sign-in is tried on before it is stored.
        m_mailbox.offerOAuth(m_server.introspectionUrl());
        QVERIFY2(m_mailbox.start(), qPrintable(m_mailbox.errorString()));
        DesktopFixture::isolateUserFolders(m_userFolders.path());
    }

    void helpTellsHowToSignIn()
    {
        QProcess help;
        // Runs without startVandrelCheck, since printing help needs no key file or config home.
        help.start(TestProgramFolder::shippedFolder() + QStringLiteral("/vandrel-check"), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(30000));
        const QString text = QString::fromUtf8(help.readAllStandardOutput());
        for (const char *part : {"Usage: vandrel-check --sign-in ACCOUNT [FOLDER]", "Ctrl+C stops", "[OAuth]",
                                 "Exit status of --sign-in:", "  5  not signed in"})
            QVERIFY2(text.contains(QLatin1String(part)), part);
    }

    // What the person does once the code is printed, and what vandrel-check then says and
    // stores. The account's login is "bounces".
    void deviceSignIn_data()
    {
        QTest::addColumn<QString>("person");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("lastLine");   // standard output, or standard error when it fails
        // Rows ending in ", unsaid" get a provider with no introspection endpoint. The expected
        // text is the same as the plain row, so the program must learn the login some other way.
        QTest::newRow("approves") << "approves" << 0 << "Signed in to the account \"Bounces\" as bounces.";
        QTest::newRow("approves, unsaid") << "approves, unsaid" << 0
                                          << "Signed in to the account \"Bounces\" as bounces.";
        QTest::newRow("signs in as someone else")
            << "approves as someone" << 5
            << "vandrel-check: The sign-in was for someone, but the account \"Bounces\" logs in as bounces; "
               "nothing was stored. Sign in as bounces.";
        // Without introspection the provider does not say who signed in: the mailbox does.
        QTest::newRow("signs in as someone else, unsaid")
            << "approves as someone, unsaid" << 5
            << QStringLiteral("vandrel-check: The mailbox bounces at 127.0.0.1:%1 refused the sign-in (")
                   .arg(m_mailbox.port());
        QTest::newRow("refuses") << "refuses" << 5 << "vandrel-check: The sign-in was refused.";
        QTest::newRow("never comes") << "never comes" << 5
                                     << "vandrel-check: The sign-in code expired before it was approved.";
        // Ctrl+C is the only failure expected with exit status 1, and its last line is read from
        // standard output like a success (see the choice of `last` below).
        QTest::newRow("Ctrl+C") << "interrupts" << 1 << "The sign-in was stopped; nothing was stored.";
        // With the Drop fault set, the program fails before it prints any code, so the test
        // neither waits nor acts for this row.
        QTest::newRow("device endpoint down")
            << "finds the server down" << 5
            << QStringLiteral("vandrel-check: The sign-in server 127.0.0.1:%1 could not be reached").arg(m_server.port());
        // For this row the sign-in method is never stored, so the account keeps a password sign-in
        // and the program exits 2 before contacting the server.
        QTest::newRow("password account") << "has a password account" << 2
                                          << "vandrel-check: the account \"Bounces\" signs in with a password; "
                                             "choose OAuth 2.0 for it first.";
    }

    void deviceSignIn()
    {
        QFETCH(QString, person);
        QFETCH(int, exitCode);
        QFETCH(QString, lastLine);
        TestProgramFolder folder;
        QTemporaryDir configHome;
        addMailboxAccount(folder, configHome);
        QSqlDatabase settings = openSettings();
        // For example, "approves, unsaid" gives true, so the introspection endpoint is left out;
        // the same row still matches the "approves," branch below.
        const bool unsaid = person.endsWith(QLatin1String(", unsaid"));
        QJsonObject custom = m_server.customProvider();
        if (!unsaid)
            custom.insert(QStringLiteral("introspectionEndpoint"), m_server.introspectionUrl());
        // The revocation endpoint is always present so the revoke count checked later can rise
        // whenever the program ends a sign-in.
        custom.insert(QStringLiteral("revocationEndpoint"), m_server.revocationUrl());
        if (person != QLatin1String("has a password account"))
            QVERIFY(storeSignInMethod(settings, QStringLiteral("Bounces"), SignInOAuth2, OAuthProviders::customId,
                                      QString::fromUtf8(QJsonDocument(custom).toJson(QJsonDocument::Compact))));
        closeDatabase(settings);
        // The fault is reset on every row because m_server is shared and an earlier row may have
        // left Drop set.
        m_server.setFault(person == QLatin1String("finds the server down") ? OAuthTestServer::Fault::Drop
                                                                          : OAuthTestServer::Fault::None);
        // Polling interval 1 keeps the test quick. A deviceLifetime of 2 instead of 600 lets the
        // code expire while nobody approves in the "never comes" row.
        m_server.setSettings({{QStringLiteral("interval"), 1},
                              {QStringLiteral("deviceLifetime"), person == QLatin1String("never comes") ? 2 : 600}});

        // The revoke log builds up over all rows on the shared server, so only the growth during
        // this row is compared.
        const qsizetype revocationsBefore = m_server.requests(QStringLiteral("revoke")).size();
        QProcess check;
        startVandrelCheck(check, configHome, {QStringLiteral("--sign-in"), QStringLiteral("Bounces"), folder.path()});
        QStringList out;
        // Reads only whole lines from standard output, trimmed. A partial line stays buffered
        // until the next call.
        const auto readLines = [&] {
            while (check.canReadLine())
                out << QString::fromUtf8(check.readLine()).trimmed();
        };
        if (exitCode != 2 && person != QLatin1String("finds the server down")) {
            // Keeps reading until the prompt is complete. Each wait allows 30 seconds, and a
            // timeout fails with everything printed so far plus standard error.
            for (readLines(); !out.join(QLatin1Char('\n')).contains(QStringLiteral("Waiting for the sign-in")); readLines())
                QVERIFY2(check.waitForReadyRead(30000), qPrintable(out.join(QLatin1Char('\n')) + check.readAllStandardError()));
            // The first printed line must send the person to the test server's own address.
            QVERIFY2(out.first().startsWith(QStringLiteral("To sign in to the account \"Bounces\", open http://127.0.0.1:%1/")
                                                .arg(m_server.port())),
                     qPrintable(out.first()));
            // "never comes" matches no branch, so nobody acts and the code expires. "interrupts"
            // sends SIGINT, the signal a terminal's Ctrl+C delivers.
            if (person.startsWith(QLatin1String("approves,")) || person == QLatin1String("approves"))
                QVERIFY(m_server.approveDevice());
            else if (person.startsWith(QLatin1String("approves as someone")))
                QVERIFY(m_server.approveDevice({}, QStringLiteral("someone")));
            else if (person == QLatin1String("refuses"))
                QVERIFY(m_server.denyDevice());
            else if (person == QLatin1String("interrupts"))
                ::kill(pid_t(check.processId()), SIGINT);
        }
        QVERIFY(check.waitForFinished(60000));
        // Collects the lines printed after the prompt, up to the final message.
        readLines();
        const QStringList err = QString::fromUtf8(check.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(check.exitStatus(), QProcess::NormalExit);
        QCOMPARE(check.exitCode(), exitCode);
        // QStringList::value with index -1 returns an empty string, so an empty stream fails the
        // startsWith check below instead of crashing.
        const QString last = exitCode == 0 || exitCode == 1 ? out.value(out.size() - 1) : err.value(err.size() - 1);
        // A prefix match, because the mailbox-refusal and unreachable-server messages carry
        // further detail after the expected text.
        QVERIFY2(last.startsWith(lastLine), qPrintable(last + QStringLiteral("\nout: ") + out.join(QLatin1Char('\n'))));

        // Only a sign-in as the account's login is kept, and it gives access tokens.
        settings = openSettings();
        // Account 1 is the one addMailboxAccount created for this row.
        const std::optional<AccountSignIn> account = readAccountSignIn(settings, qint16(1));
        QCOMPARE(account->HasRefreshToken, exitCode == 0);
        // A failed OAuth sign-in marks the account as needing one. The password account is never
        // marked, since it does not use OAuth.
        QCOMPARE(account->NeedsSignIn, exitCode != 0 && person != QLatin1String("has a password account"));
        QCOMPARE(account->OAuthUser, exitCode == 0 ? QStringLiteral("bounces") : QString());
        // A sign-in the mailbox refused is ended at the provider as well.
        const bool someone = person.startsWith(QLatin1String("approves as someone"));
        // For example, "approves as someone, unsaid" must add exactly one revoke, while "refuses"
        // and "approves" must add none.
        QCOMPARE(m_server.requests(QStringLiteral("revoke")).size() - revocationsBefore, someone ? 1 : 0);
        // A result of 0 means the server had no refresh token for "someone" left to revoke, so the
        // rejected sign-in left nothing usable there.
        QCOMPARE(m_server.revokeRefreshTokens(QStringLiteral("someone")), 0);
        if (exitCode == 0) {
            // Turns the stored refresh token into an access token, showing that what was stored
            // really works and belongs to the account's login.
            RefreshingTokenSource source(5000);
            const AccessTokenAnswer token = source.current(settings, 1);
            QCOMPARE(token.status, AccessTokenAnswer::Status::Ok);
            QCOMPARE(token.user, QStringLiteral("bounces"));
        }
        // No secret reaches the terminal.
        const QString printed = out.join(QLatin1Char('\n')) + err.join(QLatin1Char('\n'));
        QVERIFY(!printed.contains(QStringLiteral("refresh_token")));
        if (account->HasRefreshToken)
            QVERIFY(!printed.contains(refreshTokenForUse(settings, 1)));
        closeDatabase(settings);
    }

    // The whole way of a mailbox that takes no password: signed in by device code, then checked
    // by a plain run, its bounce counted and deleted on a Dovecot that checks the token.
    void signedInByDeviceCodeTheMailboxIsChecked()
    {
        TestProgramFolder folder;
        QTemporaryDir configHome;
        // Same key-file location that startVandrelCheck later points the program at through
        // XDG_CONFIG_HOME.
        PasswordProtection::useKeyFile(configHome.filePath(QStringLiteral("Vandrel/password.key")));
        // A separate TLS Dovecot that accepts tokens checked through m_server's introspection, so
        // this test does not touch the shared mailbox's messages.
        DovecotServer server(DovecotServer::Tls::On);
        server.offerOAuth(m_server.introspectionUrl());
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        server.useIn(folder);
        setTestPop3Settings(server.port(), 10);
        // The stored password is wrong: only the token can open the mailbox.
        addTestAccount({1, QStringLiteral("Bounces"), QStringLiteral("bounces@shop.example"), server.host(),
                        server.user(), QStringLiteral("not-the-password"), QStringLiteral("MSN")});
        QSqlDatabase settings = openSettings();
        QJsonObject custom = m_server.customProvider();
        // Introspection is offered, so the provider itself reports who signed in.
        custom.insert(QStringLiteral("introspectionEndpoint"), m_server.introspectionUrl());
        QVERIFY(storeSignInMethod(settings, QStringLiteral("Bounces"), SignInOAuth2, OAuthProviders::customId,
                                  QString::fromUtf8(QJsonDocument(custom).toJson(QJsonDocument::Compact))));
        closeDatabase(settings);
        QVERIFY(server.addMessage(bounceFor(QStringLiteral("gone@bounced.example"))));
        // Resets shared server state that an earlier deviceSignIn row may have changed, such as
        // the Drop fault or a deviceLifetime of 2.
        m_server.setFault(OAuthTestServer::Fault::None);
        m_server.setSettings({{QStringLiteral("interval"), 1}, {QStringLiteral("deviceLifetime"), 600}});

        QProcess signIn;
        startVandrelCheck(signIn, configHome, {QStringLiteral("--sign-in"), QStringLiteral("Bounces"), folder.path()});
        QByteArray printed;
        // Reads raw standard output chunks until the prompt appears, then approves as the
        // account's own login.
        while (!printed.contains("Waiting for the sign-in")) {
            QVERIFY2(signIn.waitForReadyRead(30000), printed.constData());
            printed += signIn.readAllStandardOutput();
        }
        QVERIFY(m_server.approveDevice());
        QVERIFY(signIn.waitForFinished(60000));
        QCOMPARE(signIn.exitCode(), 0);

        QProcess run;
        // A plain run with the same config home, so it can decrypt the token the sign-in stored.
        startVandrelCheck(run, configHome, {folder.path()});
        QVERIFY(run.waitForFinished(120000));
        const QByteArray said = run.readAllStandardOutput() + run.readAllStandardError();
        QVERIFY2(run.exitCode() == 0, said.constData());
        // The bounced address is recorded and the mailbox is empty afterwards, meaning the message
        // was deleted after counting.
        QCOMPARE(MailboxAccounts::storedRows(1, QStringLiteral("Email")), QStringList{QStringLiteral("gone@bounced.example")});
        QCOMPARE(server.messageCount(), 0);
        settings = openSettings();
        QVERIFY(!said.contains(refreshTokenForUse(settings, 1).toUtf8()));
        closeDatabase(settings);
    }

    // A run that meets an account needing a sign-in says so and ends with status 4, so cron and
    // a systemd timer see that something wants a person.
    void anAccountThatNeedsASignInIsNoSuccess()
    {
        TestProgramFolder folder;
        QTemporaryDir configHome;
        addMailboxAccount(folder, configHome);
        QSqlDatabase settings = openSettings();
        // Chosen, never signed in.
        QVERIFY(storeSignInMethod(settings, QStringLiteral("Bounces"), SignInOAuth2, OAuthProviders::customId,
                                  QString::fromUtf8(QJsonDocument(m_server.customProvider()).toJson(QJsonDocument::Compact))));
        closeDatabase(settings);

        QProcess run;
        startVandrelCheck(run, configHome, {folder.path()});
        QVERIFY(run.waitForFinished(120000));
        const QString said = QString::fromUtf8(run.readAllStandardOutput() + run.readAllStandardError());
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.exitCode() == 4, qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("Account Bounces needs a new sign-in")), qPrintable(said));
    }

private:
    // Account 1, "Bounces", of the suite's mailbox, whose stored password is wrong: only a
    // token opens it. The key file under `configHome`.
    void addMailboxAccount(TestProgramFolder &folder, const QTemporaryDir &configHome)
    {
        // Must run before addTestAccount so the stored password is protected with this row's key
        // file.
        PasswordProtection::useKeyFile(configHome.filePath(QStringLiteral("Vandrel/password.key")));
        m_mailbox.useIn(folder);
        setTestPop3Settings(m_mailbox.port(), 10);
        addTestAccount({1, QStringLiteral("Bounces"), QStringLiteral("bounces@shop.example"), m_mailbox.host(),
                        m_mailbox.user(), QStringLiteral("not-the-password"), QStringLiteral("MSN")});
    }

    OAuthTestServer m_server;
    // Shared by every test that uses addMailboxAccount. It is started once in initTestCase with
    // TLS and OAuth offered.
    DovecotServer m_mailbox{DovecotServer::Tls::On};
    // Given to DesktopFixture::isolateUserFolders so the suite's user folders live in a temporary
    // directory.
    QTemporaryDir m_userFolders;
};

// Runs the suite without a GUI application object.
QTEST_GUILESS_MAIN(TestSignIn)
#include "tst_signin.moc"
