/*
 * Tests how the engine writes to an account's log table: StoreInLogFile adds a row with a sequence
 * number, a line made of a locale time stamp, a space and the message, and a colour, and
 * LogTimeStamp builds that stamp. Each test builds an EngineAccount and reads the rows back
 * through account.log(), and account.logMessages() gives the message parts. account.seam.shown
 * collects the errors the store reports, and it must stay empty unless a store fails. The tests
 * cover trimming, stamps across locales, rolling the table over once it grows past 2001 lines, and
 * failed stores.
 */
#include "data/CDBConnection.h"
#include "tests/engine/EngineFixture.h"
#include "engine/EngineLog.h"

#include <QTimeZone>
#include <QtTest>

class TestEngineLog : public QObject
{
    Q_OBJECT

private:
    // Seeds rows numbered 1 to rows, with the text "line i", in one transaction so that thousands
    // of inserts commit together.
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

    // The sequence numbers, which are the first column of each log row, in the order account.log()
    // returns them.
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
        // The line starts with the time stamp, so only its end is compared. The trailing blank of
        // the message is gone.
        QVERIFY(rows.value(0, 1).toString().endsWith(QStringLiteral("Server-Internet Connection failed!")));
        // The colour loses its blanks on both sides.
        QCOMPARE(rows.value(0, 2).toString(), QStringLiteral("red"));
        QCOMPARE(account.logMessages(), QStringList{QStringLiteral("Server-Internet Connection failed!")});
        QVERIFY(account.seam.shown.isEmpty());
    }

    // Only blanks are trimmed; a tab or a line end is part of the text.
    void trimmingRemovesBlanksOnly_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("storedMessage");
        QTest::addColumn<QString>("storedColour");
        // The blank after the tab is removed but the tab stays; the colour loses its leading blank
        // and keeps its trailing tab.
        QTest::newRow("tab before a blank") << "Skipping Rest of the Account!\t " << " blue\t"
                                              << "Skipping Rest of the Account!\t" << "blue\t";
        // Neither value begins or ends with a blank, so both are stored unchanged.
        QTest::newRow("line end") << "two\r\nlines\r\n" << "\nred" << "two\r\nlines\r\n" << "\nred";
    }

    void trimmingRemovesBlanksOnly()
    {
        QFETCH(QString, message);
        QFETCH(QString, colour);
        QFETCH(QString, storedMessage);
        QFETCH(QString, storedColour);
        EngineAccount account(QStringLiteral("127.0.0.1"), 110, QStringLiteral("u"), QStringLiteral("p"));
        StoreInLogFile(account.accountDb(), message, colour);
        const Snapshot rows = account.log();
        QCOMPARE(rows.rowCount(), 1);
        // The leading space is the separator between the stamp and the message, so the stored
        // message must follow it exactly.
        QVERIFY2(rows.value(0, 1).toString().endsWith(QLatin1Char(' ') + storedMessage),
                 qPrintable(rows.value(0, 1).toString()));
        QCOMPARE(rows.value(0, 2).toString(), storedColour);
        QVERIFY(account.seam.shown.isEmpty());
    }

    // The locale's short date and long time, the time zone left out with the brackets or
    // comma around it; quoted text of the format stays.
    void timeStampOverLocales_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("stamp");
        // Each expected stamp is 7 March 2026, 21:05:04 Madrid time, as written in that locale,
        // with no trace of the zone.
        QTest::newRow("es_ES (t)") << "es_ES" << "7/3/26 21:05:04";
        QTest::newRow("ca_ES (t)") << "ca_ES" << "7/3/26 21:05:04";
        QTest::newRow("hr_HR (t)") << "hr_HR" << "07. 03. 2026. 21:05:04";
        QTest::newRow("fa_IR (t)") << "fa_IR" << QString::fromUtf8("\u06f2\u06f0\u06f2\u06f6/\u06f3/\u06f7 "
                                                                  "\u06f2\u06f1:\u06f0\u06f5:\u06f0\u06f4");
        QTest::newRow("nds_DE quoted text, (t)") << "nds_DE" << "7.03.26 Klock 21.05:04";
        QTest::newRow("zh_TW [t], day period") << "zh_TW" << QString::fromUtf8("2026/3/7 \u4e0b\u53489:05:04");
        QTest::newRow("zh_HK [t]") << "zh_HK" << QString::fromUtf8("7/3/2026 \u4e0b\u53489:05:04");
        QTest::newRow("zh_CN zone first") << "zh_CN" << "2026/3/7 21:05:04";
        QTest::newRow("be_BY comma") << "be_BY" << "7.03.26 21:05:04";
        QTest::newRow("sq_AL comma after AM/PM") << "sq_AL" << "7.3.26 9:05:04 E PASDITES";
        QTest::newRow("fr_CH quoted h") << "fr_CH" << "07.03.26 21.05:04 h";
        QTest::newRow("en_US") << "en_US" << "3/7/26 9:05:04 PM";
        QTest::newRow("de_DE") << "de_DE" << "07.03.26 21:05:04";
    }

    void timeStampOverLocales()
    {
        QFETCH(QString, locale);
        QFETCH(QString, stamp);
        // The time carries a real zone, so a format that names the zone would show it unless
        // LogTimeStamp strips it.
        const QDateTime when(QDate(2026, 3, 7), QTime(21, 5, 4), QTimeZone("Europe/Madrid"));
        QCOMPARE(LogTimeStamp(QLocale(locale), when), stamp);
    }

    // StoreInLogFile stamps with the default locale.
    void storedLineUsesTheDefaultLocale()
    {
        EngineAccount account(QStringLiteral("127.0.0.1"), 110, QStringLiteral("u"), QStringLiteral("p"));
        const QLocale previous;
        QLocale::setDefault(QLocale(QStringLiteral("es_ES")));
        StoreInLogFile(account.accountDb(), QStringLiteral("Connected to Account Acme"), QStringLiteral("red"));
        // The default is restored before the checks, so a failing check cannot leave later tests
        // running under es_ES.
        QLocale::setDefault(previous);
        const QString line = account.log().value(0, 1).toString();
        // This matches the es_ES form seen in the locale test, such as "7/3/26 21:05:04", followed
        // by the message.
        static const QRegularExpression spanish(
            QStringLiteral("^\\d{1,2}/\\d{1,2}/\\d\\d \\d{1,2}:\\d\\d:\\d\\d Connected to Account Acme$"));
        QVERIFY2(spanish.match(line).hasMatch(), qPrintable(line));
    }

    void rollOverAfter2001Lines()
    {
        EngineAccount account(QStringLiteral("127.0.0.1"), 110, QStringLiteral("u"), QStringLiteral("p"));
        QSqlDatabase db = account.accountDb();
        fillLog(db, 2000);

        // With 2001 lines the table is still within its limit: nothing is dropped and the new line
        // gets number 2001.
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
        // The next number after 32767, the largest 16-bit signed value, cannot be stored, so the
        // next store fails with an overflow.
        insertRow(db, QStringLiteral("tblLogFile"),
                  {{QStringLiteral("SeqNumber"), 32767}, {QStringLiteral("LogLine"), QStringLiteral("last")},
                   {QStringLiteral("Colour"), QStringLiteral("red")}});
        StoreInLogFile(db, QStringLiteral("one too many"), QStringLiteral("red"));
        QCOMPARE(account.seam.shown.size(), 1);
        // The report is separated by carriage returns: the error number and "Overflow" first, then
        // the failing routine, with two spaces after "in".
        QVERIFY(account.seam.shown[0].text.endsWith(QStringLiteral("\rError in  StoreInLogFile")));
        QVERIFY(account.seam.shown[0].text.startsWith(QStringLiteral("Runtime Error #  1000006\rOverflow")));
        // Only the new line is lost; the row already in the table stays.
        QCOMPARE(account.log().rowCount(), 1);

        // A closed connection is a reported failure too, not a crash.
        account.seam.clear();
        // A default-constructed QSqlDatabase has no open connection.
        StoreInLogFile(QSqlDatabase(), QStringLiteral("nowhere"), QStringLiteral("red"));
        QCOMPARE(account.seam.shown.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestEngineLog)
#include "tst_enginelog.moc"
