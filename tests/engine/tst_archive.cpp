// Every message a scan processes is kept in the account's archive with what the scan made of
// it, stored before the message is marked for deletion; the archive's queries for the screens.

#include "data/AccountDatabaseAccess.h"
#include "data/ArchiveStore.h"
#include "data/CDBConnection.h"
#include "data/InstallSettings.h"
#include "data/VandrelError.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/DovecotServer.h"

#include <QtTest>

using TestMail::deliveryReport;
using TestMail::reply;
using TestMail::withoutAddress;

namespace {

QString stamp(const QDateTime &when)
{
    // Year-first, zero-padded text, so comparing Received values as strings orders these rows by
    // time.
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// An archive row as an earlier scan would have left it, `daysAgo` old, claiming `storedBytes`.
void addOldRow(EngineAccount &account, const QString &serverId, int daysAgo, qint64 storedBytes)
{
    // StoredBytes is set independently of the tiny compressed placeholder, so retention sees the
    // claimed size and a few rows can fill megabytes; the ServerId doubles as a readable label for
    // the tests.
    executeStatement(account.accountDb(),
                     QStringLiteral("Insert into tblArchive (Received, ServerId, Outcome, StoredBytes, Message) "
                                    "Values (?, ?, 'bounce', ?, ?)"),
                     {stamp(QDateTime::currentDateTime().addDays(-daysAgo)), serverId, storedBytes,
                      ArchiveStore::compress("old")});
}

QStringList archivedServerIds(EngineAccount &account)
{
    QStringList ids;
    // Oldest first, with Id breaking ties, so the row of the scan that just ran comes last.
    const Snapshot rows =
        selectSnapshot(account.accountDb(), QStringLiteral("Select ServerId from tblArchive Order by Received, Id"));
    for (int r = 0; r < rows.rowCount(); ++r)
        ids << rows.value(r, 0).toString();
    return ids;
}

Snapshot archiveRows(EngineAccount &account)
{
    // Column positions are used by index: 0 Outcome, 1 BounceClass, 2 Status, 3 ServerId, 4 Size,
    // 5 Truncated, 6 Id; rows follow insertion order.
    return selectSnapshot(account.accountDb(),
                          QStringLiteral("Select Outcome, BounceClass, Status, ServerId, Size, Truncated, Id "
                                         "from tblArchive Order by Id"));
}

void setRetention(EngineAccount &account, int days, int megabytes)
{
    QSqlDatabase settings =
        openFileDataSource(account.settingsDsn, QStringLiteral("admin"), InstallSettings::databasePassword());
    // Has no where clause, so every settings row gets the limits; a 0 means no limit, as the
    // retention row with both values at zero shows.
    executeStatement(settings, QStringLiteral("Update tblSettings Set ArchiveDays = ?, ArchiveMegabytes = ?"),
                     {days, megabytes});
    closeDatabase(settings);
}

// A delivery report for `recipient` whose readable text is padded to more than `bytes`.
QByteArray largeReport(const QString &recipient, int bytes)
{
    QByteArray report = deliveryReport(recipient, 9);
    QByteArray padding;
    // Appends numbered lines until the padding reaches at least `bytes`.
    for (int line = 0; padding.size() < bytes; ++line)
        padding += "Transcript line " + QByteArray::number(line) + " of the session with the remote host\r\n";
    // The padding sits before the delivery-status part and ends with a marker, so a truncated copy
    // can be checked for dropping the filler while keeping the part after it.
    report.replace("Your message could not be delivered.\r\n",
                   "Your message could not be delivered.\r\n" + padding + "END OF TRANSCRIPT\r\n");
    return report;
}

} // namespace

// Each slot builds its own account in a fresh program folder, so archive rows never carry over
// between tests.
class TestArchive : public QObject
{
    Q_OBJECT

private slots:
    // Re-reads the installation settings after each test, so values a test wrote into its own
    // folder do not stay in effect for the next one.
    void cleanup() { InstallSettings::reload(); }

