/*
 * Tests the text routines that pick recipient lines and mail addresses out of bounce messages: a
 * 1-based case-insensitive position search, a keyword test for one line, the search for a "To:"
 * header, two address extractors, and the address check. Each test slot fills a QTest data table
 * and one function runs each row. The three routines that return a found flag and write a text
 * share checkFoundAndText, which presets the output to catch a routine that leaves it untouched.
 * init gives every test a fresh ScriptedMessageSeam, and cleanup fails the test if anything was
 * recorded in its shown list, printing the recorded texts.
 */
#include "tests/support/ScriptedMessageSeam.h"
#include "engine/TextRoutines.h"

#include <QtTest>

namespace {

// Filler lines without any "@", "To:" or keyword.
QString fillerLines(int count)
{
    // Every line ends in CRLF and is numbered from 1, so a caller can put text on a chosen line
    // number.
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("filler line %1\r\n").arg(i + 1);
    return text;
}

// The routines that answer a found flag and a text: runs one table row.
void checkFoundAndText(bool (*routine)(const QString &, QString &))
{
    QFETCH(QString, text);
    QFETCH(bool, found);
    QFETCH(QString, expected);
    // Preset to a value no row expects, so a routine that returns false without overwriting its
    // output fails.
    QString result = QStringLiteral("stale");
    QCOMPARE(routine(text, result), found);
    QCOMPARE(result, expected);
}

} // namespace

class TestTextRoutines : public QObject
{
    Q_OBJECT

private slots:
    // A fresh seam for each test, so messages from one test cannot leak into the next.
    void init() { m_seam = std::make_unique<ScriptedMessageSeam>(); }
    // None of these routines reports anything on ordinary input, however long.
    void cleanup()
    {
        QVERIFY2(m_seam->shown.isEmpty(), qPrintable(m_seam->texts().join(QLatin1Char('|'))));
        m_seam.reset();
    }

