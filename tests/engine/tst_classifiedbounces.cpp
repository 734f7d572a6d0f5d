// What the scan stores with each failed recipient: every recipient of a report, its class,
// status and reason, the times; automatic replies logged, not counted; the older rules alone
// when the installation asks for them; and account databases of the previous version.

#include "data/CDBConnection.h"
#include "tests/support/DovecotServer.h"
#include "tests/engine/EngineFixture.h"
#include "data/InstallSettings.h"

#include <QtTest>

namespace {

// A report of three recipients: one gone for good, one delayed, one delivered.
QByteArray threeRecipientReport()
{
    return "From: Mail Delivery System <MAILER-DAEMON@mx.example.net>\r\n"
           "To: bounces@example.com\r\n"
           "Subject: Delivery Status Notification\r\n"
           "Message-ID: <three@mx.example.net>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/report; report-type=delivery-status; boundary=\"r3\"\r\n"
           "\r\n"
           "--r3\r\n"
           "Content-Type: text/plain\r\n"
           "\r\n"
           "Your message could not be delivered to all of its recipients.\r\n"
           "\r\n"
           "--r3\r\n"
           "Content-Type: message/delivery-status\r\n"
           "\r\n"
           "Reporting-MTA: dns; mx.example.net\r\n"
           "\r\n"
           "Final-Recipient: rfc822; gone@example.org\r\n"
           "Action: failed\r\n"
           "Status: 5.1.1\r\n"
           "Diagnostic-Code: smtp; 550 5.1.1 <gone@example.org>: user unknown\r\n"
           "\r\n"
           "Final-Recipient: rfc822; full@example.org\r\n"
           "Action: delayed\r\n"
           "Status: 4.2.2\r\n"
           "Diagnostic-Code: smtp; 452 4.2.2 mailbox full\r\n"
           "\r\n"
           "Final-Recipient: rfc822; fine@example.org\r\n"
           "Action: delivered\r\n"
           "Status: 2.0.0\r\n"
           "\r\n"
           "--r3\r\n"
           "Content-Type: text/rfc822-headers\r\n"
           "\r\n"
           "From: bounces@example.com\r\n"
           "To: gone@example.org, full@example.org, fine@example.org\r\n"
           "Subject: Spring newsletter\r\n"
           "\r\n"
           "--r3--\r\n";
}

QByteArray outOfOffice()
{
    return "From: Reader <reader@example.net>\r\n"
           "To: bounces@example.com\r\n"
           "Subject: Out of office\r\n"
           "Auto-Submitted: auto-replied\r\n"
           "\r\n"
           "I am away until Monday; write to deputy@example.net.\r\n";
}

// Email, Rate, BounceClass and LastStatus of each stored address, by address.
QStringList rows(EngineAccount &account)
{
    const Snapshot stored = selectSnapshot(
        account.accountDb(),
        QStringLiteral("Select Email, Rate, BounceClass, LastStatus from tblAddresses order by Email"));
    QStringList result;
    for (int r = 0; r < stored.rowCount(); ++r)
        result << QStringLiteral("%1 %2 %3 %4")
                      .arg(stored.value(r, 0).toString())
                      .arg(stored.value(r, 1).toInt())
                      .arg(stored.value(r, 2).toString(), stored.value(r, 3).toString())
                      .trimmed();
    return result;
}

} // namespace

class TestClassifiedBounces : public QObject
{
    Q_OBJECT

private slots:
    // Qt calls cleanup after every data row and test function, so InstallSettings is reloaded
    // before the next row sets its own Recognition/Mode.
    void cleanup() { InstallSettings::reload(); }

