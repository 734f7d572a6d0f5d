// An account that leaves messages that are no bounce on the server: such a message is archived
// once and stays; the next scan neither archives nor counts it again. Messages that count a
// failed recipient go as before, and with the switch off every processed message goes.

#include "data/ArchiveStore.h"
#include "data/CDBConnection.h"
#include "data/InstallSettings.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/DovecotServer.h"

#include <QtTest>

using TestMail::deliveryReport;
using TestMail::reply;
using TestMail::withoutAddress;

namespace {

// A complaint loop's report about cat@example.org.
QByteArray complaint()
{
    return "From: Feedback Loop <fbl@isp.example.net>\r\n"
           "To: bounces@example.com\r\n"
           "Subject: Complaint about a message\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/report; report-type=feedback-report; boundary=\"f1\"\r\n"
           "\r\n"
           "--f1\r\n"
           "Content-Type: text/plain\r\n"
           "\r\n"
           "A recipient marked your message as spam.\r\n"
           "--f1\r\n"
           "Content-Type: message/feedback-report\r\n"
           "\r\n"
           "Feedback-Type: abuse\r\n"
           "User-Agent: ExampleLoop/1.0\r\n"
           "Version: 1\r\n"
           "Original-Rcpt-To: <cat@example.org>\r\n"
           "--f1\r\n"
           "Content-Type: message/rfc822\r\n"
           "\r\n"
           "From: News <news@lists.example.org>\r\n"
           "To: cat@example.org\r\n"
           "Subject: Spring newsletter\r\n"
           "\r\n"
           "Hello.\r\n"
           "--f1--\r\n";
}

// A delivery report that names no failure: the message arrived.
QByteArray deliveredReport()
{
    return TestMail::reportWithAttachedMessage(QStringLiteral("Final-Recipient: rfc822; fine@example.org\r\n"
                                                              "Action: delivered\r\n"
                                                              "Status: 2.0.0"),
                                               QStringLiteral("fine@example.org"));
}

// A notice the precise reading does not know, whose only address the older rules find is the
// sender of the message it returns.
QByteArray noticeNamingItsSender()
{
    return "From: Gateway <gateway@mx.example.net>\r\n"
           "To: bounces@example.com\r\n"
           "Subject: Your message\r\n"
           "\r\n"
           "Your message was not accepted here.\r\n"
           "\r\n"
           "> From: Shop <shop@example.org>\r\n"
           "> To: shop@example.org\r\n"
           "> Subject: Offers\r\n";
}

// The outcome of each archived message, in the order archived.
QStringList archivedOutcomes(EngineAccount &account)
{
    QStringList outcomes;
    const Snapshot rows = selectSnapshot(account.accountDb(), QStringLiteral("Select Outcome from tblArchive Order by Id"));
    for (int r = 0; r < rows.rowCount(); ++r)
        outcomes << rows.value(r, 0).toString();
    return outcomes;
}

// Each stored address with its rate.
QStringList counted(EngineAccount &account)
{
    QStringList lines;
    const Snapshot rows = account.addresses();
    for (int r = 0; r < rows.rowCount(); ++r)
        lines << rows.value(r, 0).toString() + QLatin1Char(' ') + rows.value(r, 1).toString();
    return lines;
}

int linesStartingWith(const QStringList &lines, const QString &start)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(start); }));
}

} // namespace

class TestLeftOnServer : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { InstallSettings::reload(); }

    // One message of each outcome, scanned twice: a message that stays is archived and read
    // once; one that counts is counted once.
    void whatStaysOnTheServer_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("leave");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("stays");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("logLine");   // what the first scan logs of the message
        const QString noAddress = QStringLiteral("No Email Address for  Mail No:1");
        QTest::newRow("bounce") << deliveryReport(QStringLiteral("ann@example.org"), 1) << true << "bounce" << false
                                << QStringList{"ann@example.org 1"} << QString();
        QTest::newRow("complaint") << complaint() << true << "complaint" << false << QStringList{"cat@example.org 1"}
                                   << QString();
        QTest::newRow("automatic reply") << reply(1) << true << "reply" << true << QStringList()
                                         << "Reply email found for Mail No:1";
        QTest::newRow("report naming no failure") << deliveredReport() << true << "report" << true << QStringList()
                                                  << "Delivery report without a failed recipient for Mail No:1";
        QTest::newRow("not recognised") << withoutAddress(1) << true << "unrecognised" << true << QStringList()
                                        << noAddress;
        QTest::newRow("the older rules' address passed over")
            << noticeNamingItsSender() << true << "unrecognised" << true << QStringList() << noAddress;
        QTest::newRow("not recognised, switch off") << withoutAddress(1) << false << "unrecognised" << false
                                                    << QStringList() << noAddress;
    }
    void whatStaysOnTheServer()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, leave);
        QFETCH(QString, outcome);
        QFETCH(bool, stays);
        QFETCH(QStringList, addresses);
        QFETCH(QString, logLine);
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(server.addMessage(message));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        account.leaveNonBounces(leave);
        CInterface engine;

        for (int scan = 1; scan <= 2; ++scan) {
            EngineEvents events(engine);
            QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
            QCOMPARE(server.messageCount(), stays ? 1 : 0);
            QCOMPARE(archivedOutcomes(account), QStringList{outcome});
            QCOMPARE(counted(account), addresses);
            // What stays is not even downloaded again.
            QCOMPARE(linesStartingWith(events.messages(), QStringLiteral("Checking message 1 of 1")),
                     scan == 1 ? 1 : 0);
        }
        const QStringList log = account.logMessages();
        if (!logLine.isEmpty())
            QCOMPARE(log.count(logLine), 1);
        const QString leftLine = QStringLiteral("Left on the server as no bounce: ");
        const QStringList left = stays ? QStringList{leftLine + "1 (0 of them archived in an earlier run)",
                                                     leftLine + "1 (1 of them archived in an earlier run)"}
                                       : QStringList();
        QCOMPARE(log.filter(leftLine), left);
        if (stays)
            QVERIFY(server.messages().constFirst().contains(message.left(message.indexOf("\r\n"))));
        QVERIFY(account.seam.shown.isEmpty());
    }

    // The switch turned off later: what earlier scans left goes now, without being archived or
    // counted again; new messages are processed as ever.
    void leftMessagesGoOnceTheSwitchIsOff()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        for (const QByteArray &message : {withoutAddress(1), reply(2), deliveryReport(QStringLiteral("ann@example.org"), 3)})
            QVERIFY(server.addMessage(message));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        account.leaveNonBounces(true);
        CInterface engine;

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QCOMPARE(server.messageCount(), 2);
        QVERIFY(server.addMessage(withoutAddress(4)));
        account.leaveNonBounces(false);
        EngineEvents events(engine);
        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);

        QCOMPARE(server.messageCount(), 0);
        QCOMPARE(archivedOutcomes(account),
                 (QStringList{"unrecognised", "reply", "bounce", "unrecognised"}));
        QCOMPARE(counted(account), QStringList{"ann@example.org 1"});
        const QStringList statuses = events.messages();
        QCOMPARE(linesStartingWith(statuses, QStringLiteral("Archived in an earlier run: Mail No:")), 2);
        QVERIFY(statuses.contains(QStringLiteral("Archived in an earlier run: Mail No:1")));
        QVERIFY(statuses.contains(QStringLiteral("Archived in an earlier run: Mail No:2")));
        QCOMPARE(account.logMessages().count(QStringLiteral("No Email Address for  Mail No:1")), 1);
        QVERIFY(account.seam.shown.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLeftOnServer)
#include "tst_leftonserver.moc"