    // A bounce, a reply and a message nothing recognises: each is archived with its outcome,
    // the server's id and its text, the bounce with its class and address.
    void scanArchivesEveryMessage()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QByteArray bounce = deliveryReport(QStringLiteral("ann@example.org"), 1);
        // Serials 1 to 3 give each message its own Message-ID or subject.
        for (const QByteArray &message : {bounce, reply(2), withoutAddress(3)})
            QVERIFY(server.addMessage(message));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        // Precise mode is needed for the reply and the unrecognised message to be told apart.
        account.folder.setInstallSetting(QStringLiteral("Recognition/Mode"), QStringLiteral("precise"));
        InstallSettings::reload();
        CInterface engine;

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        // All three messages leave the server, not only the bounce.
        QCOMPARE(server.messageCount(), 0);
        QVERIFY(account.seam.shown.isEmpty());
        const Snapshot rows = archiveRows(account);
        QCOMPARE(rows.rowCount(), 3);
        // The expected outcomes follow the order in which the messages were added, because
        // archiveRows orders by Id.
        const QStringList outcomes{ArchiveOutcome::Bounce, ArchiveOutcome::Reply, ArchiveOutcome::Unrecognised};
        QSet<QString> ids;
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(rows.value(r, 0).toString(), outcomes[r]);
            // The server id is stored with a "uidl:" prefix; the set below proves the three ids
            // differ.
            QVERIFY2(rows.value(r, 3).toString().startsWith(QLatin1String("uidl:")), qPrintable(rows.value(r, 3).toString()));
            ids << rows.value(r, 3).toString();
            // Each test message is over 100 bytes and none reaches the cap, so Size is the real
            // size and Truncated is 0.
            QVERIFY(rows.value(r, 4).toLongLong() > 100);
            QCOMPARE(rows.value(r, 5).toInt(), 0);
        }
        QCOMPARE(ids.size(), 3);
        QCOMPARE(rows.value(0, 1).toString(), QStringLiteral("hard"));
        QCOMPARE(rows.value(0, 2).toString(), QStringLiteral("5.1.1"));
        // Only the bounce carries a class; the reply's column stays empty.
        QVERIFY(rows.value(1, 1).toString().isEmpty());

