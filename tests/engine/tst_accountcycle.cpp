// The engine object's account cycle: log-in, arming, the tick and the stop requests around them.
#include "data/CDBConnection.h"
#include "tests/support/DovecotServer.h"
#include "tests/engine/EngineFixture.h"
#include "data/InstallSettings.h"

#include <QtTest>

using TestMail::deliveryReport;

namespace {

// Where a stop request reaches the account cycle.
enum class CancelPoint {
    BeforeLogIn,          // before ConnectToPOP3 is called
    AfterConfiguring,     // at ConnectToPOP3's yield before it connects
    DuringLogIn,          // while ConnectToPOP3 connects
    BeforeArming,         // between ConnectToPOP3 and ActivateChecking
    AfterArming,          // between ActivateChecking and the tick
};

} // namespace

Q_DECLARE_METATYPE(CancelPoint)

class TestAccountCycle : public QObject
{
    Q_OBJECT

private slots:
    // FinalProcessStatus hands back what the last ActivateChecking was given, so that the
    // caller can retry or move on, whatever the result.
    void finalStatusEchoesTheLastArming_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<EngineOutcome>("result");
        QTest::newRow("finished scan") << false << EngineOutcome::Ok;
        QTest::newRow("cancelled after arming") << true << EngineOutcome::Cancel;
    }
    void finalStatusEchoesTheLastArming()
    {
        QFETCH(bool, cancel);
        QFETCH(EngineOutcome, result);
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        CInterface engine;
        EngineEvents events(engine);
        const AccountRun real = account.run();
        const AccountRun other{QStringLiteral("FILEDSN=/nowhere/DSN9.dsn"), QStringLiteral("FILEDSN=/nowhere/Settings.dsn"), 9};
        // A cancelled tick touches nothing, so its last arming need not name a real account.
        const AccountRun first = cancel ? real : other;
        const AccountRun last = cancel ? other : real;

        QVERIFY(engine.ConnectToPOP3(account.run()));
        // The timer's own tick would run the first arming during the second one's yield on a
        // slow machine; the test drives the tick itself.
        QSignalBlocker quiet(engine.findChild<QTimer *>(QStringLiteral("tmrProcess")));
        engine.ActivateChecking(first);
        engine.ActivateChecking(last);
        if (cancel)
            engine.CancelProcess();
        engine.tmrProcess_Timer();

        QCOMPARE(events.finalStatuses.size(), 1);
        const EngineEvents::Final &final = events.finalStatuses[0];
        QCOMPARE(final.result, result);
        QCOMPARE(final.run.processDsn, last.processDsn);
        QCOMPARE(final.run.settingsDsn, last.settingsDsn);
        QCOMPARE(final.run.seqNumber, last.seqNumber);
        QVERIFY(account.seam.shown.isEmpty());
    }

    void emptySettingsGivePort110AndTimeOut30()
    {
        EngineAccount account(QStringLiteral("127.0.0.1"), 2110, QStringLiteral("u"), QStringLiteral("p"));
        QSqlDatabase settings = openFileDataSource(account.settingsDsn, QStringLiteral("admin"),
                                                   InstallSettings::databasePassword());
        executeStatement(settings, QStringLiteral("Delete from tblSettings"));
        closeDatabase(settings);
        CInterface engine;

        engine.ConnectToPOP3(account.run());
        QCOMPARE(engine.context().pop3Port, qint16(110));
        QCOMPARE(engine.context().pop3Timeout, qint16(30));
        QVERIFY(account.seam.shown.isEmpty());
    }

    // An open session is reused only for exactly the data source it was armed with; any other
    // text, even one naming the same file, logs out and in again.
    void sessionIsReusedForTheSameDataSourceTextOnly_data()
    {
        QTest::addColumn<bool>("sameText");
        QTest::newRow("same text") << true;
        QTest::newRow("prefix in other letter case") << false;
    }
    void sessionIsReusedForTheSameDataSourceTextOnly()
    {
        QFETCH(bool, sameText);
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        CInterface engine;
        EngineEvents events(engine);
        QVERIFY(engine.ConnectToPOP3(account.run()));
        engine.ActivateChecking(account.run());
        engine.CancelProcess();
        engine.tmrProcess_Timer();
        QVERIFY(engine.isConnected());
        events.statuses.clear();

        QString again = account.processDsn;
        if (!sameText)
            again.replace(QStringLiteral("FILEDSN="), QStringLiteral("filedsn="));
        QVERIFY(again.startsWith(sameText ? QStringLiteral("FILEDSN=") : QStringLiteral("filedsn=")));
        QVERIFY(engine.ConnectToPOP3({again, account.settingsDsn, account.seq}));
        const QStringList loggedInAgain{QStringLiteral("Connecting to POP3 Server...:Acme"),
                                        QStringLiteral("Connected to Account Acme")};
        QCOMPARE(events.messages(), sameText ? QStringList() : loggedInAgain);
        QVERIFY(engine.isConnected());
        QVERIFY(account.seam.shown.isEmpty());
    }

    // A stop request is forgotten when a log-in or an arming begins, and honoured at the points
    // after them: the yield before connecting, the end of the log-in, and the tick.
    void cancelIsHonouredAtEachPoint_data()
    {
        QTest::addColumn<CancelPoint>("point");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QList<EngineOutcome>>("finals");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<bool>("connectedAfter");
        QTest::addColumn<int>("messagesLeft");
        const QString connecting = QStringLiteral("Connecting to POP3 Server...:Acme");
        const QString connected = QStringLiteral("Connected to Account Acme");
        const QStringList wholeRun{connecting, connected, QStringLiteral("Checking message 1 of 1, attempt 1"),
                                   QStringLiteral("Saving Email: jane@example.org"),
                                   QStringLiteral("Marked for deletion message 1 of 1"),
                                   QStringLiteral("Finished Checking Account Acme")};
        QTest::newRow("before the log-in: forgotten")
            << CancelPoint::BeforeLogIn << true << QList<EngineOutcome>{EngineOutcome::Ok} << wholeRun << false << 0;
        QTest::newRow("at the yield before connecting")
            << CancelPoint::AfterConfiguring << false << QList<EngineOutcome>() << QStringList() << false << 1;
        QTest::newRow("during the log-in")
            << CancelPoint::DuringLogIn << false << QList<EngineOutcome>()
            << QStringList{connecting, connected, QStringLiteral("Disconnected from Account:Acme")} << false << 1;
        QTest::newRow("between log-in and arming: forgotten")
            << CancelPoint::BeforeArming << true << QList<EngineOutcome>{EngineOutcome::Ok} << wholeRun << false << 0;
        QTest::newRow("after arming")
            << CancelPoint::AfterArming << true << QList<EngineOutcome>{EngineOutcome::Cancel}
            << QStringList{connecting, connected} << true << 1;
    }
    void cancelIsHonouredAtEachPoint()
    {
        QFETCH(CancelPoint, point);
        QFETCH(bool, loggedIn);
        QFETCH(QList<EngineOutcome>, finals);
        QFETCH(QStringList, statuses);
        QFETCH(bool, connectedAfter);
        QFETCH(int, messagesLeft);
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("jane@example.org")}), qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        CInterface engine;
        EngineEvents events(engine);
        if (point == CancelPoint::BeforeLogIn)
            engine.CancelProcess();
        if (point == CancelPoint::AfterConfiguring)
            QTimer::singleShot(0, &engine, [&] { engine.CancelProcess(); });
        if (point == CancelPoint::DuringLogIn)
            events.onStatus = [&](const QString &m) {
                if (m.startsWith(QStringLiteral("Connecting to POP3 Server")))
                    engine.CancelProcess();
            };

        QCOMPARE(engine.ConnectToPOP3(account.run()), loggedIn);
        if (loggedIn) {
            if (point == CancelPoint::BeforeArming)
                engine.CancelProcess();
            engine.ActivateChecking(account.run());
            if (point == CancelPoint::AfterArming)
                engine.CancelProcess();
            engine.tmrProcess_Timer();
        }

        QCOMPARE(events.finals(), finals);
        QCOMPARE(events.messages(), statuses);
        if (point == CancelPoint::DuringLogIn) {
            QCOMPARE(events.statuses.last().colour, StatusColour::Magenta);
            QCOMPARE(account.logMessages(), (QStringList{QStringLiteral("Connected to Account Acme"),
                                                         QStringLiteral("Disconnected from Account:Acme")}));
        }
        QCOMPARE(engine.isConnected(), connectedAfter);
        QCOMPARE(server.messageCount(), messagesLeft);
        QVERIFY(account.seam.shown.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAccountCycle)
#include "tst_accountcycle.moc"
