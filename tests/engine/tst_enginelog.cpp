#include "CDBConnection.h"
#include "EngineFixture.h"
#include "EngineLog.h"

#include <QtTest>

class TestEngineLog : public QObject
{
    Q_OBJECT

private:
    void fillLog(QSqlDatabase db, int rows)
    {
        inTransaction(db, [&] {
            for (int i = 1; i <= rows; ++i)
                insertRow(db, QStringLiteral("tblLogFile"),
                          {{QStringLiteral("SeqNumber"), i},
                           {QStringLiteral("LogLine"), QStringLiteral("line %1").arg(i)},
                           {QStringLiteral("Colour"), QStringLiteral("red")}});
        });
    }

    QList<int> numbers(EngineAccount &account)
    {
        QList<int> result;
        const Snapshot rows = account.log();
        for (int r = 0; r < rows.rowCount(); ++r)
            result << rows.value(r, 0).toInt();
        return result;
    }

private slots:
    void firstLineIsNumberOneAndTrimmed()
    {
        EngineAccount account(QStringLiteral("127.0.0.1"), 110, QStringLiteral("u"), QStringLiteral("p"));
        StoreInLogFile(account.accountDb(), QStringLiteral("Server-Internet Connection failed! "), QStringLiteral(" red "));
        const Snapshot rows = account.log();
        QCOMPARE(rows.rowCount(), 1);
        QCOMPARE(rows.value(0, 0).toInt(), 1);
        QVERIFY(rows.value(0, 1).toString().endsWith(QStringLiteral("Server-Internet Connection failed!")));
        QCOMPARE(rows.value(0, 2).toString(), QStringLiteral("red"));
        QCOMPARE(account.logMessages(), QStringList{QStringLiteral("Server-Internet Connection failed!")});
        QVERIFY(account.seam.shown.isEmpty());
    }

    void rollOverAfter2001Lines()
    {
        EngineAccount account(QStringLiteral("127.0.0.1"), 110, QStringLiteral("u"), QStringLiteral("p"));
        QSqlDatabase db = account.accountDb();
        fillLog(db, 2000);

        StoreInLogFile(db, QStringLiteral("number 2001"), QStringLiteral("blue"));
        QList<int> seq = numbers(account);
        QCOMPARE(seq.size(), 2001);
        QCOMPARE(seq.last(), 2001);

        StoreInLogFile(db, QStringLiteral("number 2002"), QStringLiteral("blue"));
        seq = numbers(account);
        QCOMPARE(seq.size(), 1500);
        QList<int> expected;
        for (int i = 1; i <= 1500; ++i)
            expected << i;
        QCOMPARE(seq, expected);
        const QStringList lines = account.logMessages();
        QCOMPARE(lines.first(), QStringLiteral("line 503"));
        QCOMPARE(lines.last(), QStringLiteral("number 2002"));
        QVERIFY(account.seam.shown.isEmpty());
    }

    void failureIsReportedAndLosesOnlyTheLine()
    {
        EngineAccount account(QStringLiteral("127.0.0.1"), 110, QStringLiteral("u"), QStringLiteral("p"));
        QSqlDatabase db = account.accountDb();
        insertRow(db, QStringLiteral("tblLogFile"),
                  {{QStringLiteral("SeqNumber"), 32767}, {QStringLiteral("LogLine"), QStringLiteral("last")},
                   {QStringLiteral("Colour"), QStringLiteral("red")}});
        StoreInLogFile(db, QStringLiteral("one too many"), QStringLiteral("red"));
        QCOMPARE(account.seam.shown.size(), 1);
        QVERIFY(account.seam.shown[0].text.endsWith(QStringLiteral("\rError in  StoreInLogFile")));
        QVERIFY(account.seam.shown[0].text.startsWith(QStringLiteral("Runtime Error #  1000006\rOverflow")));
        QCOMPARE(account.log().rowCount(), 1);

        // A closed connection is a reported failure too, not a crash.
        account.seam.clear();
        StoreInLogFile(QSqlDatabase(), QStringLiteral("nowhere"), QStringLiteral("red"));
        QCOMPARE(account.seam.shown.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestEngineLog)
#include "tst_enginelog.moc"