        // The lookup passes the address in another letter case and still finds it.
        const QVector<ArchivedBounce> bounces = ArchiveStore::bouncesOf(account.accountDb(), QStringLiteral("ANN@example.org"));
        QCOMPARE(bounces.size(), 1);
        QCOMPARE(bounces[0].bounceClass, QStringLiteral("hard"));
        QCOMPARE(bounces[0].status, QStringLiteral("5.1.1"));
        // The bounce's message id is the archive row's Id, which is what messageText takes.
        QCOMPARE(bounces[0].messageId, rows.value(0, 6).toLongLong());
        const QByteArray text = ArchiveStore::messageText(account.accountDb(), bounces[0].messageId);
        QVERIFY(text.contains("Final-Recipient: rfc822; ann@example.org\r\n"));
        QVERIFY(text.contains("Subject: Undelivered Mail Returned to Sender\r\n"));
        // Size equals the length of the text read back, so an untruncated message is stored whole.
        QCOMPARE(rows.value(0, 4).toLongLong(), qint64(text.size()));
        // With the default argument the query finds just the one message that nothing recognised.
        QCOMPARE(ArchiveStore::messagesWithOutcome(account.accountDb()).size(), 1);
    }

    // Retention at the end of a scan: what is older than its days goes, then the oldest until
    // the stored text fits its megabytes; the message of this scan stays.
    void retentionPrunesOldestFirst_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("megabytes");
        QTest::addColumn<QStringList>("kept");
        // The labels double as ServerIds and run from oldest to newest.
        const QStringList all{QStringLiteral("30 days"), QStringLiteral("11 days"), QStringLiteral("9 days"),
                              QStringLiteral("2 days")};
        // By age: rows older than 10 days go, which drops the 30-day and 11-day rows.
        QTest::newRow("by age") << 10 << 500 << all.mid(2);
        // By size, newest first: the scan's message plus 300 kB, 200 kB and 300 kB is about
        // 819,900 bytes, under 1 MB (1,048,576); adding the 30-day row's 300 kB passes it, so only
        // that row goes.
        QTest::newRow("by size") << 0 << 1 << all.mid(1);
        // Zero for both limits keeps everything.
        QTest::newRow("neither") << 0 << 0 << all;
        // Age drops the 30-day and 11-day rows first; the 2-day row, raised to 900 kB below, plus
        // the 9-day row's 200 kB comes to 1,126,400 bytes, over 1 MB, so the 9-day row goes too.
        QTest::newRow("age and size") << 10 << 1 << all.mid(3);
    }
    void retentionPrunesOldestFirst()
    {
        QFETCH(int, days);
        QFETCH(int, megabytes);
        QFETCH(QStringList, kept);
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("new@example.org")}), qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        setRetention(account, days, megabytes);
        // Each claims 300 kB: two of them and the new message fit in 1 MB, three do not.
        const qint64 claimed = 300 * 1024;
        addOldRow(account, QStringLiteral("30 days"), 30, claimed);
        addOldRow(account, QStringLiteral("11 days"), 11, claimed);
        // Two thirds of 300 kB is 204,800 bytes, so in the by-size case the three newest old rows
        // still fit in 1 MB together with the new message.
        addOldRow(account, QStringLiteral("9 days"), 9, claimed * 2 / 3);
        addOldRow(account, QStringLiteral("2 days"), 2, claimed);
        if (megabytes == 1 && days == 10)   // the size limit then takes the 9-day row too
            executeStatement(account.accountDb(), QStringLiteral("Update tblArchive Set StoredBytes = ? where ServerId = '2 days'"),
                             {qint64(900 * 1024)});
        CInterface engine;

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QStringList ids = archivedServerIds(account);
        // One more than kept, because the scan's own message stays in every case and, being
        // newest, is listed last.
        QCOMPARE(ids.size(), kept.size() + 1);
        QVERIFY(ids.takeLast().startsWith(QLatin1String("uidl:")));
        QCOMPARE(ids, kept);
    }

    // A message over the cap keeps its headers and recognised parts, marked truncated; its
    // address counts and it leaves the server.
    void messageOverTheCapIsTruncated()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The report is padded past 20000 bytes, five times the 4000-byte cap set below.
        QVERIFY(server.addMessage(largeReport(QStringLiteral("big@example.org"), 20000)));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        // Caps the stored text at 4000 bytes; the reload lets the engine see the new value.
        account.folder.setInstallSetting(QStringLiteral("Archive/MaxMessageBytes"), QStringLiteral("4000"));
        InstallSettings::reload();
        CInterface engine;

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QCOMPARE(server.messageCount(), 0);
        // Truncation does not stop the address from being counted.
        QCOMPARE(account.addresses().value(0, 0).toString(), QStringLiteral("big@example.org"));
        const Snapshot rows = archiveRows(account);
        QCOMPARE(rows.rowCount(), 1);
        // Truncated is 1, while Size still records the full original length.
        QCOMPARE(rows.value(0, 5).toInt(), 1);
        QVERIFY(rows.value(0, 4).toLongLong() > 20000);
        const QByteArray text = ArchiveStore::messageText(account.accountDb(), rows.value(0, 6).toLongLong());
        // The stored text fits the cap yet keeps the headers and the status part that came after
        // the padding, while the end marker is gone, so truncation drops the filler rather than
        // cutting off the tail.
        QVERIFY(text.size() <= 4000);
        QVERIFY(text.contains("Subject: Undelivered Mail Returned to Sender\r\n"));
        QVERIFY(text.contains("Final-Recipient: rfc822; big@example.org"));
        QVERIFY(!text.contains("END OF TRANSCRIPT"));
    }

    // The archive refuses a row (as a full disk would): the message stays on the server with
    // nothing counted, and the next run archives and counts it once.
    void failedArchiveLeavesTheMessageOnTheServer()
    {
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org")}),
                 qPrintable(server.errorString()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        // The trigger aborts any insert once the archive holds one row, so the first report is
        // archived and the second fails with the error a full disk gives.
        executeStatement(account.accountDb(),
                         QStringLiteral("Create Trigger refuseArchive Before Insert On tblArchive "
                                        "When (Select Count(*) from tblArchive) = 1 "
                                        "Begin Select Raise(Abort, 'database or disk is full'); End"));
        CInterface engine;

        // The run still ends Ok: a failed archive is logged and shown, not fatal.
        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        // The refused message stays on the server and its address is not counted.
        QCOMPARE(server.messageCount(), 1);
        QVERIFY(server.messages().constFirst().contains("bob@example.org"));
        QCOMPARE(account.addresses().rowCount(), 1);
        QCOMPARE(account.addresses().value(0, 0).toString(), QStringLiteral("ann@example.org"));
        QVERIFY(account.logMessages().contains(QStringLiteral("Could not archive Mail No:2, left on the server")));
        QCOMPARE(account.seam.shown.size(), 1);
        // The error shown names the archiving step at its end.
        QVERIFY(account.seam.shown[0].text.endsWith(QStringLiteral("\rError in  ArchiveMessage")));

        // With the trigger gone the same engine object runs again; clearing the seam lets the last
        // check see only this run's errors.
        executeStatement(account.accountDb(), QStringLiteral("Drop Trigger refuseArchive"));
        account.seam.clear();
        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QCOMPARE(server.messageCount(), 0);
        QCOMPARE(account.addresses().rowCount(), 2);
        // Rows are ordered by Email, so row 1 is bob; a rate of 1 shows the failed run did not
        // count him.
        QCOMPARE(account.addresses().value(1, 1).toInt(), 1);
        QCOMPARE(ArchiveStore::bouncesOf(account.accountDb(), QStringLiteral("bob@example.org")).size(), 1);
        QVERIFY(account.seam.shown.isEmpty());
    }

    void disabledArchiveStoresNothing()
    {
        DovecotServer server;
        QVERIFY2(startWithReports(server, {QStringLiteral("ann@example.org")}), qPrintable(server.errorString()));
        QVERIFY(server.addMessage(reply(2)));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        // Archiving is switched off for the installation; the scan otherwise runs as usual.
        account.folder.setInstallSetting(QStringLiteral("Archive/Enabled"), QStringLiteral("false"));
        InstallSettings::reload();
        CInterface engine;

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QCOMPARE(server.messageCount(), 0);
        // The report's address is counted and both messages leave the server, yet the archive
        // stays empty; the reply adds no address.
        QCOMPARE(account.addresses().rowCount(), 1);
        QCOMPARE(ArchiveStore::totals(account.accountDb()).messages, 0);
    }

    // An archive made before pruning had its own index gets it at the next open, and pruning
    // then reads the index alone, not the archived messages.
    void olderArchiveGetsThePruningIndex()
    {
        EngineAccount account(QStringLiteral("127.0.0.1"), 110, QStringLiteral("u"), QStringLiteral("p"));
        QSqlDatabase db = account.accountDb();
        // The first upgrade builds the current schema; the index is then swapped for the older one
        // on Received alone, to imitate an archive made earlier.
        AccountDatabaseAccess::upgrade(db);
        executeStatement(db, QStringLiteral("Drop Index idxArchiveReceivedSize"));
        executeStatement(db, QStringLiteral("Create Index idxArchiveReceived On tblArchive (Received)"));
        const auto indexes = [&db] {
            QStringList names;
            const Snapshot rows = selectSnapshot(
                db, QStringLiteral("Select name from sqlite_master where type = 'index' and tbl_name = 'tblArchive' "
                                   "and name like 'idxArchiveReceived%' Order by name"));
            for (int r = 0; r < rows.rowCount(); ++r)
                names << rows.value(r, 0).toString();
            return names;
        };
        // Before the second upgrade only the older index is there.
        QCOMPARE(indexes(), QStringList{QStringLiteral("idxArchiveReceived")});

        // Upgrading again replaces it with the index that also holds the stored sizes.
        AccountDatabaseAccess::upgrade(db);
        QCOMPARE(indexes(), QStringList{QStringLiteral("idxArchiveReceivedSize")});
        // These are the pruning queries: the total stored size and the newest-first running sum;
        // the "Received >= ..." condition gives the planner a range on Received.
        for (const QString &query : {QStringLiteral("Select Coalesce(Sum(StoredBytes), 0) from tblArchive where Received >= '0000'"),
                                     QStringLiteral("Select Id from (Select Id, Sum(StoredBytes) Over (Order by Received Desc, "
                                                    "Id Desc) as Running from tblArchive where Received >= '0000') where Running > 1")}) {
            const Snapshot plan = selectSnapshot(db, QStringLiteral("Explain Query Plan ") + query);
            QStringList steps;
            for (int r = 0; r < plan.rowCount(); ++r)
                steps << plan.value(r, plan.columnCount() - 1).toString();
            // A covering index means SQLite answers from the index alone, without reading table
            // rows and their message blobs.
            QVERIFY2(steps.join(QLatin1Char('\n')).contains(QLatin1String("COVERING INDEX idxArchiveReceivedSize")),
                     qPrintable(steps.join(QLatin1Char('\n'))));
        }
    }

    // The queries of the evidence and trend views, on a prepared archive.
    void queriesOfAPreparedArchive()
    {
        EngineAccount account(QStringLiteral("127.0.0.1"), 110, QStringLiteral("u"), QStringLiteral("p"));
        QSqlDatabase db = account.accountDb();
        const auto entry = [](const QString &when, const QString &outcome,
                              const QVector<ArchivedAddress> &addresses) {
            ArchiveEntry e;
            // Times are given to the minute and the text embeds them, so each message's text tells
            // which entry it is.
            e.received = QDateTime::fromString(when, QStringLiteral("yyyy-MM-dd HH:mm"));
            e.outcome = outcome;
            e.addresses = addresses;
            e.text = "Subject: " + when.toLatin1() + "\r\n\r\nbody\r\n";
            e.size = e.text.size();
            return e;
        };
        const ArchivedAddress annHard{QStringLiteral("ann@one.example"), QStringLiteral("hard"), QStringLiteral("5.1.1"),
                                      QStringLiteral("user unknown")};
        const ArchivedAddress annSoft{QStringLiteral("ann@one.example"), QStringLiteral("soft"), QStringLiteral("4.2.2"),
                                      QStringLiteral("mailbox full")};
        const ArchivedAddress bobHard{QStringLiteral("bob@two.example"), QStringLiteral("hard"), QStringLiteral("5.1.1"), {}};
        // This domain differs from bob's only in letter case.
        const ArchivedAddress catHard{QStringLiteral("cat@Two.example"), QStringLiteral("hard"), QStringLiteral("5.1.2"), {}};
        // Monday 2026-03-02 to Sunday 2026-03-08, then Monday 2026-03-09.
        const qint64 first = ArchiveStore::add(db, entry(QStringLiteral("2026-03-02 09:00"), ArchiveOutcome::Bounce, {annSoft}));
        ArchiveStore::add(db, entry(QStringLiteral("2026-03-02 10:00"), ArchiveOutcome::Bounce, {bobHard, catHard}));
        const qint64 third = ArchiveStore::add(db, entry(QStringLiteral("2026-03-08 23:00"), ArchiveOutcome::Bounce, {annHard}));
        const qint64 unrecognised = ArchiveStore::add(db, entry(QStringLiteral("2026-03-09 08:00"), ArchiveOutcome::Unrecognised, {}));
        ArchiveStore::add(db, entry(QStringLiteral("2026-03-09 09:00"), ArchiveOutcome::Bounce, {bobHard}));

        // A mixed-case lookup finds both of Ann's bounces, newest first: the hard one from the
        // Sunday, then the soft one from the first Monday.
        const QVector<ArchivedBounce> ann = ArchiveStore::bouncesOf(db, QStringLiteral("Ann@One.example"));
        QCOMPARE(ann.size(), 2);
        QCOMPARE(ann[0].messageId, third);
        QCOMPARE(ann[0].bounceClass, QStringLiteral("hard"));
        QCOMPARE(ann[0].diagnostic, QStringLiteral("user unknown"));
        QCOMPARE(ann[1].messageId, first);
        QCOMPARE(ann[1].received, QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
        // The text comes back exactly as it was added.
        QCOMPARE(ArchiveStore::messageText(db, first), QByteArray("Subject: 2026-03-02 09:00\r\n\r\nbody\r\n"));

        // Only the unrecognised message is listed; the bounces are not.
        const QVector<ArchivedMessage> notUnderstood = ArchiveStore::messagesWithOutcome(db);
        QCOMPARE(notUnderstood.size(), 1);
        QCOMPARE(notUnderstood[0].messageId, unrecognised);

        const auto periods = [&](ArchiveStore::Period period, const QDate &from, const QDate &to) {
            QStringList lines;
            for (const ArchivePeriodCount &c : ArchiveStore::bouncesPerPeriod(db, period, from, to))
                lines << c.start.toString(Qt::ISODate) + QLatin1Char(' ') + c.bounceClass + QLatin1Char(' ')
                        + QString::number(c.count);
            return lines;
        };
        // Per day, the two-address message counts twice as hard; the range includes the whole last
        // day, 23:00 on the Sunday as well, and leaves out the next Monday's messages.
        QCOMPARE(periods(ArchiveStore::Period::Day, QDate(2026, 3, 2), QDate(2026, 3, 8)),
                 (QStringList{QStringLiteral("2026-03-02 hard 2"), QStringLiteral("2026-03-02 soft 1"),
                              QStringLiteral("2026-03-08 hard 1")}));
        // Weeks are labelled by their Monday even though the range starts the day before: the
        // first week has three hard bounces (bob, cat, Ann) and one soft, the next week bob's
        // single hard one; the unrecognised message counts in neither.
        QCOMPARE(periods(ArchiveStore::Period::Week, QDate(2026, 3, 1), QDate(2026, 3, 31)),
                 (QStringList{QStringLiteral("2026-03-02 hard 3"), QStringLiteral("2026-03-02 soft 1"),
                              QStringLiteral("2026-03-09 hard 1")}));

        QStringList domains;
        for (const ArchiveDomainCount &d : ArchiveStore::topHardBounceDomains(db, QDate(2026, 3, 1), QDate(2026, 3, 31)))
            domains << d.domain + QLatin1Char(' ') + QString::number(d.count);
        // Domains are folded to lower case, so bob's two and cat's one make three; Ann's soft
        // bounce is not counted, which leaves her domain at one.
        QCOMPARE(domains, (QStringList{QStringLiteral("two.example 3"), QStringLiteral("one.example 1")}));
    }

    // Every address of a message is stored once with the message's id, however many statements
    // its addresses take; a repeated address keeps its first row.
    void everyAddressOfAMessage_data()
    {
        QTest::addColumn<int>("distinct");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("one statement full") << 4;
        QTest::newRow("one over") << 5;
        QTest::newRow("three statements") << 9;
    }
    void everyAddressOfAMessage()
    {
        QFETCH(int, distinct);
        EngineAccount account(QStringLiteral("127.0.0.1"), 110, QStringLiteral("u"), QStringLiteral("p"));
        QSqlDatabase db = account.accountDb();
        ArchiveEntry entry;
        entry.text = "report";
        // Distinct addresses r0, r1, …, each hard with its own status.
        for (int i = 0; i < distinct; ++i)
            entry.addresses.push_back({QStringLiteral("r%1@example.org").arg(i), QStringLiteral("hard"),
                                       QStringLiteral("5.1.%1").arg(i), {}});
        // Adds a soft duplicate of r0 in another letter case; it must be dropped and the first row
        // kept.
        if (distinct > 0)
            entry.addresses.push_back({QStringLiteral("R0@example.org"), QStringLiteral("soft"), {}, {}});
        // The same entry is added twice, so each address ends up with two bounces and the second
        // id is the one checked.
        const qint64 before = ArchiveStore::add(db, entry);
        const qint64 id = ArchiveStore::add(db, entry);

        QVERIFY(id > before);
        // Exactly `distinct` rows for the second message, because the duplicate counts as r0.
        QCOMPARE(selectSnapshot(db, QStringLiteral("Select Count(*) from tblArchiveAddresses where ArchiveId = ?"), {id})
                     .value(0, 0)
                     .toInt(),
                 distinct);
        for (int i = 0; i < distinct; ++i) {
            const QVector<ArchivedBounce> bounces = ArchiveStore::bouncesOf(db, QStringLiteral("r%1@example.org").arg(i));
            // Newest first: the second message comes first, and r0 is still hard rather than the
            // duplicate's soft.
            QCOMPARE(bounces.size(), 2);
            QCOMPARE(bounces[0].messageId, id);
            QCOMPARE(bounces[0].bounceClass, QStringLiteral("hard"));
            QCOMPARE(bounces[0].status, QStringLiteral("5.1.%1").arg(i));
        }
    }

    // A row whose text is damaged or gone says so; the others still read.
    void damagedOrMissingRowSaysSo_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("error");
        // Bytes that were never compressed.
        QTest::newRow("not compressed") << QByteArray("plain text") << false << "is damaged and cannot be read";
        // The first 8 bytes of a valid compressed text.
        QTest::newRow("cut short") << ArchiveStore::compress(QByteArray(5000, 'x')).left(8) << false
                                   << "is damaged and cannot be read";
        // The row is deleted, as pruning would do.
        QTest::newRow("pruned") << QByteArray() << true << "is no longer in the archive";
    }
    void damagedOrMissingRowSaysSo()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, deleted);
        QFETCH(QString, error);
        EngineAccount account(QStringLiteral("127.0.0.1"), 110, QStringLiteral("u"), QStringLiteral("p"));
        QSqlDatabase db = account.accountDb();
        ArchiveEntry entry;
        entry.text = "intact";
        const qint64 id = ArchiveStore::add(db, entry);
        const qint64 other = ArchiveStore::add(db, entry);
        if (deleted)
            executeStatement(db, QStringLiteral("Delete from tblArchive where Id = ?"), {id});
        else
            executeStatement(db, QStringLiteral("Update tblArchive Set Message = ? where Id = ?"), {stored, id});

        try {
            // This call must throw VandrelException; returning normally fails the test.
            ArchiveStore::messageText(db, id);
            QFAIL("no error");
        } catch (const VandrelException &e) {
            // Only the key phrase of the description is checked.
            QVERIFY2(e.error().description.contains(error), qPrintable(e.error().description));
        }
        // The damage stays confined to its own row.
        QCOMPARE(ArchiveStore::messageText(db, other), QByteArray("intact"));
    }
};

// Runs the slots with a non-GUI application object.
QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