    // Each row gives the mode, the expected rows() lines and one log line for the out-of-office
    // message. It is Mail No:2 because it is added second; the double space in the rules text is
    // part of the logged wording.
    void eachRecipientWithItsClass_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("replyLine");
        QTest::newRow("precise")
            << "precise"
            << QStringList{"full@example.org 1 soft 4.2.2", "gone@example.org 1 hard 5.1.1"}
            << "Automatic reply found for Mail No:2";
        // The older rules: the first address of the delivery-status part, no class; the
        // out-of-office message is a message without an address.
        QTest::newRow("rules") << "rules" << QStringList{"gone@example.org 1 unknown"}
                               << "No Email Address for  Mail No:2";
    }
    void eachRecipientWithItsClass()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, stored);
        QFETCH(QString, replyLine);
        // Both messages are added before the run, so message 1 is the report and message 2 the
        // automatic reply.
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(server.addMessage(threeRecipientReport()));
        QVERIFY(server.addMessage(outOfOffice()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        // Set on the account's folder before the engine starts, so this run reads the row's mode.
        account.folder.setInstallSetting(QStringLiteral("Recognition/Mode"), mode);
        CInterface engine;
        EngineEvents events(engine);

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        // Joining with '|' makes a failed comparison print both whole lists.
        QCOMPARE(rows(account).join(QLatin1Char('|')), stored.join(QLatin1Char('|')));
        // Zero left means the reply was deleted as well, though it stores nothing.
        QCOMPARE(server.messageCount(), 0);
        QVERIFY(account.logMessages().contains(replyLine));
        // Only the precise row checks the per-recipient status line, the diagnostic, the bounce
        // times and the hard and soft counts.
        if (mode == QLatin1String("precise")) {
            QVERIFY(events.messages().contains(QStringLiteral("Saving Email: gone@example.org (hard, 5.1.1)")));
            const Snapshot gone = selectSnapshot(
                account.accountDb(),
                QStringLiteral("Select LastDiagnostic, FirstBounced, LastBounced, HardCount, SoftCount from tblAddresses "
                               "where Email = 'gone@example.org'"));
            QVERIFY(gone.value(0, 0).toString().contains(QStringLiteral("user unknown")));
            // FirstBounced is stored as text that must parse as "yyyy-MM-dd HH:mm:ss".
            QVERIFY(QDateTime::fromString(gone.value(0, 1).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
            // On a first bounce the first and last bounce times are the same value.
            QCOMPARE(gone.value(0, 1), gone.value(0, 2));
            // A 5.1.1 failure stored as hard raises HardCount to 1 and leaves SoftCount at 0.
            QCOMPARE(gone.value(0, 3).toInt(), 1);
            QCOMPARE(gone.value(0, 4).toInt(), 0);
        }
        // Nothing may appear in seam.shown, where a failing store puts its RuntimeError.
        QVERIFY(account.seam.shown.isEmpty());
    }

    // An account database made by the previous version: its rows stay, it gains the columns
    // at the first scan, and a known address counts on with its class.
    void databaseOfThePreviousVersion()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(server.addMessage(threeRecipientReport()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        account.folder.setInstallSetting(QStringLiteral("Recognition/Mode"), QStringLiteral("precise"));
        // Both tables are dropped, and tblAddresses is recreated with only AccountName, Email,
        // Domain and Rate. The run must therefore add the class, status and time columns and
        // create tblCountedMessages itself.
        QSqlDatabase db = account.accountDb();
        for (const char *statement :
             {"Drop Table tblAddresses", "Drop Table tblCountedMessages",
              "Create Table tblAddresses (AccountName VARCHAR(50) COLLATE NOCASE, Email VARCHAR(100) COLLATE NOCASE, "
              "Domain VARCHAR(100), Rate SMALLINT NOT NULL DEFAULT 1)",
              "Create Unique Index idxAddressesAccountEmail On tblAddresses (AccountName, Email)",
              "Insert into tblAddresses Values ('Acme', 'gone@example.org', '.org', 4)",
              "Insert into tblAddresses Values ('Acme', 'old@example.org', '.org', 7)"})
            executeStatement(db, QString::fromLatin1(statement));
        CInterface engine;

        // The run must succeed on the old schema rather than fail on the missing columns.
        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QCOMPARE(rows(account).join(QLatin1Char('|')), (QStringList{"full@example.org 1 soft 4.2.2", "gone@example.org 5 hard 5.1.1",
                                             "old@example.org 7"}).join(QLatin1Char('|')));
        QCOMPARE(server.messageCount(), 0);
        QVERIFY(account.seam.shown.isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestClassifiedBounces)
#include "tst_classifiedbounces.moc"