    void positions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qsizetype>("start");
        QTest::addColumn<qsizetype>("expected");
        // Positions are 1-based and the search ignores case; 0 means not found.
        QTest::newRow("first, counted from 1") << "abcabc" << "BC" << qsizetype(1) << qsizetype(2);
        QTest::newRow("from a later start") << "abcabc" << "bc" << qsizetype(3) << qsizetype(5);
        QTest::newRow("absent") << "abc" << "x" << qsizetype(1) << qsizetype(0);
        QTest::newRow("empty text") << "" << "" << qsizetype(1) << qsizetype(0);
        // An empty key is found right at the start position.
        QTest::newRow("empty key") << "abc" << "" << qsizetype(2) << qsizetype(2);
        QTest::newRow("start past the end") << "abc" << "c" << qsizetype(5) << qsizetype(0);
    }
    void positions()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(qsizetype, start);
        QFETCH(qsizetype, expected);
        QCOMPARE(TextPosition::find(text, key, start), expected);
    }

    void keyWordInLine_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("expected");
        QTest::newRow("other case") << "final-recipient" << "Final-Recipient: x" << true;
        QTest::newRow("absent") << "RCPT" << "Reply-To:" << false;
        QTest::newRow("empty line") << "To:" << "" << false;
    }
    void keyWordInLine()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, line);
        QFETCH(bool, expected);
        QCOMPARE(IsKeyWordInLine(keyword, line), expected);
    }

    void findTo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("expected");
        // The result runs from the found "To:" to the end of the text.
        QTest::newRow("Reply-To is passed over")
            << "Reply-To: list@sender.org\r\nSubject: News\r\nTo: member@example.com\r\n" << true
            << "To: member@example.com\r\n";
        // "Greetings, " is 11 characters, so the "To:" begins at position 12.
        QTest::newRow("only To: at position 12")
            << "Greetings, To: member@example.com" << true << "To: member@example.com";
        QTest::newRow("any letter case") << "Subject: x\r\nTO: a@b.cd" << true << "TO: a@b.cd";
        QTest::newRow("Delivered-To, X-Envelope-To and RCPT To passed over")
            << "Delivered-To: a@b.cd\r\nX-Envelope-To: a@b.cd\r\nRCPT To:<c@d.ef>\r\n" << false << "";
        // "Route" and "mail" within the 12 characters before a "To:" disqualify it.
        QTest::newRow("Route and mail in the 12 characters in front")
            << "Return-Route To: a@b.cd\r\nsent by mail To: c@d.ef" << false << "";
        // The "To:" is at position 25; the 12 characters before it are "-Name here  ", which hold
        // no keyword.
        QTest::newRow("keyword more than 12 characters in front is no matter")
            << "Reply-Sender-Name here  To: a@b.cd" << true << "To: a@b.cd";
        // For a "To:" near the start the context is the first 12 characters, which may reach
        // past the "To:" itself: "To: mailbox@" holds "mail".
        QTest::newRow("context past an early To:") << "To: mailbox@example.com" << false << "";
        // No match is expected even though a second "To:" follows straight after the passed-over
        // one.
        QTest::newRow("a passed-over To: drops one more character")
            << "Reply-To:To: a@b.cd" << false << "";
        QTest::newRow("none") << "Subject: nothing here" << false << "";
    }
    void findTo() { checkFoundAndText(FindTo); }

    void leftAndMailAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Final-Recipient line, two more lines")
            << "Final-Recipient: rfc822; member@example.com\r\nAction: failed\r\nStatus: 5.1.1\r\n"
            << true << "member@example.com";
        // Only the first two lines are searched for an '@'.
        QTest::newRow("first @ on the third line")
            << "line one\r\nline two\r\nmember@example.com\r\n" << false << "";
        QTest::newRow("@ on the second line") << "line one\r\nto member@example.com\r\nthree"
                                              << true << "member@example.com";
        // With only one line break the whole text is searched.
        QTest::newRow("single CR: whole text")
            << "line one\r\nline two member@example.com" << true << "member@example.com";
        QTest::newRow("angle brackets") << "RCPT To:<member@example.com>" << true << "member@example.com";
        // Blanks, angle brackets, '=', '/', '\\', ';' and control characters end the address;
        // commas, quotes and parentheses stay part of it.
        QTest::newRow("trailing comma kept") << "To: member@example.com, other@example.com"
                                             << true << "member@example.com,";
        QTest::newRow("quotes and parentheses kept") << "(\"member\"@example.com)" << true
                                                     << "(\"member\"@example.com)";
        QTest::newRow("edge characters") << "a=b/c\\member@example.com;x" << true << "member@example.com";
        QTest::newRow("tabs are control characters") << "\tmember@example.com\t" << true << "member@example.com";
        // The result is not checked for validity; that is left to IsEmailValid.
        QTest::newRow("@ at the start") << "@example.com rest" << true << "@example.com";
        QTest::newRow("bare @") << "a < @ > b" << true << "@";
        QTest::newRow("no @") << "no address here" << false << "";
    }
    void leftAndMailAddress() { checkFoundAndText(GetLeftAndMailAddress); }

    void processLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("expected");
        QTest::newRow("angle line")
            << "The mail system\r\n\r\n<member@example.com>: host mx said: 550\r\n" << true
            << "member@example.com";
        QTest::newRow("angle line after blanks") << "x\r\n   <member@example.com>:\r\n" << true
                                                 << "member@example.com";
        // A '<' without a matching '>' is not treated as an angle line, so the next line's leading
        // address is taken.
        QTest::newRow("a < line without > is no angle line")
            << "<member@example.com\r\nother@example.com failed\r\n" << true << "other@example.com";
        QTest::newRow("for case")
            << "Received: by mx.example.com for <member@example.com>; Mon, 1 Jan 2024\r\n" << true
            << "member@example.com";
        QTest::newRow("for case takes the line's first @")
            << "from list@sender.org for member@example.com; Mon\r\n" << true << "list@sender.org";
        QTest::newRow("for case needs ; or : after the @")
            << "sent for member@example.com today\r\n" << false << "";
        QTest::newRow("leading address and a date")
            << "Report\r\nmember@example.com 2024-01-01 12:00 failed\r\n" << true << "member@example.com";
        QTest::newRow("leading case needs the address at the very start")
            << " member@example.com failed\r\n" << false << "";
        QTest::newRow("address inside a sentence") << "Mail to member@example.com failed\r\n"
                                                   << false << "";
        QTest::newRow("101st line") << fillerLines(100) + "member@example.com\r\n" << true
                                    << "member@example.com";
        QTest::newRow("102nd line") << fillerLines(101) + "member@example.com\r\n" << false << "";
        // Only CRLF splits lines, so the address is not at the start of a line.
        QTest::newRow("bare LF does not split lines")
            << "line one\nmember@example.com\n" << false << "";
    }
    void processLine() { checkFoundAndText(ProcessLineAndGetEmail); }

    void emailValid_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<bool>("valid");
        const QString own = QStringLiteral("bounces@sender.org");
        QTest::newRow("ordinary") << "member@example.com" << true;
        // The sender's own address is compared with case, so another case passes.
        QTest::newRow("own address, other case") << "Bounces@Sender.org" << true;
        QTest::newRow("own address") << own << false;
        QTest::newRow("no @") << "member.example.com" << false;
        QTest::newRow("begins with @") << "@example.com" << false;
        QTest::newRow("ends with @") << "member@" << false;
        QTest::newRow("one character after @") << "member@e" << false;
        QTest::newRow("square brackets") << "member@[example].com" << false;
        QTest::newRow("second @ in the domain") << "a@b@example.com" << false;
        QTest::newRow("domain without a dot") << "member@localhost" << false;
        QTest::newRow("domain begins with a dot") << "member@.example.com" << false;
        QTest::newRow("first dot of the domain is the last character") << "member@example." << false;
        QTest::newRow("later dot last is fine") << "member@example.com." << true;
        // A domain made only of digits and dots is refused, and so is "12e5.3", which reads as a
        // number.
        QTest::newRow("digits and dots") << "member@192.0.2.1" << false;
        QTest::newRow("digits with an exponent") << "member@12e5.3" << false;
        QTest::newRow("digits and letters") << "member@192.0.2.example" << true;
        QTest::newRow("quote before @") << "\"member\"@example.com" << false;
        // A quote is refused only right before the '@'.
        QTest::newRow("quote elsewhere") << "\"member@example.com" << true;
        QTest::newRow("hyphen and plus are not refused here") << "mem-ber+x@my-example.com" << true;
    }
    void emailValid()
    {
        QFETCH(QString, candidate);
        QFETCH(bool, valid);
        QCOMPARE(IsEmailValid(candidate, QStringLiteral("bounces@sender.org")), valid);
    }

    // Texts far past the old 16-bit limit are handled like any other.
    void longTexts()
    {
        // 70,000 characters is more than a 16-bit length can hold.
        const QString padding(70000, QLatin1Char('x'));
        QString rest;
        QVERIFY(FindTo(padding + QStringLiteral("\r\nTo: member@example.com"), rest));
        QCOMPARE(rest, QStringLiteral("To: member@example.com"));
        QString address;
        QVERIFY(GetLeftAndMailAddress(padding + QStringLiteral(" member@example.com"), address));
        QCOMPARE(address, QStringLiteral("member@example.com"));
        QVERIFY(ProcessLineAndGetEmail(QStringLiteral("member@example.com ") + padding, address));
        QCOMPARE(address, QStringLiteral("member@example.com"));
        // An empty own address leaves nothing to exclude.
        QVERIFY(IsEmailValid(QStringLiteral("m@") + padding + QStringLiteral(".com"), QString()));
        // Many passed-over "To:" in front of the usable one.
        QString many;
        for (int i = 0; i < 20000; ++i)
            many += QStringLiteral("RCPT To:<x>\r\n");
        // The 13 characters before the usable "To:" keep the last "RCPT" out of its 12-character
        // context.
        QVERIFY(FindTo(many + QStringLiteral("0123456789ab To: a@b.cd"), rest));
        QCOMPARE(rest, QStringLiteral("To: a@b.cd"));
    }

private:
    // Created in init and reset in cleanup, so it exists only while a test runs.
    std::unique_ptr<ScriptedMessageSeam> m_seam;
};

QTEST_GUILESS_MAIN(TestTextRoutines)
#include "tst_textroutines.moc"
