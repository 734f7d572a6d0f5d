// Which addresses to remove: the rule on bounce histories, the history the store keeps with
// every counted bounce, and that history in a database of an earlier version.
#include "tests/recognition/AccountDatabase.h"
#include "data/AccountDatabaseAccess.h"
#include "data/Query.h"
#include "data/RemovalStore.h"
#include "engine/AddressStore.h"
#include "engine/MessageDate.h"
#include "tests/support/ScriptedMessageSeam.h"

#include <QtTest>

namespace {

// The rule's "now" in the tables: noon, 17 December 2026.
const QDateTime kNow(QDate(2026, 12, 17), QTime(12, 0));

// A history written "class@age" a bounce, the age in days before kNow ("hard@5", "soft@30",
// "soft@30.0001" a little more than 30 days).
QVector<RecordedBounce> history(const QStringList &bounces)
{
    QVector<RecordedBounce> result;
    for (const QString &bounce : bounces) {
        const QString bounceClass = bounce.section(QLatin1Char('@'), 0, 0);
        const double days = bounce.section(QLatin1Char('@'), 1).toDouble();
        RecordedBounce recorded{kNow.addMSecs(-qint64(days * 86400000.0)), bounceClass, {}, {}};
        // Only hard bounces get a status and diagnostic, so only hard reasons in the table carry
        // text such as "5.1.1 user unknown". Every other class is judged with both fields empty.
        if (bounceClass == QLatin1String("hard")) {
            recorded.status = QStringLiteral("5.1.1");
            recorded.diagnostic = QStringLiteral("smtp; 550 5.1.1 <gone@example.org>: user unknown");
        }
        result.push_back(recorded);
    }
    return result;
}

BounceDetails details(const QString &bounceClass, const QDateTime &dated)
{
    BounceDetails d;
    d.bounceClass = bounceClass;
    d.status = bounceClass == QLatin1String("hard") ? QStringLiteral("5.1.1") : QStringLiteral("4.2.2");
    d.diagnostic = bounceClass == QLatin1String("hard") ? QStringLiteral("550 5.1.1 user unknown")
                                                        : QStringLiteral("452 4.2.2 mailbox full");
    // `when` is the real clock, so the store's fallbacks for a missing or future date are checked
    // against the current time rather than kNow.
    d.when = QDateTime::currentDateTime();
    d.dated = dated;
    return d;
}

// Flattens judged addresses to "email reason" lines, so a single QCOMPARE checks which addresses
// were judged, in what order, and why.
QStringList reasons(const QVector<JudgedAddress> &judged)
{
    QStringList lines;
    for (const JudgedAddress &address : judged)
        lines << address.email + QLatin1Char(' ') + address.verdict.reason;
    return lines;
}

// Counts history rows for one address over every account name; value(0, 0) is the single Count(*)
// cell.
int bounceRows(const QSqlDatabase &db, const QString &email)
{
    return selectSnapshot(db, QStringLiteral("Select Count(*) from tblBounces where Email = ?"), {email})
        .value(0, 0)
        .toInt();
}

} // namespace

