/*
 * Qt Test cases for StoreAddressInDatabase and GetDomainFromEmail. Each storing test builds a
 * fresh AccountDatabase and a ScriptedMessageSeam, stores through account.context(), then reads
 * tblAddresses back through rows() and checks the status lines the context recorded. Together they
 * pin down that one row is kept per account and address with letter case ignored, that Rate counts
 * repeats, how a found text is cleaned before it is stored, and what happens at the Rate limit and
 * on a closed database. Every test ends by checking that the seam showed no message box, except
 * the closed-database case, which expects exactly one.
 */
#include "tests/recognition/AccountDatabase.h"
#include "engine/AddressStore.h"
#include "data/Query.h"
#include "tests/support/ScriptedMessageSeam.h"

#include <QtTest>

class TestAddressStore : public QObject
{
    Q_OBJECT

private slots:
    // Three stores of the same address under one account give one row with Rate 3 but three status
    // lines, each "Saving Email: " plus the address, carrying the account as given and colour 0.
    void repeatsAreCounted()
    {
        AccountDatabase account;
        ScriptedMessageSeam seam;
        for (int i = 0; i < 3; ++i)
            QVERIFY(StoreAddressInDatabase(account.context(), QStringLiteral("Sales"),
                                           QStringLiteral("member@example.com")));
        const auto rows = account.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].accountName, QStringLiteral("Sales"));
        QCOMPARE(rows[0].email, QStringLiteral("member@example.com"));
        QCOMPARE(rows[0].domain, QStringLiteral(".com"));
        QCOMPARE(rows[0].rate, 3);
        QCOMPARE(account.statusLines.size(), 3);
        QCOMPARE(account.statusLines[0].message, QStringLiteral("Saving Email: member@example.com"));
        QCOMPARE(account.statusLines[0].account, QStringLiteral("Sales"));
        QCOMPARE(account.statusLines[0].colour, 0);
        QVERIFY(seam.shown.isEmpty());
    }

    // rows() orders by AccountName, so "News" comes before "Sales". News reaches Rate 3 from
    // "News", "News" and " News ". The last status line still carries the untrimmed " News ".
    void accountsAreCountedApart()
    {
        AccountDatabase account;
        ScriptedMessageSeam seam;
        const QString email = QStringLiteral("member@example.com");
        QVERIFY(StoreAddressInDatabase(account.context(), QStringLiteral("Sales"), email));
        QVERIFY(StoreAddressInDatabase(account.context(), QStringLiteral("News"), email));
        QVERIFY(StoreAddressInDatabase(account.context(), QStringLiteral("News"), email));
        // The row is the trimmed account name's, whatever blanks the name came with.
        QVERIFY(StoreAddressInDatabase(account.context(), QStringLiteral(" News "), email));
        const auto rows = account.rows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].accountName, QStringLiteral("News"));
        QCOMPARE(rows[0].rate, 3);
        QCOMPARE(rows[1].accountName, QStringLiteral("Sales"));
        QCOMPARE(rows[1].rate, 1);
        QCOMPARE(account.statusLines.last().account, QStringLiteral(" News "));
        QVERIFY(seam.shown.isEmpty());
    }

    // Both stores land in one row with Rate 2. The second call's account spelling "SALES" and its
    // local part replace the first ones.
    void caseVariantCountsInTheSameRow()
    {
        AccountDatabase account;
        ScriptedMessageSeam seam;
        QVERIFY(StoreAddressInDatabase(account.context(), QStringLiteral("Sales"),
                                       QStringLiteral("Member@Example.com")));
        QVERIFY(StoreAddressInDatabase(account.context(), QStringLiteral("SALES"),
                                       QStringLiteral("member@EXAMPLE.COM")));
        const auto rows = account.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].rate, 2);
        // The latest spelling of the local part; a domain is kept in lower case.
        QCOMPARE(rows[0].email, QStringLiteral("member@example.com"));
        QCOMPARE(rows[0].accountName, QStringLiteral("SALES"));
        QCOMPARE(rows[0].domain, QStringLiteral(".com"));
        QVERIFY(seam.shown.isEmpty());
    }

    // Letter case is ignored in every alphabet, for the address and for the account name.
    void caseVariantsOutsideAsciiCountInTheSameRow_data()
    {
        // Each row of data names two stores and the number of table rows expected after them.
        QTest::addColumn<QString>("firstAccount");
        QTest::addColumn<QString>("firstEmail");
        QTest::addColumn<QString>("secondAccount");
        QTest::addColumn<QString>("secondEmail");
        QTest::addColumn<int>("rows");
        QTest::newRow("address") << QStringLiteral("Sales") << QStringLiteral("J\u00fcrgen@B\u00fccher.de")
                                 << QStringLiteral("Sales") << QStringLiteral("j\u00dcRGEN@b\u00dcCHER.DE") << 1;
        QTest::newRow("account name") << QStringLiteral("\u00c4rger") << QStringLiteral("member@example.com")
                                      << QStringLiteral("\u00e4RGER") << QStringLiteral("MEMBER@example.com") << 1;
        QTest::newRow("both") << QStringLiteral("Caf\u00e9") << QStringLiteral("\u00e9lise@caf\u00e9.fr")
                              << QStringLiteral("CAF\u00c9") << QStringLiteral("\u00c9LISE@CAF\u00c9.FR") << 1;
        // ü and ö are different letters rather than case variants, so two rows result.
        QTest::newRow("another letter is another address")
            << QStringLiteral("Sales") << QStringLiteral("j\u00fcrgen@example.com") << QStringLiteral("Sales")
            << QStringLiteral("j\u00f6rgen@example.com") << 2;
    }

    void caseVariantsOutsideAsciiCountInTheSameRow()
    {
        QFETCH(QString, firstAccount);
        QFETCH(QString, firstEmail);
        QFETCH(QString, secondAccount);
        QFETCH(QString, secondEmail);
        QFETCH(int, rows);
        AccountDatabase account;
        ScriptedMessageSeam seam;
        QVERIFY(StoreAddressInDatabase(account.context(), firstAccount, firstEmail));
        QVERIFY(StoreAddressInDatabase(account.context(), secondAccount, secondEmail));
        const auto stored = account.rows();
        QCOMPARE(stored.size(), rows);
        // Only a merged row is inspected further. Its Rate is 2 and it carries the second call's
        // account name and local part.
        if (rows == 1) {
            QCOMPARE(stored[0].rate, 2);
            // The local part as it came the last time, the domain in lower case.
            QCOMPARE(stored[0].email.section(QLatin1Char('@'), 0, 0), secondEmail.section(QLatin1Char('@'), 0, 0));
            QCOMPARE(stored[0].email.section(QLatin1Char('@'), 1), secondEmail.section(QLatin1Char('@'), 1).toLower());
            QCOMPARE(stored[0].accountName, secondAccount);
        }
        QVERIFY(seam.shown.isEmpty());
    }

    // A rate at the most its field holds stays there: the bounce counts as stored, so its
    // message can go, and the caller is told instead of a runtime error.
    void rateAtItsLimitStaysAndCountsAsStored()
    {
        AccountDatabase account;
        ScriptedMessageSeam seam;
        QVERIFY(StoreAddressInDatabase(account.context(), QStringLiteral("Sales"),
                                       QStringLiteral("member@example.com")));
        // 32767 is the largest signed 16-bit value. The status lines of the first store are
        // cleared so that only the second store's lines are checked.
        executeStatement(account.db(), QStringLiteral("Update tblAddresses Set Rate = 32767"));
        account.statusLines.clear();
        QStringList atLimit;
        StoreContext ctx = account.context();
        ctx.rateAtLimit = [&](const QString &email) { atLimit << email; };

        QVERIFY(StoreAddressInDatabase(ctx, QStringLiteral("Sales"), QStringLiteral("MEMBER@example.com,")));
        const auto rows = account.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].rate, 32767);
        QCOMPARE(rows[0].email, QStringLiteral("member@example.com"));
        QCOMPARE(atLimit, QStringList{QStringLiteral("MEMBER@example.com")});
        QVERIFY(account.statusLines.isEmpty());
        QVERIFY(seam.shown.isEmpty());
    }

    // A default QSqlDatabase() is not open. The store returns false and raises no status line, and
    // exactly one box is shown. Its text starts "Runtime Error # " and ends with "\rError in
    // StoreAddressInDatabase", with two blanks after "in", followed directly by the address as
    // passed, quotes included.
    void closedDatabaseFails()
    {
        ScriptedMessageSeam seam;
        QList<QString> lines;
        const StoreContext ctx{QSqlDatabase(), [&](const QString &m, const QString &, qint32) { lines << m; }};
        QVERIFY(!StoreAddressInDatabase(ctx, QStringLiteral("Sales"), QStringLiteral("\"member\"@example.com")));
        QVERIFY(lines.isEmpty());
        QCOMPARE(seam.shown.size(), 1);
        QVERIFY(seam.shown[0].text.startsWith(QStringLiteral("Runtime Error # ")));
        QVERIFY(seam.shown[0].text.endsWith(QStringLiteral("\rError in  StoreAddressInDatabase\"member\"@example.com")));
    }

    // Every character a mailbox may hold is stored as written; only what surrounds an address
    // goes.
    void cleaning_data()
    {
        // found is what a classifier hands over; email and domain are what the single row must
        // then hold.
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("domain");
        QTest::newRow("trailing comma") << "member@example.com," << "member@example.com" << ".com";
        QTest::newRow("sub-address") << "john+news@example.org" << "john+news@example.org" << ".org";
        QTest::newRow("apostrophe") << "o'brien@example.ie" << "o'brien@example.ie" << ".ie";
        QTest::newRow("every special character of a dot-atom")
            << "a!#$%&'*+-/=?^_`{|}~z@example.org" << "a!#$%&'*+-/=?^_`{|}~z@example.org" << ".org";
        // The domain comes from the first dot of the whole address, and here that dot is inside
        // the quotes, giving "..doe\"@example.org".
        QTest::newRow("quoted local part keeps its quotes")
            << "<\"john..doe\"@example.org>" << "\"john..doe\"@example.org" << "..doe\"@example.org";
        QTest::newRow("quoted local part with a blank")
            << "\"john doe\"@example.org. (J. Doe)" << "\"john doe\"@example.org" << ".org";
        QTest::newRow("non-ASCII") << QString::fromUtf8("j\u00fcrgen@b\u00fccher.de") << QString::fromUtf8("j\u00fcrgen@b\u00fccher.de") << ".de";
        QTest::newRow("mixed case: the local part kept, the domain lowered")
            << "John.Smith@Example.COM" << "John.Smith@example.com" << ".Smith@example.com";
        QTest::newRow("angle brackets and mailto") << "<mailto:jo@example.org>" << "jo@example.org" << ".org";
        QTest::newRow("address type") << "rfc822; jo@example.org" << "jo@example.org" << ".org";
        QTest::newRow("display name") << "\"Jo Smith\" <jo@example.org>" << "jo@example.org" << ".org";
        QTest::newRow("single quotes and a full stop") << "'jo@example.org'." << "jo@example.org" << ".org";
        QTest::newRow("parentheses") << "(jo@example.org)" << "jo@example.org" << ".org";
        QTest::newRow("a comment after it") << "jo@example.org (Jo Smith)" << "jo@example.org" << ".org";
        QTest::newRow("control codes around it")
            << QString::fromLatin1("\x01\t jo@x.com\x1f\r\n") << "jo@x.com" << ".com";
        // The CRLF together with the following blank of a folded line is removed, which joins
        // "exam" and "ple.org".
        QTest::newRow("a folded line inside") << "jo@exam\r\n ple.org" << "jo@example.org" << ".org";
        // Kept, the NUL would end the stored text: "jo".
        QTest::newRow("NUL inside") << QString::fromLatin1("jo\0hn@example.org", 17) << "john@example.org" << ".org";
        QTest::newRow("hyphen, dot and @ stay")
            << "first.last-x@sub.example.com" << "first.last-x@sub.example.com" << ".last-x@sub.example.com";
        QTest::newRow("final dots") << "member@example.com.." << "member@example.com" << ".com";
        // 88 + 12 ("@example.com") = 100 characters, and 20 more make 120. The stored form is the
        // first 100 characters. In the second case, 87 + 13 ("@example.com.") = 100, so the cut
        // ends on a dot, and that dot is removed afterwards, leaving 99 characters.
        const QString a88(88, QLatin1Char('a')), a87(87, QLatin1Char('a'));
        const QString cutAfterCom = a88 + "@example.com" + ".abcdefghijklmnopqrs";
        const QString cutAfterDot = a87 + "@example.com." + "uk.abcdefghijklmnopq";
        QVERIFY(cutAfterCom.size() == 120 && cutAfterDot.size() == 120);
        QTest::newRow("120 characters") << cutAfterCom << a88 + "@example.com" << ".com";
        QTest::newRow("120 characters, final dot after the cut")
            << cutAfterDot << a87 + "@example.com" << ".com";
    }
    // One store of each found text gives one row and one status line that name the cleaned
    // address.
    void cleaning()
    {
        QFETCH(QString, found);
        QFETCH(QString, email);
        QFETCH(QString, domain);
        AccountDatabase account;
        ScriptedMessageSeam seam;
        QVERIFY(StoreAddressInDatabase(account.context(), QStringLiteral("Sales"), found));
        const auto rows = account.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].email, email);
        QCOMPARE(rows[0].domain, domain);
        QCOMPARE(account.statusLines.size(), 1);
        QCOMPARE(account.statusLines[0].message, QStringLiteral("Saving Email: ") + email);
        QVERIFY(seam.shown.isEmpty());
    }

    void domain_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("domain");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("no @") << "member.example.com" << ".";
        QTest::newRow("no dot") << "member@localhost" << ".";
        QTest::newRow("host and top-level name") << "member@example.com" << ".com";
        QTest::newRow("sub-domains") << "member@mail.example.co.uk" << ".example.co.uk";
        QTest::newRow("dot in the local part") << "first.last@example.com" << ".last@example.com";
    }
    // This calls GetDomainFromEmail directly, with no database or seam involved.
    void domain()
    {
        QFETCH(QString, email);
        QFETCH(QString, domain);
        QCOMPARE(GetDomainFromEmail(email), domain);
    }
};

// Runs the test object with a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(TestAddressStore)
#include "tst_addressstore.moc"
