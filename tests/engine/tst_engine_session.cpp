// The engine's POP3 session as the account and the user see it: which log-ins are refused and
// what the log says why, a message over the size limit, and a stop while the server is silent.

#include "data/CDBConnection.h"
#include "tests/support/DovecotServer.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/FakePop3Server.h"
#include "data/InstallSettings.h"
#include "data/PasswordProtection.h"
#include "tests/support/TestAccount.h"

#include <memory>

#include <QtTest>

using TestMail::deliveryReport;

namespace {

// Changes one field of the account's tblAccounts row, as the account screens would.
void setAccountField(const EngineAccount &account, const QString &field, const QVariant &value)
{
    // Opens the settings database as admin and updates only the row whose SeqNumber is the
    // account's.
    QSqlDatabase settings = openFileDataSource(account.settingsDsn, QStringLiteral("admin"),
                                               InstallSettings::databasePassword());
    updateRows(settings, QStringLiteral("tblAccounts"), {{field, value}},
               QStringLiteral("SeqNumber = ?"), {int(account.seq)});
    closeDatabase(settings);
}

// Returns the stored form protect() makes of clearText with this settings database, ready to write
// into Password where the engine will read it.
QString protectedPassword(const EngineAccount &account, const QString &clearText)
{
    QSqlDatabase settings = openFileDataSource(account.settingsDsn, QStringLiteral("admin"),
                                               InstallSettings::databasePassword());
    const QString stored = PasswordProtection::protect(clearText, settings);
    closeDatabase(settings);
    return stored;
}

// Reads the raw Password column of the account's row, whether protected or clear, as the engine
// left it.
QString storedPassword(const EngineAccount &account)
{
    QSqlDatabase settings = openFileDataSource(account.settingsDsn, QStringLiteral("admin"),
                                               InstallSettings::databasePassword());
    const Snapshot row = selectSnapshot(settings, QStringLiteral("Select Password from tblAccounts where SeqNumber = ?"),
                                        {int(account.seq)});
    closeDatabase(settings);
    return row.value(0, 0).toString();
}

// A second account whose password is protected with the key in use.
void addProtectedAccount(const EngineAccount &account)
{
    // Protected before the row is inserted, with whatever key is in use at that moment; the new
    // row sets only AccountName and Password.
    const QString stored = protectedPassword(account, QStringLiteral("other-pw"));
    QSqlDatabase settings = openFileDataSource(account.settingsDsn, QStringLiteral("admin"),
                                               InstallSettings::databasePassword());
    insertRow(settings, QStringLiteral("tblAccounts"),
              {{QStringLiteral("AccountName"), QStringLiteral("Other")}, {QStringLiteral("Password"), stored}});
    closeDatabase(settings);
}

// Points the probe for a lost network at a port where nothing listens, so no test reaches out.
void noInternet(EngineAccount &account)
{
    // closed is destroyed when noInternet returns, which stops it listening, so the probe meets a
    // port with nothing behind it.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    account.folder.setInstallSetting(QStringLiteral("Network/ReachabilityUrl"),
                                     QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
}

} // namespace

