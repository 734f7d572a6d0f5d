// Every bounce counts once, however a session ends: a message whose addresses were stored but
// which stayed on the server (the log-out's answer lost, a refused DELE) is deleted without
// counting it again when it is found again.

#include "data/CountedMessageStore.h"
#include "tests/support/DovecotServer.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/FakePop3Server.h"
#include "tests/support/TestAccount.h"

#include <QtTest>

using TestMail::deliveryReport;

namespace {

const QList<QByteArray> &threeReports()
{
    static const QList<QByteArray> reports{deliveryReport(QStringLiteral("ann@example.org"), 1),
                                           deliveryReport(QStringLiteral("bob@example.org"), 2),
                                           deliveryReport(QStringLiteral("cat@example.org"), 3)};
    return reports;
}

} // namespace

class TestCountedOnce : public QObject
{
    Q_OBJECT

private slots:
    // The first session stores every address but the server keeps some messages; the second
    // session finds them again.
    void messageFoundAgainIsNotCountedAgain_data()
    {
        QTest::addColumn<QByteArray>("faultCommand");
        QTest::addColumn<QByteArray>("faultReply");
        QTest::addColumn<QList<int>>("expungedFirst");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("log-out answer lost") << QByteArray("QUIT") << QByteArray() << QList<int>()
            << "No answer to the log-out; the server may have removed the messages marked for deletion for:Acme";
        QTest::newRow("log-out refused") << QByteArray("QUIT") << QByteArray("-ERR mailbox locked\r\n") << QList<int>()
            << "Messages Marked for deletion will be unmarked for:Acme";
        QTest::newRow("DELE refused") << QByteArray("DELE 2") << QByteArray("-ERR cannot delete\r\n") << QList<int>{1, 3}
            << "Finished Checking Account Acme";
    }
    void messageFoundAgainIsNotCountedAgain()
    {
        QFETCH(QByteArray, faultCommand);
        QFETCH(QByteArray, faultReply);
        QFETCH(QList<int>, expungedFirst);
        QFETCH(QString, lastLine);
        FakePop3Server first;
        first.serveMailbox(threeReports());
        first.on(faultCommand, faultReply,
                 faultReply.isEmpty() ? FakePop3Server::After::Close : FakePop3Server::After::Continue);
        first.start();
        EngineAccount account(first.host(), first.port(), QStringLiteral("u"), QStringLiteral("p"));
        CInterface engine;

        runAccount(engine, account);
        QCOMPARE(first.expunged(), expungedFirst);
        const QMap<QString, int> once{{QStringLiteral("ann@example.org"), 1},
                                      {QStringLiteral("bob@example.org"), 1},
                                      {QStringLiteral("cat@example.org"), 1}};
        QCOMPARE(account.rates(), once);
        QVERIFY2(account.logMessages().contains(lastLine), qPrintable(account.logMessages().join(QLatin1Char('\n'))));

        // The same messages again, as the server kept them, and one new bounce of ann's.
        QList<QByteArray> kept;
        for (int n = 1; n <= threeReports().size(); ++n)
            if (!expungedFirst.contains(n))
                kept << threeReports()[n - 1];
        kept << deliveryReport(QStringLiteral("ann@example.org"), 4);
        FakePop3Server second;
        second.serveMailbox(kept);
        second.start();
        setTestPop3Settings(second.port(), 5);
        EngineEvents events(engine);

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QCOMPARE(second.expunged().size(), kept.size());
        QMap<QString, int> expected = once;
        expected[QStringLiteral("ann@example.org")] = 2;
        QCOMPARE(account.rates(), expected);
        QCOMPARE(events.messages().filter(QStringLiteral("Counted in an earlier run")).size(), kept.size() - 1);
        // The server confirmed the deletions: nothing is left to remember.
        QCOMPARE(CountedMessageStore::count(account.accountDb()), 0);
        QVERIFY(account.seam.shown.isEmpty());
    }

    // Through a real server: a log-out that works leaves no record behind, and a rate at its
    // limit lets its bounces go, saying so once.
    void rateAtItsLimitLetsTheBouncesGo()
    {
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("max@example.org"), QStringLiteral("max@example.org"),
                                           QStringLiteral("new@example.org")}),
                 qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        insertRow(account.accountDb(), QStringLiteral("tblAddresses"),
                  {{QStringLiteral("AccountName"), account.name},
                   {QStringLiteral("Email"), QStringLiteral("max@example.org")},
                   {QStringLiteral("Domain"), QStringLiteral(".org")},
                   {QStringLiteral("Rate"), 32767}});
        CInterface engine;

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QCOMPARE(server.messageCount(), 0);
        const QMap<QString, int> expected{{QStringLiteral("max@example.org"), 32767},
                                          {QStringLiteral("new@example.org"), 1}};
        QCOMPARE(account.rates(), expected);
        QCOMPARE(account.logMessages().filter(QStringLiteral("Rate of max@example.org stays at its limit of 32767")).size(), 1);
        QCOMPARE(CountedMessageStore::count(account.accountDb()), 0);
        QVERIFY(account.seam.shown.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCountedOnce)
#include "tst_countedonce.moc"
