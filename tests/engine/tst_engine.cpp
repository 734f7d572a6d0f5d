/*
 * End-to-end tests of CInterface scanning one POP3 account. The server is either a real Dovecot,
 * sometimes behind a DelayProxy that slows every byte, or a FakePop3Server scripted per command
 * with replies, closes and pipelining. Each test builds an EngineAccount with its databases, then
 * calls runAccount or drives ConnectToPOP3, ActivateChecking and tmrProcess_Timer by hand.
 * EngineEvents objects record status lines with colours and final outcomes; a second one can react
 * through onStatus to cancel at a chosen line. Checks cover what stays on the server, tblAddresses
 * rows, the account log, CountedMessageStore records and seam.shown. Retry pauses are captured
 * through setRetryPause, and HttpResponder or a closed port serves as the reachability URL.
 */
#include "data/CountedMessageStore.h"
#include "tests/support/DelayProxy.h"
#include "tests/support/DovecotServer.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/FakePop3Server.h"
#include "engine/MailboxScan.h"
#include "engine/pop3/Pop3Connection.h"

#include <QtTest>

using TestMail::deliveryReport;
using TestMail::retrReply;

namespace {

// Reduces each recorded command to its upper-cased verb plus its first argument: "retr 3 x"
// becomes "RETR 3". Commands starting with USER or PASS keep only the verb.
QList<QByteArray> commandNames(const FakePop3Server &server)
{
    QList<QByteArray> result;
    for (const QByteArray &c : server.commands())
        result << c.split(' ').first().toUpper() + (c.contains(' ') && !c.startsWith("PASS") && !c.startsWith("USER") ? " " + c.split(' ').value(1) : QByteArray());
    return result;
}

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT

private slots:
    void emptyMailbox()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        CInterface engine;
        EngineEvents events(engine);

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        // The last status line names the account, which comes from the account row.
        QCOMPARE(events.messages().last(), QStringLiteral("Finished Checking Account Acme"));
        QCOMPARE(account.logMessages(), (QStringList{QStringLiteral("Connected to Account Acme"),
                                                     QStringLiteral("Total Number of Emails in Acme is 0"),
                                                     QStringLiteral("Finished Checking Account Acme")}));
        const Snapshot log = account.log();
        // Log row 1 is the message total and row 2 the finish line; the colours are stored as the
        // names "blue" and "red".
        QCOMPARE(log.value(1, QStringLiteral("Colour")).toString(), QStringLiteral("blue"));
        QCOMPARE(log.value(2, QStringLiteral("Colour")).toString(), QStringLiteral("red"));
        // Once the scan ends, the session is closed rather than kept for the next run.
        QVERIFY(!engine.isConnected());
        QVERIFY(account.seam.shown.isEmpty());
    }

    void oneShortRunRaisesTheseEvents()
    {
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("jane.doe@example.org")}), qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        CInterface engine;
        EngineEvents events(engine);

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        // The exact sequence for one bounce. The connecting lines are magenta, per-message
        // progress blue, the saved address black and the finish red, and every status carries the
        // account name.
        const QList<std::tuple<QString, qint32>> expected = {
            {QStringLiteral("Connecting to POP3 Server...:Acme"), StatusColour::Magenta},
            {QStringLiteral("Connected to Account Acme"), StatusColour::Magenta},
            {QStringLiteral("Checking message 1 of 1, attempt 1"), StatusColour::Blue},
            {QStringLiteral("Saving Email: jane.doe@example.org"), StatusColour::Black},
            {QStringLiteral("Marked for deletion message 1 of 1"), StatusColour::Blue},
            {QStringLiteral("Finished Checking Account Acme"), StatusColour::Red},
        };
        QCOMPARE(events.statuses.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(events.statuses[i].message, std::get<0>(expected[i]));
            QCOMPARE(events.statuses[i].colour, std::get<1>(expected[i]));
            QCOMPARE(events.statuses[i].account, QStringLiteral("Acme"));
        }
        // Exactly one final outcome is raised per run.
        QCOMPARE(events.finals(), QList<EngineOutcome>{EngineOutcome::Ok});
        QCOMPARE(server.messageCount(), 0);
    }

    void mixedMailboxIsEmptiedAndCounted()
    {
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("jane.doe@example.org")}), qPrintable(server.errorString()));
        // Five messages in all: a bounce for jane, a reply, a bounce for bob, a message without an
        // address, and a second bounce for jane in other letter case.
        QVERIFY(server.addMessage(TestMail::reply(2)));
        QVERIFY(server.addMessage(deliveryReport(QStringLiteral("bob@example.net"), 3)));
        QVERIFY(server.addMessage(TestMail::withoutAddress(4)));
        QVERIFY(server.addMessage(deliveryReport(QStringLiteral("Jane.Doe@Example.org"), 5)));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        CInterface engine;
        EngineEvents events(engine);

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QCOMPARE(server.messageCount(), 0);
        const Snapshot rows = account.addresses();
        // Only two rows, so the differently cased address counts on the same row and ends at Rate
        // 2. The stored spelling has the second report's local part and a lower-case domain.
        QCOMPARE(rows.rowCount(), 2);
        QCOMPARE(rows.value(0, 0).toString(), QStringLiteral("bob@example.net"));
        QCOMPARE(rows.value(0, 1).toInt(), 1);
        QCOMPARE(rows.value(1, 0).toString(), QStringLiteral("Jane.Doe@example.org"));
        QCOMPARE(rows.value(1, 1).toInt(), 2);
        QCOMPARE(rows.value(1, 2).toString(), QStringLiteral("Acme"));
        const QStringList log = account.logMessages();
        QVERIFY(log.contains(QStringLiteral("Reply email found for Mail No:2")));
        QVERIFY(log.contains(QStringLiteral("No Email Address for  Mail No:4")));
        // The status text has a space after "No:" that the logged text has not.
        QVERIFY(events.messages().contains(QStringLiteral("Reply email found for Mail No: 2")));
        // All five are marked, including the reply and the message without an address.
        QCOMPARE(events.messages().filter(QStringLiteral("Marked for deletion message ")).size(), 5);
        QVERIFY(account.seam.shown.isEmpty());
    }

    void bounceWhoseAddressCannotBeStoredStaysOnTheServer()
    {
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("full@example.org"), QStringLiteral("fine@example.org")}), qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        // The database refuses this one address, as a failing disk or a broken file would.
        executeStatement(account.accountDb(),
                         QStringLiteral("Create Trigger refuseFull Before Insert On tblAddresses "
                                        "When New.Email = 'full@example.org' Begin Select Raise(Abort, 'refused'); End"));
        CInterface engine;
        EngineEvents events(engine);

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        // Message 1 stays because its address was not stored; only message 2 is marked.
        QCOMPARE(server.messageCount(), 1);
        QCOMPARE(events.messages().filter(QStringLiteral("Marked for deletion message ")),
                 QStringList{QStringLiteral("Marked for deletion message 2 of 2")});
        QCOMPARE(account.seam.shown.size(), 1);
        QCOMPARE(account.seam.shown[0].kind, MsgKind::RuntimeError);
        // The error text ends with the procedure name followed directly by the address.
        QVERIFY(account.seam.shown[0].text.endsWith(QStringLiteral("Error in  StoreAddressInDatabasefull@example.org")));
        const Snapshot rows = account.addresses();
        QCOMPARE(rows.rowCount(), 1);
        QCOMPARE(rows.value(0, 0).toString(), QStringLiteral("fine@example.org"));
    }

    void cancelDuringMessageThreeKeepsTheRest()
    {
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("user1@example.org"), QStringLiteral("user2@example.org"),
                                           QStringLiteral("user3@example.org"), QStringLiteral("user4@example.org"),
                                           QStringLiteral("user5@example.org")}),
                 qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        CInterface engine;
        EngineEvents events(engine);
        int deleted = -1;
        EngineEvents listener(engine);
        // A second EngineEvents acts as listener, while events keeps recording. The cancel is
        // asked for as message 3 begins.
        listener.onStatus = [&](const QString &m) {
            if (!m.startsWith(QStringLiteral("Checking message 3 of")))
                return;
            engine.CancelProcess();
            // Whoever cancels may change the account's data right away, without waiting on
            // the scan's lock.
            deleted = executeStatement(account.accountDb(), QStringLiteral("Delete from tblAddresses"));
        };

        QCOMPARE(runAccount(engine, account), EngineOutcome::Cancel);
        // Two rows deleted shows users 1 and 2 had been stored before the cancel.
        QCOMPARE(deleted, 2);
        QCOMPARE(account.addresses().rowCount(), 1);
        // user3 is stored after the delete, so the message under way is finished even though the
        // cancel came first.
        QCOMPARE(account.addresses().value(0, 0).toString(), QStringLiteral("user3@example.org"));
        // Messages 4 and 5 stay for the next run.
        QCOMPARE(server.messageCount(), 2);
        QVERIFY(events.messages().contains(QStringLiteral("Marked for deletion message 3 of 5")));
        // The cancel line has two spaces before the colon and is blue, not red.
        QCOMPARE(events.statuses.last().message, QStringLiteral("Cancelled Checking  : Acme"));
        QCOMPARE(events.statuses.last().colour, StatusColour::Blue);
        QVERIFY(!engine.isConnected());
    }

    // The request arrives while the last message is handled: no message is left to stop
    // before, so the scan ends as finished.
    void cancelDuringTheLastMessageFinishes()
    {
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("jane@example.org"), QStringLiteral("john@example.org")}), qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        CInterface engine;
        EngineEvents events(engine);
        EngineEvents listener(engine);
        listener.onStatus = [&](const QString &m) {
            if (m.startsWith(QStringLiteral("Checking message 2 of 2")))
                engine.CancelProcess();
        };

        // With no message left after the one under way, the outcome stays Ok, not Cancel.
        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QCOMPARE(events.statuses.last().message, QStringLiteral("Finished Checking Account Acme"));
        QCOMPARE(account.logMessages().last(), QStringLiteral("Finished Checking Account Acme"));
        QCOMPARE(server.messageCount(), 0);
        QCOMPARE(account.addresses().rowCount(), 2);
    }

    // Body first, then the first delivery-status part, then the first attached message: a
    // classifier that finds nothing hands the message to the next.
    void classificationFallsThroughInOrder_data()
    {
        QTest::addColumn<QString>("statusFields");
        QTest::addColumn<QString>("attachedTo");
        QTest::addColumn<QString>("stored");
        // No Final-Recipient line, so the delivery-status part yields nothing and the attached
        // message's recipient is stored.
        QTest::newRow("delivery part names no recipient")
            << "Action: failed" << "ann@example.org" << "ann@example.org";
        // The hyphen in the domain must not cut the address short.
        QTest::newRow("delivery part recipient with a hyphen")
            << "Final-Recipient: rfc822; lisa@mail-host.example.com" << "lisa@mail-host.example.com"
            << "lisa@mail-host.example.com";
        // Both parts name a recipient, and the delivery-status part wins.
        QTest::newRow("delivery part before the attached message")
            << "Final-Recipient: rfc822; olle@example.net" << "other@example.org" << "olle@example.net";
    }
    void classificationFallsThroughInOrder()
    {
        QFETCH(QString, statusFields);
        QFETCH(QString, attachedTo);
        QFETCH(QString, stored);
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(server.addMessage(TestMail::reportWithAttachedMessage(statusFields, attachedTo)));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        CInterface engine;
        EngineEvents events(engine);

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QCOMPARE(account.addresses().rowCount(), 1);
        QCOMPARE(account.addresses().value(0, 0).toString(), stored);
        QVERIFY(events.messages().contains(QStringLiteral("Marked for deletion message 1 of 1")));
        QCOMPARE(server.messageCount(), 0);
    }

    void missingAccountRowFailsTheLogin()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        CInterface engine;
        EngineEvents events(engine);

        // Sequence 42 matches no account row, so no server or port is found. The status line ends
        // with an empty account name after the colon.
        QVERIFY(!engine.ConnectToPOP3({account.processDsn, account.settingsDsn, 42}));
        QCOMPARE(events.messages(), (QStringList{QStringLiteral("Connecting to POP3 Server...:"),
                                                 QStringLiteral("Connection to POP3 Server failed: No POP3 server or port is set")}));
        // The failure line is red.
        QCOMPARE(events.statuses[1].colour, StatusColour::Red);
        QCOMPARE(account.logMessages(), (QStringList{QStringLiteral("Connection to POP3 Server failed"),
                                                     QStringLiteral("No POP3 server or port is set")}));
        QVERIFY(!engine.isConnected());
        QVERIFY(account.seam.shown.isEmpty());
    }

    void cancelAfterArmingTouchesNoMailbox()
    {
        FakePop3Server server;
        server.scriptLogin().on("QUIT", "+OK bye\r\n");
        server.start();
        EngineAccount account(server.host(), server.port(), QStringLiteral("u"), QStringLiteral("p"));
        CInterface engine;
        EngineEvents events(engine);

        // Login is done before arming, so the commands recorded now are the baseline.
        QVERIFY(engine.ConnectToPOP3(account.run()));
        const QList<QByteArray> afterLogin = server.commands();
        QCOMPARE(engine.ActivateChecking(account.run()).outcome, EngineOutcome::Ok);
        QVERIFY(engine.isArmed());
        // Cancelling while armed, before the timer has fired, still returns Ok.
        QCOMPARE(engine.CancelProcess().outcome, EngineOutcome::Ok);
        // Calling the timer slot directly stands in for the timer firing. It finishes with Cancel
        // and sends nothing to the server.
        engine.tmrProcess_Timer();
        QCOMPARE(events.finals(), QList<EngineOutcome>{EngineOutcome::Cancel});
        QCOMPARE(server.commands(), afterLogin);
        // The cancelled run leaves the session logged in.
        QVERIFY(engine.isConnected());

        // The same account again reuses the session without a new login or any event.
        const int statusesBefore = events.statuses.size();
        QVERIFY(engine.ConnectToPOP3(account.run()));
        QCOMPARE(events.statuses.size(), statusesBefore);
        QCOMPARE(server.commands(), afterLogin);

        // Another account logs out of this one first.
        QVERIFY(!engine.ConnectToPOP3({account.processDsn + QStringLiteral(" "), account.settingsDsn, account.seq}));
        QVERIFY(server.commands().last().startsWith("QUIT"));
        QVERIFY(server.failure().isEmpty());
    }

    // A message that cannot be downloaded stays on the server for the next run; after a refusal
    // ("-ERR") the next attempt waits a moment. The fourth such message ends the account.
    void fourUndownloadableMessagesStayAndSkipTheRest()
    {
        HttpResponder web;
        FakePop3Server server;
        // Four messages, each refused on all three RETR attempts.
        server.scriptLogin().on("STAT", "+OK 4 400\r\n");
        for (int n = 1; n <= 4; ++n)
            for (int attempt = 0; attempt < 3; ++attempt)
                server.on("RETR " + QByteArray::number(n), "-ERR cannot read message\r\n");
        server.on("QUIT", "+OK bye\r\n");
        server.start();
        EngineAccount account(server.host(), server.port(), QStringLiteral("u"), QStringLiteral("p"));
        // The reachability URL answers, so the network counts as present and each refusal is
        // retried.
        account.folder.setInstallSetting(QStringLiteral("Network/ReachabilityUrl"), web.url());
        CInterface engine;
        EngineEvents events(engine);
        QStringList timeline;   // attempts and pauses, in order
        engine.setRetryPause([&](int milliseconds) { timeline << QStringLiteral("pause %1").arg(milliseconds); });
        EngineEvents listener(engine);
        listener.onStatus = [&](const QString &m) {
            if (m.startsWith(QStringLiteral("Checking message ")))
                timeline << m;
        };

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
        QVERIFY(server.commands().last().startsWith("QUIT"));
        QVERIFY(events.messages().filter(QStringLiteral("Marked for deletion message ")).isEmpty());
        // A pause comes only between attempts of the same message: two per message, eight for
        // four. Twelve attempt lines and twelve -11 errors follow.
        const QString pause = QStringLiteral("pause %1").arg(MailboxScan::RetryPauseMilliseconds);
        QCOMPARE(timeline.mid(0, 6), (QStringList{QStringLiteral("Checking message 1 of 4, attempt 1"), pause,
                                                  QStringLiteral("Checking message 1 of 4, attempt 2"), pause,
                                                  QStringLiteral("Checking message 1 of 4, attempt 3"),
                                                  QStringLiteral("Checking message 2 of 4, attempt 1")}));
        QCOMPARE(timeline.filter(QStringLiteral("pause ")).size(), 8);
        QCOMPARE(events.messages().filter(QStringLiteral(", attempt ")).size(), 12);
        const QStringList left{QStringLiteral("Could not download Mail No:1, left on the server"),
                               QStringLiteral("Could not download Mail No:2, left on the server"),
                               QStringLiteral("Could not download Mail No:3, left on the server")};
        // Only messages 1 to 3 get the left-on-the-server line; the fourth failure ends the
        // account with "Skipping Rest of the Account!" instead.
        QCOMPARE(events.messages().filter(QStringLiteral("Could not download")), left);
        QCOMPARE(account.logMessages().filter(QStringLiteral("Could not download")), left);
        QCOMPARE(events.statuses.last().message, QStringLiteral("Skipping Rest of the Account!"));
        QCOMPARE(account.logMessages().filter(QStringLiteral("Error Occured in checking the message. -11")).size(), 12);
        QCOMPARE(account.logMessages().last(), QStringLiteral("Skipping Rest of the Account!"));
    }

    // A deletion the server refuses, or that the read-ahead finds the connection lost for, is
    // reported as not done, with the code of what happened.
    void deletionNotDoneIsReported_data()
    {
        QTest::addColumn<bool>("connectionLost");
        QTest::addColumn<QStringList>("expected");
        // A -ERR to DELE is reported with code 11.
        QTest::newRow("-ERR to DELE")
            << false << QStringList{QStringLiteral("Not marked for deletion message 1 of 1, error 11")};
        // The read-ahead sends RETR 2 before DELE 1, and the server closes on it. DELE 1 is then
        // reported with code 7, and message 2 gets three -7 attempts before being left.
        QTest::newRow("connection lost under the read-ahead")
            << true
            << QStringList{QStringLiteral("Not marked for deletion message 1 of 2, error 7"),
                           QStringLiteral("Error Occured in checking the message. -7"),
                           QStringLiteral("Error Occured in checking the message. -7"),
                           QStringLiteral("Error Occured in checking the message. -7"),
                           QStringLiteral("Could not download Mail No:2, left on the server")};
    }
    void deletionNotDoneIsReported()
    {
        QFETCH(bool, connectionLost);
        QFETCH(QStringList, expected);
        HttpResponder web;
        FakePop3Server server;
        server.scriptLogin().on("STAT", connectionLost ? "+OK 2 200\r\n" : "+OK 1 100\r\n");
        server.on("RETR 1", retrReply(deliveryReport(QStringLiteral("jane@example.org"))));
        if (connectionLost)
            server.on("RETR 2", "", FakePop3Server::After::Close);  // asked for ahead of DELE 1
        else
            server.on("DELE 1", "-ERR message is locked\r\n").on("QUIT", "+OK bye\r\n");
        server.start();
        EngineAccount account(server.host(), server.port(), QStringLiteral("u"), QStringLiteral("p"));
        account.folder.setInstallSetting(QStringLiteral("Network/ReachabilityUrl"), web.url());
        CInterface engine;
        EngineEvents events(engine);
        int pauses = 0;
        engine.setRetryPause([&](int) { ++pauses; });

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
        // One pattern picks out every failure line, so order and count are compared exactly on
        // both the status and log side.
        const QRegularExpression failures(QStringLiteral("^(Not marked|Error Occured|Could not download)"));
        QCOMPARE(events.messages().filter(failures), expected);
        QCOMPARE(account.logMessages().filter(failures), expected);
        QVERIFY(events.messages().filter(QStringLiteral("Marked for deletion message ")).isEmpty());
        // The first failure line is red.
        QCOMPARE(events.statuses[events.messages().indexOf(expected[0])].colour, StatusColour::Red);
        // No pause here: in these tests pauses follow only a -ERR to RETR, not a -ERR to DELE or a
        // lost connection.
        QCOMPARE(pauses, 0);
        // jane is stored even though its deletion was not done.
        QCOMPARE(account.addresses().rowCount(), 1);
    }

    // Faults while downloads are outstanding in a pipelined window: nothing is deleted that was
    // not stored. The answer to DELE n is told when it is read, with the reply to the first RETR
    // sent after it or at the end of the walk; the lines of each message keep their order.
    void faultInsideThePipelinedWindow_data()
    {
        // Columns: the number of reports and a fault command with its reply (empty reply means
        // close). Then the status to cancel at, the outcome, the expected status and log tails,
        // whether QUIT was answered, the expunged message numbers and the stored row count.
        QTest::addColumn<int>("reports");
        QTest::addColumn<QByteArray>("faultCommand");
        QTest::addColumn<QByteArray>("faultReply");
        QTest::addColumn<QString>("cancelAt");
        QTest::addColumn<EngineOutcome>("result");
        QTest::addColumn<QStringList>("statuses");   // after "Connected to Account Acme"
        QTest::addColumn<QStringList>("logged");     // after "Total Number of Emails in Acme is n"
        QTest::addColumn<bool>("loggedOut");
        QTest::addColumn<QList<int>>("expunged");
        QTest::addColumn<int>("stored");
        // Records of counted messages left: those whose deletion was refused or never
        // answered, for the next run to find.
        QTest::addColumn<int>("records");
        // Code 7 goes with a lost connection, the same as in the read-ahead row above.
        const QString error7 = QStringLiteral("Error Occured in checking the message. -7");
        const QString lost = QStringLiteral("127.0.0.1 closed the connection");
        // Message 1 is stored but its DELE is never answered, and messages 2 and 3 each fail three
        // times. With no log-out nothing is expunged, and one record is kept for message 1.
        QTest::newRow("connection lost after RETR 2 was sent")
            << 3 << QByteArray("RETR 2") << QByteArray() << QString() << EngineOutcome::Ok
            << QStringList{"Checking message 1 of 3, attempt 1", "Saving Email: user1@example.org",
                           "Checking message 2 of 3, attempt 1", "Not marked for deletion message 1 of 3, error 7",
                           error7, lost, "Checking message 2 of 3, attempt 2", error7,
                           "Checking message 2 of 3, attempt 3", error7, "Could not download Mail No:2, left on the server",
                           "Checking message 3 of 3, attempt 1", error7, "Checking message 3 of 3, attempt 2", error7,
                           "Checking message 3 of 3, attempt 3", error7, "Could not download Mail No:3, left on the server",
                           "Finished Checking Account Acme", "Could not Disconnect from Acme",
                           "Messages Marked for deletion will be unmarked for:Acme"}
            << QStringList{"Not marked for deletion message 1 of 3, error 7", error7, lost, error7, error7,
                           "Could not download Mail No:2, left on the server", error7, error7, error7,
                           "Could not download Mail No:3, left on the server", "Finished Checking Account Acme",
                           "Could not Disconnect from Acme", "Messages Marked for deletion will be unmarked for:Acme"}
            << false << QList<int>{} << 1 << 1;
        // All four are stored. The -ERR to DELE 2 is told after the saves, where it is read, and
        // message 2 stays with one record.
        QTest::newRow("-ERR to DELE 2 inside the window")
            << 4 << QByteArray("DELE 2") << QByteArray("-ERR message locked\r\n") << QString() << EngineOutcome::Ok
            << QStringList{"Checking message 1 of 4, attempt 1", "Saving Email: user1@example.org",
                           "Checking message 2 of 4, attempt 1", "Saving Email: user2@example.org",
                           "Checking message 3 of 4, attempt 1", "Saving Email: user3@example.org",
                           "Checking message 4 of 4, attempt 1", "Saving Email: user4@example.org",
                           "Marked for deletion message 1 of 4", "Not marked for deletion message 2 of 4, error 11",
                           "Marked for deletion message 3 of 4", "Marked for deletion message 4 of 4",
                           "Finished Checking Account Acme"}
            << QStringList{"Not marked for deletion message 2 of 4, error 11", "Finished Checking Account Acme"}
            << true << QList<int>{1, 3, 4} << 4 << 1;
        // RETR 3 to 6 are on their way when the cancel comes: the window asked for 3 and 4 with
        // 1, 5 came with DELE 1, 6 with DELE 2.
        QTest::newRow("cancel with downloads outstanding")
            << 8 << QByteArray() << QByteArray() << "Checking message 2 of 8, attempt 1" << EngineOutcome::Cancel
            << QStringList{"Checking message 1 of 8, attempt 1", "Saving Email: user1@example.org",
                           "Checking message 2 of 8, attempt 1", "Saving Email: user2@example.org",
                           "Marked for deletion message 1 of 8", "Marked for deletion message 2 of 8",
                           "Cancelled Checking  : Acme"}
            << QStringList{"Cancelled Checking  : Acme"} << true << QList<int>{1, 2} << 2 << 0;
    }
    void faultInsideThePipelinedWindow()
    {
        QFETCH(int, reports);
        QFETCH(QByteArray, faultCommand);
        QFETCH(QByteArray, faultReply);
        QFETCH(QString, cancelAt);
        QFETCH(EngineOutcome, result);
        QFETCH(QStringList, statuses);
        QFETCH(QStringList, logged);
        QFETCH(bool, loggedOut);
        QFETCH(QList<int>, expunged);
        QFETCH(int, stored);
        QFETCH(int, records);
        HttpResponder web;
        FakePop3Server server;
        // Pipelining is advertised, so the engine may keep several RETRs outstanding.
        server.offerPipelining();
        QList<QByteArray> mailbox;
        for (int n = 1; n <= reports; ++n)
            mailbox << deliveryReport(QStringLiteral("user%1@example.org").arg(n), n);
        server.serveMailbox(mailbox);
        if (!faultCommand.isEmpty())
            server.on(faultCommand, faultReply, faultReply.isEmpty() ? FakePop3Server::After::Close
                                                                     : FakePop3Server::After::Continue);
        server.start();
        EngineAccount account(server.host(), server.port(), QStringLiteral("u"), QStringLiteral("p"));
        account.folder.setInstallSetting(QStringLiteral("Network/ReachabilityUrl"), web.url());
        CInterface engine;
        EngineEvents events(engine);
        // Pauses are skipped so the retries in the first row do not slow the test.
        engine.setRetryPause([](int) {});
        EngineEvents listener(engine);
        // Cancel when the exact status line appears; an empty cancelAt matches no line.
        listener.onStatus = [&](const QString &m) {
            if (m == cancelAt)
                engine.CancelProcess();
        };

        QCOMPARE(runAccount(engine, account), result);
        // mid(2) skips the two connecting lines on the status side and, on the log side, the
        // connected line and the message total.
        QCOMPARE(events.messages().mid(2), statuses);
        QCOMPARE(account.logMessages().mid(2), logged);
        QCOMPARE(server.expunged(), expunged);
        QCOMPARE(server.loggedOut(), loggedOut);
        QCOMPARE(account.addresses().rowCount(), stored);
        QCOMPARE(CountedMessageStore::count(account.accountDb()), records);
        // The window was there: the first download asked for more than one message at once.
        QVERIFY2(server.dialogue().join(QLatin1Char('\n')).contains(QLatin1String("C: RETR 1 | RETR 2")),
                 qPrintable(server.dialogue().join(QLatin1Char('\n'))));
        QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    }

    // Dovecot a few milliseconds away, behind a proxy that holds back every byte: every bounce
    // is stored, every other message logged, and the mailbox is empty at the end.
    void distantServerIsEmptied()
    {
        DovecotServer server;
        QStringList recipients;
        // 24 bounces, then a reply and a message without an address as messages 25 and 26.
        for (int n = 1; n <= 24; ++n)
            recipients << QStringLiteral("user%1@example.org").arg(n);
        QVERIFY2(startWithReports(server, recipients), qPrintable(server.errorString()));
        QVERIFY(server.addMessage(TestMail::reply(25)));
        QVERIFY(server.addMessage(TestMail::withoutAddress(26)));
        // Each byte through the proxy is held back by 3 ms.
        DelayProxy proxy(server.port(), 3);
        QVERIFY(proxy.port());
        EngineAccount account(server.host(), proxy.port(), server.user(), server.password());
        CInterface engine;
        EngineEvents events(engine);

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QCOMPARE(server.messageCount(), 0);
        QCOMPARE(account.addresses().rowCount(), 24);
        QStringList marked;
        for (int n = 1; n <= 26; ++n)
            marked << QStringLiteral("Marked for deletion message %1 of 26").arg(n);
        // "arked for deletion" also matches "Not marked for deletion". An exact match therefore
        // shows all 26 were marked and none refused.
        QCOMPARE(events.messages().filter(QStringLiteral("arked for deletion")), marked);
        QVERIFY(account.logMessages().contains(QStringLiteral("Reply email found for Mail No:25")));
        QVERIFY(account.logMessages().contains(QStringLiteral("No Email Address for  Mail No:26")));
        QCOMPARE(events.messages().last(), QStringLiteral("Finished Checking Account Acme"));
        QVERIFY(account.seam.shown.isEmpty());
    }

    // A stop asked for while a distant Dovecot answers: the message under way ends, the log-out
    // goes out and its answer, slower than the stop's grace, is read, so the log says the
    // session ended as the server did, without a warning.
    void cancelBeforeADistantLogOutReadsItsAnswer()
    {
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("user1@example.org"), QStringLiteral("user2@example.org"),
                                           QStringLiteral("user3@example.org"), QStringLiteral("user4@example.org")}),
                 qPrintable(server.errorString()));
        // A round trip longer than the grace a stop gives the reply under way.
        DelayProxy proxy(server.port(), Pop3Connection::StopGraceMs / 2 + 50);
        QVERIFY(proxy.port());
        EngineAccount account(server.host(), proxy.port(), server.user(), server.password());
        CInterface engine;
        EngineEvents events(engine);
        EngineEvents listener(engine);
        listener.onStatus = [&](const QString &m) {
            // The cancel comes while message 2 is being saved, so messages 1 and 2 are stored and
            // deleted, and 3 and 4 stay.
            if (m == QStringLiteral("Saving Email: user2@example.org"))
                engine.CancelProcess();
        };

        QCOMPARE(runAccount(engine, account), EngineOutcome::Cancel);
        QCOMPARE(server.messageCount(), 2);
        QCOMPARE(account.addresses().rowCount(), 2);
        // No disconnect warning and no lost log-out line: the log-out's slow answer was read.
        QCOMPARE(events.messages().filter(QStringLiteral("Disconnect")), QStringList());
        QCOMPARE(events.messages().filter(QStringLiteral("log-out")), QStringList());
        QCOMPARE(account.logMessages().filter(QStringLiteral("Disconnect")), QStringList());
        // The outcome line is still the cancel line.
        QCOMPARE(events.statuses.last().message, QStringLiteral("Cancelled Checking  : Acme"));
        QVERIFY(!engine.isConnected());
    }

    void networkLostAtMessageSevenKeepsEverything()
    {
        FakePop3Server server;
        // STAT announces ten messages, but only six are scripted.
        server.scriptLogin().on("STAT", "+OK 10 1000\r\n");
        // The component asks for the next message before marking the current one.
        for (int n = 1; n <= 6; ++n) {
            server.on("RETR " + QByteArray::number(n),
                      retrReply(deliveryReport(QStringLiteral("user%1@example.org").arg(n), n)));
            // DELE n-1 is scripted after RETR n because of the read-ahead.
            if (n > 1)
                server.on("DELE " + QByteArray::number(n - 1), "+OK marked\r\n");
        }
        // The connection closes when message 7 is asked for.
        server.on("RETR 7", "", FakePop3Server::After::Close);
        server.start();
        EngineAccount account(server.host(), server.port(), QStringLiteral("u"), QStringLiteral("p"));
        // Nothing listens here: the internet counts as gone.
        QTcpServer closed;
        // Listening and then closing frees a local port that nothing answers on.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString deadUrl = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
        closed.close();
        account.folder.setInstallSetting(QStringLiteral("Network/ReachabilityUrl"), deadUrl);
        CInterface engine;
        EngineEvents events(engine);

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        // No QUIT is sent after the connection is lost.
        QVERIFY2(!server.commands().join(' ').contains("QUIT"), server.commands().join('|').constData());
        // The six messages downloaded before the loss are all stored.
        QCOMPARE(account.addresses().rowCount(), 6);
        // The failure, then once what ended the session.
        const QStringList tail = events.messages().mid(events.messages().size() - 5);
        QVERIFY(tail[0].startsWith(QStringLiteral("Error Occured in checking the message. -")));
        QVERIFY2(tail[1].endsWith(QStringLiteral("127.0.0.1 closed the connection")), qPrintable(tail[1]));
        QCOMPARE(tail.mid(2), (QStringList{QStringLiteral("Server-Internet Connection failed!"),
                                    QStringLiteral("Could not Disconnect from Acme"),
                                    QStringLiteral("Messages Marked for deletion will be unmarked for:Acme")}));
        const QStringList log = account.logMessages();
        QCOMPARE(log.mid(log.size() - 3),
                 (QStringList{QStringLiteral("Server-Internet Connection failed!"),
                              QStringLiteral("Could not Disconnect from Acme"),
                              QStringLiteral("Messages Marked for deletion will be unmarked for:Acme")}));
        // With the network counted as gone, message 7 gets one attempt and no retries, unlike the
        // reachable-URL case in the pipelined window.
        QCOMPARE(events.messages().filter(QStringLiteral("Checking message 7 of 10")).size(), 1);
    }

    void armingWithoutLoginEndsNotOk()
    {
        EngineAccount account(QStringLiteral("127.0.0.1"), 110, QStringLiteral("u"), QStringLiteral("p"));
        CInterface engine;
        EngineEvents events(engine);
        // Arming succeeds without a login; the failure shows only when the timer fires.
        QCOMPARE(engine.ActivateChecking(account.run()).outcome, EngineOutcome::Ok);
        engine.tmrProcess_Timer();
        // The timer run ends NotOk, and exactly one error is shown.
        QCOMPARE(events.finals(), QList<EngineOutcome>{EngineOutcome::NotOk});
        QCOMPARE(account.seam.shown.size(), 1);
        // The shown text ends with a carriage return followed by "Error in  GetVandrels".
        QVERIFY(account.seam.shown[0].text.endsWith(QStringLiteral("\rError in  GetVandrels")));
    }
};

// Runs the tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