class TestEngineSession : public QObject
{
    Q_OBJECT

private slots:
    // A refused log-in tells the user why on its one status line, and never shows the password.
    void failedLoginShowsItsReason_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");   // how the reason begins
        QTest::newRow("wrong password") << "wrong password"
                                        << "The server refused the log-in: -ERR [AUTH] Authentication failed.";
        // Implicit TLS against a CA the account does not trust produces the refusal.
        QTest::newRow("certificate refused") << "certificate" << "The certificate of 127.0.0.1 was refused: ";
        // The fake greets and then stays silent, and the 1 passed to setTestPop3Settings below
        // matches the "within 1 s" the reason expects.
        QTest::newRow("time-out") << "silent" << "No answer from 127.0.0.1 within 1 s";
        // The fake's refusal repeats the password; the shown reason must carry it masked with
        // asterisks.
        QTest::newRow("password echoed by the server")
            << "echo" << "The server refused the log-in: -ERR no such pair u/******** here";
    }

    void failedLoginShowsItsReason()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        const QString password = QStringLiteral("secret-pw");
        // Only the certificate case needs TLS; the wrong-password case uses Dovecot's plain port.
        DovecotServer dovecot(fault == QLatin1String("certificate") ? DovecotServer::Tls::On : DovecotServer::Tls::Off);
        FakePop3Server fake;
        std::unique_ptr<EngineAccount> account;
        if (fault == QLatin1String("wrong password") || fault == QLatin1String("certificate")) {
            QVERIFY2(dovecot.start(), qPrintable(dovecot.errorString()));
            const bool tls = fault == QLatin1String("certificate");
            // secret-pw is not the Dovecot user's password, so the wrong-password case is refused
            // by the real server.
            account = std::make_unique<EngineAccount>(dovecot.host(), tls ? dovecot.implicitTlsPort() : dovecot.port(),
                                                      dovecot.user(), password);
            if (tls) {
                dovecot.useIn(account->folder);
                // Clearing the CA file leaves the test CA untrusted, as in
                // certificateRefusalIsLoggedWithItsReason.
                account->folder.setInstallSetting(QStringLiteral("Pop3/CaFile"), QString());
            }
        } else {
            if (fault == QLatin1String("silent"))
                fake.greet("+OK hello\r\n", FakePop3Server::After::Silence);
            else
                fake.on("CAPA", "-ERR\r\n").on("USER", "+OK\r\n").on("PASS", "-ERR no such pair u/secret-pw here\r\n");
            fake.start();
            account = std::make_unique<EngineAccount>(fake.host(), fake.port(), QStringLiteral("u"), password);
            setAccountField(*account, QStringLiteral("Secure"), QStringLiteral("NO"));
            if (fault == QLatin1String("silent"))
                setTestPop3Settings(fake.port(), 1);
        }
        CInterface engine;
        EngineEvents events(engine);

        QVERIFY(!engine.ConnectToPOP3(account->run()));
        const QString failed = QStringLiteral("Connection to POP3 Server failed: ");
        // Exactly two messages, the last of which carries the failure.
        QCOMPARE(events.messages().size(), 2);
        const QString line = events.messages().last();
        QVERIFY2(line.startsWith(failed + reason), qPrintable(line));
        QCOMPARE(events.statuses.last().colour, StatusColour::Red);
        QVERIFY(!line.contains(password));
        // The log splits the line in two: the fixed heading, then the reason without the
        // "Connection to POP3 Server failed: " prefix.
        QCOMPARE(account->logMessages(),
                 (QStringList{QStringLiteral("Connection to POP3 Server failed"), line.mid(failed.size())}));
        QVERIFY(account->seam.shown.isEmpty());
    }

    // A server (or someone in between) that offers no STLS: only "NO" logs in in clear text.
    void secureAccountWithoutTls_data()
    {
        QTest::addColumn<QString>("secure");
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("NO") << "NO" << true;
        // APOP needs a time stamp in the greeting; without one nothing follows CAPA.
        QTest::newRow("APOP, greeting without time stamp") << "APOP" << false;
        QTest::newRow("MSN") << "MSN" << false;
        // An empty Secure value is refused too: only "NO" allows a clear-text log-in.
        QTest::newRow("checked without APOP (empty)") << "" << false;
    }

    void secureAccountWithoutTls()
    {
        QFETCH(QString, secure);
        QFETCH(bool, loggedIn);
        FakePop3Server server;
        server.scriptLogin().on("QUIT", "+OK\r\n", FakePop3Server::After::Close);
        server.start();
        EngineAccount account(server.host(), server.port(), QStringLiteral("u"), QStringLiteral("secret-pw"));
        setAccountField(account, QStringLiteral("Secure"), secure);
        CInterface engine;
        EngineEvents events(engine);

        QCOMPARE(engine.ConnectToPOP3(account.run()), loggedIn);
        if (loggedIn) {
            // CAPA, then USER and PASS in clear text, and no further command within ConnectToPOP3.
            QCOMPARE(server.commands(), (QList<QByteArray>{"CAPA", "USER u", "PASS secret-pw"}));
            return;
        }
        // The refusal comes after CAPA shows no STLS and before USER, so not even the login name
        // is sent.
        QCOMPARE(server.commands(), QList<QByteArray>{"CAPA"});
        const QStringList log = account.logMessages();
        // The shown line is the fixed prefix followed by the second log line.
        QCOMPARE(events.messages().last(), QStringLiteral("Connection to POP3 Server failed: ") + log.value(1));
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0], QStringLiteral("Connection to POP3 Server failed"));
        QVERIFY2(log[1].startsWith(QStringLiteral("The password was not sent: the account asks for secure authentication")),
                 qPrintable(log[1]));
    }

    // A password that an earlier installation stored in clear is stored protected once a check
    // has read it, when a key can be had; when none can, it stays as it is and the check goes on.
    void clearPasswordOfAnEarlierInstallation_data()
    {
        QTest::addColumn<QString>("keyFile");        // in the program folder; empty: the test's key
        QTest::addColumn<bool>("otherProtected");    // another account's password needs the test's key
        QTest::addColumn<bool>("protectedAfter");
        QTest::newRow("key at hand") << QString() << false << true;
        // A key file that does not exist yet and no protected password: the engine makes the key
        // and protects the password.
        QTest::newRow("no key yet, nothing protected: one is made") << "fresh/password.key" << false << true;
        // Other's password was protected with the test's key before the key file is switched to
        // one that does not exist; the password stays clear and no key file is created.
        QTest::newRow("key lost while another password needs it") << "lost/password.key" << true << false;
    }

    void clearPasswordOfAnEarlierInstallation()
    {
        QFETCH(QString, keyFile);
        QFETCH(bool, otherProtected);
        QFETCH(bool, protectedAfter);
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        if (otherProtected)
            addProtectedAccount(account);
        // Writes the password in clear, as an earlier installation would have left it, over
        // whatever EngineAccount stored.
        setAccountField(account, QStringLiteral("Password"), server.password());
        // Switched only after the Other row was protected, so that row depends on the test's key.
        if (!keyFile.isEmpty())
            PasswordProtection::useKeyFile(account.folder.file(keyFile));
        CInterface engine;

        // The check logs in whether or not the password could be protected.
        QVERIFY(engine.ConnectToPOP3(account.run()));
        const QString stored = storedPassword(account);
        QCOMPARE(PasswordProtection::isProtected(stored), protectedAfter);
        // unprotect() yields the password in both states, so a clear value passes through
        // unchanged.
        QCOMPARE(PasswordProtection::unprotect(stored), server.password());
        // The key file exists afterwards exactly when the password was protected.
        if (!keyFile.isEmpty())
            QCOMPARE(QFileInfo::exists(account.folder.file(keyFile)), protectedAfter);
        QVERIFY(account.seam.shown.isEmpty());
    }

    void certificateRefusalIsLoggedWithItsReason()
    {
        DovecotServer server(DovecotServer::Tls::On);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // Implicit TLS port, so the certificate is checked before any POP3 command.
        EngineAccount account(server.host(), server.implicitTlsPort(), server.user(), server.password());
        server.useIn(account.folder);
        account.folder.setInstallSetting(QStringLiteral("Pop3/CaFile"), QString());  // the test CA is not trusted
        CInterface engine;

        QVERIFY(!engine.ConnectToPOP3(account.run()));
        const QStringList log = account.logMessages();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0], QStringLiteral("Connection to POP3 Server failed"));
        // The reason also names the issuer of the refused certificate.
        QVERIFY2(log[1].startsWith(QStringLiteral("The certificate of 127.0.0.1 was refused: "))
                     && log[1].contains(QStringLiteral("by \"Vandrel test CA\"")),
                 qPrintable(log[1]));
    }

    void lineBreakInStoredLogin_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        // A stored CR LF would end the PASS or USER line early and send what follows it as a
        // command of its own.
        QTest::newRow("password") << "Password" << "pw\r\nRSET";
        QTest::newRow("login") << "Login" << "u\r\nDELE 1";
    }

    void lineBreakInStoredLogin()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        FakePop3Server server;
        server.scriptLogin();
        server.start();
        EngineAccount account(server.host(), server.port(), QStringLiteral("u"), QStringLiteral("pw"));
        // The password is stored protected, so the engine meets the line break only after
        // unprotecting it.
        setAccountField(account, field, field == QLatin1String("Password") ? protectedPassword(account, value) : value);
        CInterface engine;

        QVERIFY(!engine.ConnectToPOP3(account.run()));
        // No command reaches the server at all, not even CAPA.
        QVERIFY(server.commands().isEmpty());
        QCOMPARE(account.logMessages(),
                 (QStringList{QStringLiteral("Connection to POP3 Server failed"),
                              QStringLiteral("The login or the password contains a line break; nothing was sent")}));
    }

    void messageOverTheSizeLimitStaysOnTheServer()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The second message is more than 20000 bytes, over twice the limit set below; the first
        // and third stay small.
        const QByteArray large = deliveryReport(QStringLiteral("user2@example.org"), 2) + QByteArray(20000, 'x') + "\r\n";
        QVERIFY(server.addMessage(deliveryReport(QStringLiteral("user1@example.org"), 1)));
        QVERIFY(server.addMessage(large));
        QVERIFY(server.addMessage(deliveryReport(QStringLiteral("user3@example.org"), 3)));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        account.folder.setInstallSetting(QStringLiteral("Pop3/MessageSizeLimit"), QStringLiteral("10000"));
        CInterface engine;
        EngineEvents events(engine);

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        // Only the oversized message is left; the other two were removed.
        QCOMPARE(server.messageCount(), 1);
        const Snapshot rows = account.addresses();
        // The rows must be user1 then user3, with nothing stored for message 2.
        QCOMPARE(rows.rowCount(), 2);
        QCOMPARE(rows.value(0, 0).toString(), QStringLiteral("user1@example.org"));
        QCOMPARE(rows.value(1, 0).toString(), QStringLiteral("user3@example.org"));
        const QStringList logged = account.logMessages().filter(QStringLiteral("Message 2 is "));
        QCOMPARE(logged.size(), 1);
        // The byte count is matched with \d+ rather than a fixed number.
        QVERIFY2(QRegularExpression(QStringLiteral("^Message 2 is \\d+ bytes, more than the limit of 10000 bytes: "
                                                   "not downloaded, left on the server$"))
                     .match(logged[0]).hasMatch(),
                 qPrintable(logged[0]));
        // Message 2 is skipped, never marked for deletion.
        QVERIFY(!events.messages().contains(QStringLiteral("Marked for deletion message 2 of 3")));
        QVERIFY(events.messages().filter(QStringLiteral("Error Occured")).isEmpty());
        // Message 2 is still announced exactly once, like the others.
        QCOMPARE(events.messages().filter(QStringLiteral("Checking message 2 of 3")).size(), 1);
    }

    // A stop while the server keeps silent ends the account within the grace of the wait, as
    // cancelled; a stop while replies come still finishes the message and logs out.
    void stopWhileWaitingForTheServer_data()
    {
        QTest::addColumn<bool>("silent");
        // Message numbers the server reports as expunged.
        QTest::addColumn<QList<int>>("expunged");
        QTest::addColumn<int>("stored");
        QTest::newRow("server silent") << true << QList<int>{} << 0;
        QTest::newRow("server answering") << false << QList<int>{1} << 1;
    }

    void stopWhileWaitingForTheServer()
    {
        QFETCH(bool, silent);
        QFETCH(QList<int>, expunged);
        QFETCH(int, stored);
        FakePop3Server server;
        server.serveMailbox({deliveryReport(QStringLiteral("user1@example.org"), 1),
                             deliveryReport(QStringLiteral("user2@example.org"), 2)});
        if (silent)
            server.on("RETR 1", "", FakePop3Server::After::Silence);
        server.start();
        EngineAccount account(server.host(), server.port(), QStringLiteral("u"), QStringLiteral("p"));
        // Keeps the lost-network probe on the local machine.
        noInternet(account);
        CInterface engine;
        EngineEvents events(engine);
        // A second listener reacts to statuses while the first records them; the stop is requested
        // as soon as message 1 is announced.
        EngineEvents listener(engine);
        listener.onStatus = [&](const QString &m) {
            if (m.startsWith(QStringLiteral("Checking message 1 of")))
                engine.CancelProcess();
        };

        // Both rows end as Cancel: the silent one during RETR 1, the answering one only after
        // message 1 is finished.
        QCOMPARE(runAccount(engine, account), EngineOutcome::Cancel);
        // Only the answering row expunges message 1; the silent row expunges nothing.
        QCOMPARE(server.expunged(), expunged);
        QCOMPARE(server.loggedOut(), !silent);
        // One stored address when message 1 was finished, none when the server stayed silent.
        QCOMPARE(account.addresses().rowCount(), stored);
        QVERIFY(events.messages().filter(QStringLiteral("Error Occured")).isEmpty());
        // The two spaces before the colon are part of the expected text.
        QVERIFY(events.messages().contains(QStringLiteral("Cancelled Checking  : Acme")));
        // A dropped session has nothing to log out of: its marks are gone, and the log says so.
        QCOMPARE(events.messages().contains(QStringLiteral("Could not Disconnect from Acme")), silent);
        QVERIFY(!engine.isConnected());
    }
};

QTEST_GUILESS_MAIN(TestEngineSession)
#include "tst_engine_session.moc"