// Tests RemovalRule against in-memory histories with kNow as its clock, and tests RemovalStore,
// BouncedAddressStore and the upgrade against a test AccountDatabase.
class TestRemovalRule : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives bounces as "class@age", the policy numbers (or empty for the default), the
    // protected entries, and the expected verdict and reason text.
    void rule_data()
    {
        QTest::addColumn<QStringList>("bounces");
        QTest::addColumn<QStringList>("numbers");   // hard, complaint, soft, days; empty: defaults
        QTest::addColumn<QStringList>("protectedEntries");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("reason");
        const QString email = QStringLiteral("member@mail.example.org");
        const QStringList none;
        QTest::newRow("one hard") << QStringList{"hard@5"} << none << none << email << true
                                  << "hard: 5.1.1 user unknown, 12 Dec";
        QTest::newRow("hard last year names the year")
            << QStringList{"hard@370"} << none << none << email << true << "hard: 5.1.1 user unknown, 12 Dec 2025";
        // Once the hard threshold is met the soft bounce plays no part; the reason counts both
        // hard bounces and dates it by the newer one, 2 days before kNow = 15 Dec.
        QTest::newRow("two hard, the latest speaks")
            << QStringList{"hard@40", "soft@1", "hard@2"} << none << none << email << true
            << "2 hard: 5.1.1 user unknown, 15 Dec";
        QTest::newRow("one complaint") << QStringList{"complaint@5"} << none << none << email << true
                                       << "complaint, 12 Dec";
        QTest::newRow("four soft stay") << QStringList{"soft@1", "soft@2", "soft@3", "soft@4"} << none << none
                                        << email << false << "";
        // soft@29 is inside the default 30-day window, which brings the count to the default
        // threshold of 5.
        QTest::newRow("five soft go") << QStringList{"soft@1", "soft@2", "soft@3", "soft@4", "soft@29"} << none
                                      << none << email << true << "5 soft in 30 days";
        // Soft, policy and unknown bounces count toward the same threshold (3 + 2 + 1 = 6 here),
        // and the reason lists them per class.
        QTest::newRow("soft, policy and unknown add up")
            << QStringList{"soft@1", "policy@2", "unknown@3", "soft@4", "policy@5", "soft@6"} << none << none << email
            << true << "3 soft, 2 policy, 1 unknown in 30 days";
        // This row and the next pin the window edge: an age of exactly 30 days still counts, while
        // 30.0000116 days (about one second older) does not, leaving 4.
        QTest::newRow("a bounce exactly 30 days old counts")
            << QStringList{"soft@1", "soft@2", "soft@3", "soft@4", "soft@30"} << none << none << email << true
            << "5 soft in 30 days";
        QTest::newRow("a bounce a second older does not")
            << QStringList{"soft@1", "soft@2", "soft@3", "soft@4", "soft@30.0000116"} << none << none << email
            << false << "";
        // Six bounces lie outside the window and only soft@1 inside, so the count is 1, not 7.
        QTest::newRow("old soft bounces do not count")
            << QStringList{"soft@31", "soft@40", "soft@50", "soft@60", "soft@70", "soft@80", "soft@1"} << none
            << none << email << false << "";
        // Five soft bounces would also qualify, but the reason names the hard bounce, 6 days
        // before kNow = 11 Dec.
        QTest::newRow("hard goes before soft")
            << QStringList{"soft@1", "soft@2", "soft@3", "soft@4", "soft@5", "hard@6"} << none << none << email
            << true << "hard: 5.1.1 user unknown, 11 Dec";
        QTest::newRow("no bounce") << QStringList() << none << none << email << false << "";
        // The protected entry differs from the address only in case and still protects it.
        QTest::newRow("protected address")
            << QStringList{"hard@5"} << none << QStringList{"Member@mail.example.org"} << email << false
            << "protected";
        // An '@'-prefixed domain entry in mixed case covers mail.example.org under example.org.
        QTest::newRow("protected domain covers its subdomains")
            << QStringList{"complaint@5"} << none << QStringList{"@Example.ORG"} << email << false << "protected";
        // "ample.org" is a plain string suffix of example.org but does not protect it, and an
        // entry for another address in the same domain does not protect this one.
        QTest::newRow("protection of another domain")
            << QStringList{"hard@5"} << none << QStringList{"ample.org", "other@mail.example.org"} << email << true
            << "hard: 5.1.1 user unknown, 12 Dec";
        // Protection is reported only when the address would otherwise be removed; here one soft
        // bounce is below threshold, so the reason is empty and isProtected is false.
        QTest::newRow("protected, yet nothing to remove")
            << QStringList{"soft@1"} << none << QStringList{"example.org"} << email << false << "";
        // Numbers run hard, complaint, soft, days; a hard threshold of 0 switches hard bounces off
        // entirely.
        QTest::newRow("hard switched off")
            << QStringList{"hard@5"} << QStringList{"0", "1", "5", "30"} << none << email << false << "";
        QTest::newRow("two hard asked, one found")
            << QStringList{"hard@5"} << QStringList{"2", "1", "5", "30"} << none << email << false << "";
        // The complaint is ignored because its threshold is 0; soft@1 and policy@6 reach the soft
        // threshold of 2 inside the 7-day window.
        QTest::newRow("complaints switched off, soft in a shorter window")
            << QStringList{"complaint@1", "soft@1", "policy@6"} << QStringList{"1", "0", "2", "7"} << none << email
            << true << "1 soft, 1 policy in 7 days";
        // policy@8 falls outside the 7-day window, so only one bounce counts against the threshold
        // of 2.
        QTest::newRow("shorter window leaves older ones out")
            << QStringList{"soft@1", "policy@8"} << QStringList{"1", "0", "2", "7"} << none << email << false << "";
    }

    void rule()
    {
        QFETCH(QStringList, bounces);
        QFETCH(QStringList, numbers);
        QFETCH(QStringList, protectedEntries);
        QFETCH(QString, email);
        QFETCH(bool, remove);
        QFETCH(QString, reason);
        RemovalPolicy policy;
        // An empty numbers list keeps the default-constructed policy; otherwise the four values
        // are brace-assigned in the order hard, complaint, soft, days.
        if (!numbers.isEmpty())
            policy = {qint16(numbers[0].toInt()), qint16(numbers[1].toInt()), qint16(numbers[2].toInt()),
                      qint16(numbers[3].toInt())};
        const RemovalRule rule(policy, ProtectedAddresses(protectedEntries), kNow);
        const RemovalVerdict verdict = rule.judge(email, history(bounces));
        QCOMPARE(verdict.reason, reason);
        QCOMPARE(verdict.remove, remove);
        // The table has no column of its own for protection: isProtected must be true exactly when
        // the expected reason is "protected".
        QCOMPARE(verdict.isProtected, reason == QLatin1String("protected"));
    }

    void ruleInWords()
    {
        // With the default policy the description shows the thresholds 1, 1, 5 and 30 days.
        QCOMPARE(RemovalRule(RemovalPolicy(), {}, kNow).description(),
                 QStringLiteral("1 hard, 1 complaint or 5 soft, policy or unknown in 30 days"));
        // Parts with a threshold of 0 are left out of the description.
        QCOMPARE(RemovalRule({0, 0, 3, 7}, {}, kNow).description(), QStringLiteral("3 soft, policy or unknown in 7 days"));
        // With every threshold at 0 the description says nothing is removed, whatever the window.
        QCOMPARE(RemovalRule({0, 0, 0, 7}, {}, kNow).description(),
                 QStringLiteral("no address (every part of the rule is off)"));
    }

    // Expected normal forms: surrounding blanks are trimmed, the domain is lowercased while the
    // local part keeps its case, and a leading '@' on a domain is dropped. Text without a dot,
    // with an inner blank, or empty gives an empty entry.
    void protectedEntryForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("entry");
        QTest::newRow("address") << " Info@Example.ORG " << "Info@example.org";
        QTest::newRow("domain") << "Example.org" << "example.org";
        QTest::newRow("domain with @") << "@lists.example.org" << "lists.example.org";
        QTest::newRow("no dot") << "localhost" << "";
        QTest::newRow("blank inside") << "a b@example.org" << "";
        QTest::newRow("empty local part and domain") << "@" << "";
        QTest::newRow("empty") << "  " << "";
    }

    void protectedEntryForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, entry);
        QCOMPARE(ProtectedAddresses::entryForm(text), entry);
    }

    void messageDate_data()
    {
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QDateTime>("date");
        // Every readable row must come out as 08:30 UTC on 10 Dec 2026.
        const QDateTime utc(QDate(2026, 12, 10), QTime(8, 30), Qt::UTC);
        // 09:30 at +0100 is 08:30 UTC.
        QTest::newRow("numeric zone") << "From: a@b.example\r\nDate: Thu, 10 Dec 2026 09:30:00 +0100\r\n" << utc;
        // The value continues on a folded line beginning with a space, and the parenthesised
        // comment after the zone is ignored.
        QTest::newRow("comment and folding")
            << "Date: Thu, 10 Dec 2026\r\n 08:30:00 +0000 (UTC)\r\nSubject: x\r\n" << utc;
        // The header name matches in lower case, and GMT counts as UTC.
        QTest::newRow("GMT by name") << "date: 10 Dec 2026 08:30:00 GMT\r\n" << utc;
        QTest::newRow("no date") << "From: a@b.example\r\n" << QDateTime();
        QTest::newRow("unreadable") << "Date: yesterday\r\n" << QDateTime();
        // Only the zone forms above are read; a date with EST is treated as having no date.
        QTest::newRow("zone by another name") << "Date: 10 Dec 2026 08:30:00 EST\r\n" << QDateTime();
        // The Date line comes after the empty line that ends the headers, so it is not read.
        QTest::newRow("in the body only") << "From: a@b.example\r\n\r\nDate: 10 Dec 2026 08:30:00 +0000\r\n"
                                          << QDateTime();
    }

    void messageDate()
    {
        QFETCH(QString, headers);
        QFETCH(QDateTime, date);
        // The leading :: is needed because this slot is itself named messageDate; without it the
        // call would resolve to the member function.
        const QDateTime read = ::messageDate(headers);
        QCOMPARE(read.isValid(), date.isValid());
        // Dates are compared in UTC, since the parsed value may carry the message's own offset.
        if (date.isValid())
            QCOMPARE(read.toUTC(), date);
    }

    // Each counted bounce is kept with its message's date, in the transaction of its address;
    // a date ahead of the count, or none, takes the time it was counted.
    void everyCountedBounceIsKeptWithItsTime()
    {
        // Bounce times here are set from the real clock, because the store compares a message date
        // with the time of counting, and that time comes from the real clock.
        AccountDatabase account;
        ScriptedMessageSeam seam;
        const QString email = QStringLiteral("member@example.org");
        const QDateTime tenDaysAgo = QDateTime::currentDateTime().addDays(-10);
        StoreContext ctx = account.context();
        // A bounce with a valid past date is stored under that date.
        QVERIFY(StoreBouncedAddress(ctx, QStringLiteral("Sales"), email, details("soft", tenDaysAgo)));
        // The next bounce has no date of its own, and row 1 is expected to take this context's
        // message date, five days earlier still.
        ctx.messageDate = tenDaysAgo.addDays(-5);
        QVERIFY(StoreBouncedAddress(ctx, QStringLiteral("Sales"), email, details("soft", QDateTime())));
        // The date three days ahead of counting is expected to be replaced by the counting time
        // (row 2).
        QVERIFY(StoreBouncedAddress(ctx, QStringLiteral("Sales"), email,
                                    details("policy", QDateTime::currentDateTime().addDays(3))));
        // Beyond what its Rate can count, the bounce still counts for the rule.
        executeStatement(account.db(), QStringLiteral("Update tblAddresses Set Rate = 32767"));
        // A fresh context has no message date, so this undated hard bounce is expected to take the
        // counting time (row 3).
        QVERIFY(StoreBouncedAddress(account.context(), QStringLiteral("Sales"), email, details("hard", QDateTime())));
        // Ordering by rowid lists rows in insertion order, matching the four store calls above.
        const Snapshot rows = selectSnapshot(
            account.db(), QStringLiteral("Select AccountName, Email, Bounced, BounceClass, Status from tblBounces "
                                         "Order by rowid"));
        QCOMPARE(rows.rowCount(), 4);
        // Bounced is read back as text in whole seconds.
        const auto bounced = [&](int row) {
            return QDateTime::fromString(rows.value(row, 2).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        };
        // The stored value has no milliseconds, so they are taken off the expected date before
        // comparing.
        QCOMPARE(bounced(0), tenDaysAgo.addMSecs(-tenDaysAgo.time().msec()));
        QCOMPARE(bounced(1).date(), tenDaysAgo.addDays(-5).date());
        // A 60-second allowance covers the time between storing and checking.
        QVERIFY(qAbs(bounced(2).secsTo(QDateTime::currentDateTime())) < 60);
        QVERIFY(qAbs(bounced(3).secsTo(QDateTime::currentDateTime())) < 60);
        // The column indexes follow the select list: 0 AccountName, 3 BounceClass, 4 Status.
        QCOMPARE(rows.value(0, 0).toString(), QStringLiteral("Sales"));
        QCOMPARE(rows.value(3, 3).toString(), QStringLiteral("hard"));
        QCOMPARE(rows.value(3, 4).toString(), QStringLiteral("5.1.1"));
        // Reading a stored message again writes nothing.
        StoreContext collecting = account.context();
        // With a collect callback set, the test expects the hard bounce to add no row: the count
        // stays at 4.
        collecting.collect = [](const QString &, const BounceDetails &) {};
        QVERIFY(StoreBouncedAddress(collecting, QStringLiteral("Sales"), email, details("hard", QDateTime())));
        QCOMPARE(bounceRows(account.db(), email), 4);
        // Nothing may have been recorded in the seam's shown list during the test.
        QVERIFY(seam.shown.isEmpty());
    }

    // "Keep this address" sets its bounces aside and keeps the address; a new bounce counts
    // from nothing. A deleted address takes its bounces along.
    void keptAddressCountsAfresh()
    {
        AccountDatabase account;
        ScriptedMessageSeam seam;
        const QString kept = QStringLiteral("kept@example.org");
        const QString other = QStringLiteral("other@example.org");
        // The rule's clock is kNow, and the bounce dates are set relative to it, so the reason
        // text reads 15 Dec (2 days before).
        const QDateTime now = kNow;
        QVERIFY(StoreBouncedAddress(account.context(), QStringLiteral("Sales"), kept, details("hard", now.addDays(-2))));
        QVERIFY(StoreBouncedAddress(account.context(), QStringLiteral("Sales"), other, details("hard", now.addDays(-2))));
        const RemovalRule rule(RemovalPolicy(), {}, now);
        // Both addresses have one hard bounce within reach of the default rule, so both are
        // judged.
        QCOMPARE(RemovalStore::judge(account.db(), rule, QStringLiteral("Sales")).size(), 2);

        // The address is given in another case and is still matched: one address is kept.
        QCOMPARE(RemovalStore::keepAddresses(account.db(), QStringLiteral("Sales"), {QStringLiteral("KEPT@example.org")}), 1);
        // Without an account name judge looks at all accounts; the kept address no longer
        // qualifies.
        QCOMPARE(reasons(RemovalStore::judge(account.db(), rule)),
                 QStringList{other + QStringLiteral(" hard: 5.1.1 user unknown, 15 Dec")});
        // Keeping does not delete it: both addresses are still in the account.
        QCOMPARE(account.rows().size(), 2);

        // Four new soft bounces are one short of the default threshold of 5, so only the other
        // address is judged.
        for (int day = 1; day <= 4; ++day)
            QVERIFY(StoreBouncedAddress(account.context(), QStringLiteral("Sales"), kept, details("soft", now.addDays(-day))));
        QCOMPARE(RemovalStore::judge(account.db(), rule, QStringLiteral("Sales")).size(), 1);
        QVERIFY(StoreBouncedAddress(account.context(), QStringLiteral("Sales"), kept, details("soft", now.addDays(-5))));
        const QVector<JudgedAddress> judged = RemovalStore::judge(account.db(), rule, QStringLiteral("Sales"));
        // The test expects the kept address first, now with the fifth soft bounce.
        QCOMPARE(reasons(judged).first(), kept + QStringLiteral(" 5 soft in 30 days"));
        // selectForRemoval returns a row for each of the two addresses that qualify.
        QCOMPARE(RemovalStore::selectForRemoval(account.db(), rule).rowCount(), 2);

        BouncedAddressStore::deleteAddresses(account.db(), QStringLiteral("Sales"), {other});
        QCOMPARE(bounceRows(account.db(), other), 0);
        // The kept address has 1 hard and 5 soft bounces stored, but only 5 rows remain: the hard
        // bounce set aside on keeping is not counted.
        QCOMPARE(bounceRows(account.db(), kept), 5);
        BouncedAddressStore::deleteAllAddresses(account.db());
        QCOMPARE(bounceRows(account.db(), kept), 0);
        QVERIFY(seam.shown.isEmpty());
    }

    // A database of the version before the history: the migration gives each address the
    // bounces its archive holds, else its latest bounce, and the hard bounce or complaint its
    // counts show; an address stored without a time gets none.
    void olderDatabaseMigrated()
    {
        AccountDatabase account;
        ScriptedMessageSeam seam;
        // All inserts below go through this connection, so the upgrade sees the same rows.
        QSqlDatabase &db = account.db();
        const QDateTime now = kNow;
        // Timestamps are stored as text in seconds, like Bounced in the history table.
        const auto at = [&](int daysAgo) { return now.addDays(-daysAgo).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
        // Removing the trigger and the history table reproduces the earlier schema that the
        // upgrade must bring forward.
        for (const char *statement : {"DROP TRIGGER trgAddressesBounces", "DROP TABLE tblBounces"})
            executeStatement(db, QLatin1String(statement));
        // Inserts an address row in the earlier form, holding only counts, the latest class and
        // the latest time.
        const auto address = [&](const QString &email, int rate, const QVariant &bounceClass, const QVariant &last,
                                 int hard, int soft, int complaint) {
            insertRow(db, QStringLiteral("tblAddresses"),
                      {{QStringLiteral("AccountName"), QStringLiteral("Sales")},
                       {QStringLiteral("Email"), email},
                       {QStringLiteral("Rate"), rate},
                       {QStringLiteral("BounceClass"), bounceClass},
                       {QStringLiteral("LastStatus"), QVariant(QMetaType::fromType<QString>())},
                       {QStringLiteral("LastBounced"), last},
                       {QStringLiteral("HardCount"), hard},
                       {QStringLiteral("SoftCount"), soft},
                       {QStringLiteral("ComplaintCount"), complaint}});
        };
        // A typed null string, so that the status, class and time columns are stored as NULL
        // rather than as an empty string.
        const QVariant noText(QMetaType::fromType<QString>());
        // Archived: five soft bounces in the last days.
        address(QStringLiteral("archived@example.org"), 5, QStringLiteral("soft"), at(1), 0, 5, 0);
        // Each archive row must be inserted before its address link, because last_insert_rowid()
        // gives the id of the archive row just inserted.
        for (int day = 1; day <= 5; ++day) {
            executeStatement(db, QStringLiteral("Insert into tblArchive (Received, Outcome) Values (?, 'bounce')"),
                             {at(day)});
            executeStatement(db, QStringLiteral("Insert into tblArchiveAddresses (Email, ArchiveId, BounceClass) "
                                                "Values ('archived@example.org', last_insert_rowid(), 'soft')"));
        }
        // Older than the archive: a hard bounce long ago, then soft ones.
        address(QStringLiteral("oncehard@example.org"), 7, QStringLiteral("soft"), at(2), 1, 6, 0);
        // The complaint is 90 days old, which falls on 18 Sep.
        address(QStringLiteral("complained@example.org"), 1, QStringLiteral("complaint"), at(90), 0, 0, 1);
        // Six soft bounces are counted but only the latest becomes a row, so the address stays
        // below the threshold.
        address(QStringLiteral("sixsoft@example.org"), 6, QStringLiteral("soft"), at(3), 0, 6, 0);
        // Before the classes: no time, no class.
        address(QStringLiteral("ancient@example.org"), 20, noText, noText, 0, 0, 0);

        // Expected row counts after the upgrade: 5 from the archive, 2 from latest plus hard, 1
        // from the latest time only, and 0 without a time.
        AccountDatabaseAccess::upgrade(db);
        QCOMPARE(bounceRows(db, QStringLiteral("archived@example.org")), 5);
        QCOMPARE(bounceRows(db, QStringLiteral("oncehard@example.org")), 2);
        QCOMPARE(bounceRows(db, QStringLiteral("sixsoft@example.org")), 1);
        QCOMPARE(bounceRows(db, QStringLiteral("ancient@example.org")), 0);
        const RemovalRule rule(RemovalPolicy(), {}, now);
        // oncehard's hard bounce carries the latest time, 15 Dec, and has no status text because
        // LastStatus was NULL; sixsoft and ancient are not judged.
        QCOMPARE(reasons(RemovalStore::judge(db, rule, QStringLiteral("Sales"))),
                 (QStringList{QStringLiteral("archived@example.org 5 soft in 30 days"),
                              QStringLiteral("oncehard@example.org hard, 15 Dec"),
                              QStringLiteral("complained@example.org complaint, 18 Sep")}));
        // Upgraded once: the trigger is there and a second upgrade adds nothing.
        AccountDatabaseAccess::upgrade(db);
        QCOMPARE(bounceRows(db, QStringLiteral("archived@example.org")), 5);
        // After the second upgrade, deleting the address still removes its history rows.
        BouncedAddressStore::deleteAddresses(db, QStringLiteral("Sales"), {QStringLiteral("archived@example.org")});
        QCOMPARE(bounceRows(db, QStringLiteral("archived@example.org")), 0);
        QVERIFY(seam.shown.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRemovalRule)
#include "tst_removalrule.moc"
