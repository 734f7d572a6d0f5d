// Reading an account's archive again after the recogniser or its mode changed: the differences
// it finds against the stored addresses, written in one transaction or not at all; addresses
// the archive knows nothing of stay as they are, and a damaged message does not stop it.

#include "checking/ArchiveRecount.h"
#include "data/InstallSettings.h"
#include "data/VandrelError.h"
#include "engine/ArchivedMessageRecogniser.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/DovecotServer.h"

#include <QtTest>

namespace {

// Two recipients in a standard report: the older rules take the first with no class, the
// precise reading both, each with its class.
QByteArray twoRecipientReport()
{
    return "From: Mail Delivery Subsystem <postmaster@relay.example.net>\r\n"
           "To: bounces@example.com\r\n"
           "Subject: Returned mail: see transcript for details\r\n"
           "Message-ID: <two@relay.example.net>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/report; report-type=delivery-status; boundary=\"rr\"\r\n"
           "\r\n"
           "--rr\r\n"
           "Content-Type: text/plain\r\n"
           "\r\n"
           "Some recipients did not get your message.\r\n"
           "\r\n"
           "--rr\r\n"
           "Content-Type: message/delivery-status\r\n"
           "\r\n"
           "Reporting-MTA: dns; relay.example.net\r\n"
           "\r\n"
           "Final-Recipient: rfc822; nobody@example.org\r\n"
           "Action: failed\r\n"
           "Status: 5.1.1\r\n"
           "Diagnostic-Code: smtp; 550 5.1.1 no such mailbox\r\n"
           "\r\n"
           "Final-Recipient: rfc822; stuffed@example.org\r\n"
           "Action: failed\r\n"
           "Status: 4.2.2\r\n"
           "Diagnostic-Code: smtp; 452 4.2.2 over quota\r\n"
           "\r\n"
           "--rr--\r\n";
}

// An automatic answer the precise reading knows; to the older rules a message without address.
QByteArray holidayAnswer()
{
    return "From: Reader <reader@example.net>\r\n"
           "To: bounces@example.com\r\n"
           "Subject: Away this week\r\n"
           "Auto-Submitted: auto-replied\r\n"
           "\r\n"
           "Back on the 3rd.\r\n";
}

QStringList differencesOf(const RecountPlan &plan)
{
    QStringList lines;
    for (const RecountDifference &d : plan.differences)
        lines << QStringLiteral("%1 %2 %3>%4 %5>%6")
                     .arg(ArchiveRecount::kindName(d.kind), d.address, d.oldClass, d.newClass)
                     .arg(d.oldCount)
                     .arg(d.newCount);
    return lines;
}

// Email Rate BounceClass LastStatus of every stored address, by address.
QStringList storedRows(EngineAccount &account)
{
    const Snapshot rows = selectSnapshot(
        account.accountDb(), QStringLiteral("Select Email, Rate, BounceClass, LastStatus from tblAddresses Order by Email"));
    QStringList lines;
    for (int r = 0; r < rows.rowCount(); ++r)
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(rows.value(r, 0).toString())
                     .arg(rows.value(r, 1).toInt())
                     .arg(rows.value(r, 2).toString(), rows.value(r, 3).toString())
                     .trimmed();
    return lines;
}

// Outcome and addresses (with class) of every archived message, in order.
QStringList archiveReadings(EngineAccount &account)
{
    const Snapshot rows = selectSnapshot(
        account.accountDb(),
        QStringLiteral("Select m.Outcome, Coalesce(group_concat(a.Email || ':' || a.BounceClass, ','), '') from "
                       "tblArchive m left join (Select * from tblArchiveAddresses Order by Email) a on a.ArchiveId = m.Id "
                       "Group by m.Id Order by m.Id"));
    QStringList lines;
    for (int r = 0; r < rows.rowCount(); ++r)
        lines << (rows.value(r, 0).toString() + QLatin1Char(' ') + rows.value(r, 1).toString()).trimmed();
    return lines;
}

// An address counted before the archive began, with no archived message naming it.
void addOlderAddress(EngineAccount &account, const QString &email, int rate, const QString &bounceClass)
{
    executeStatement(account.accountDb(),
                     QStringLiteral("Insert into tblAddresses (AccountName, Email, Domain, Rate, BounceClass, "
                                    "FirstBounced, LastBounced) Values ('Acme', ?, '.org', ?, ?, "
                                    "'2020-01-01 10:00:00', '2020-02-01 10:00:00')"),
                     {email, rate, bounceClass});
}

// Scans the two fixture messages in `mode` into a fresh account's archive.
bool scanInMode(DovecotServer &server, EngineAccount &account, const QString &mode)
{
    account.folder.setInstallSetting(QStringLiteral("Recognition/Mode"), mode);
    InstallSettings::reload();
    CInterface engine;
    return runAccount(engine, account) == EngineOutcome::Ok && server.messageCount() == 0;
}

} // namespace

class TestArchiveRecount : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { InstallSettings::reload(); }

    // Scanned in one mode, read again in the other: the differences as a list, then applied.
    void recountAfterModeChange_data()
    {
        QTest::addColumn<QString>("scanMode");
        QTest::addColumn<bool>("readPrecisely");
        QTest::addColumn<bool>("stuffedOlder");   // stuffed@ bounced once before the archive began
        QTest::addColumn<QStringList>("differences");
        QTest::addColumn<QStringList>("rowsAfter");
        QTest::addColumn<QStringList>("archiveAfter");

        const QString precise = QStringLiteral("bounce nobody@example.org:hard,stuffed@example.org:soft");
        QTest::newRow("rules, read precisely")
            << "rules" << true << false
            << QStringList{"class nobody@example.org unknown>hard 1>1", "added stuffed@example.org >soft 0>1"}
            << QStringList{"nobody@example.org 1 hard 5.1.1", "old@example.org 7 hard", "stuffed@example.org 1 soft 4.2.2"}
            << QStringList{precise, "reply"};
        QTest::newRow("precise, read by the rules")
            << "precise" << false << false
            << QStringList{"class nobody@example.org hard>unknown 1>1", "removed stuffed@example.org soft> 1>0"}
            << QStringList{"nobody@example.org 1 unknown", "old@example.org 7 hard"}
            << QStringList{"bounce nobody@example.org:unknown", "unrecognised"};
        // Its bounce from before the archive stands: one fewer, not gone.
        QTest::newRow("precise, read by the rules, older address")
            << "precise" << false << true
            << QStringList{"class nobody@example.org hard>unknown 1>1", "count stuffed@example.org soft>soft 2>1"}
            << QStringList{"nobody@example.org 1 unknown", "old@example.org 7 hard", "stuffed@example.org 1 soft 4.2.2"}
            << QStringList{"bounce nobody@example.org:unknown", "unrecognised"};
        QTest::newRow("same mode") << "precise" << true << false << QStringList()
                                   << QStringList{"nobody@example.org 1 hard 5.1.1", "old@example.org 7 hard",
                                                  "stuffed@example.org 1 soft 4.2.2"}
                                   << QStringList{precise, "reply"};
    }
    void recountAfterModeChange()
    {
        QFETCH(QString, scanMode);
        QFETCH(bool, readPrecisely);
        QFETCH(bool, stuffedOlder);
        QFETCH(QStringList, differences);
        QFETCH(QStringList, rowsAfter);
        QFETCH(QStringList, archiveAfter);
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(server.addMessage(twoRecipientReport()));
        QVERIFY(server.addMessage(holidayAnswer()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        addOlderAddress(account, QStringLiteral("old@example.org"), 7, QStringLiteral("hard"));
        if (stuffedOlder)
            addOlderAddress(account, QStringLiteral("stuffed@example.org"), 1, QStringLiteral("soft"));
        QVERIFY(scanInMode(server, account, scanMode));
        const QStringList rowsBefore = storedRows(account);
        const QStringList archiveBefore = archiveReadings(account);

        ArchivedMessageRecogniser recogniser;
        ArchiveRecount recount(account.accountDb(), account.name, account.ownAddress, recogniser, readPrecisely);
        QVector<int> progress;
        const RecountPlan plan = recount.compute([&](int done, int total) {
            progress << done << total;
            return true;
        });
        QCOMPARE(progress, (QVector<int>{1, 2, 2, 2}));
        QCOMPARE(plan.messages, 2);
        QCOMPARE(plan.damaged, 0);
        QCOMPARE(differencesOf(plan), differences);
        // Nothing is written before it is applied.
        QCOMPARE(storedRows(account), rowsBefore);
        QCOMPARE(archiveReadings(account), archiveBefore);

        recount.apply(plan);
        QCOMPARE(storedRows(account), rowsAfter);
        QCOMPARE(archiveReadings(account), archiveAfter);
        // Read once more, the archive and the addresses agree.
        QCOMPARE(differencesOf(recount.compute()), QStringList());
    }

    // Earlier versions stored "john+news@example.org" as "johnnews@example.org", in the address
    // list and in the archive's reading alike; reading the archive again puts the address as
    // written in its place.
    void recountRepairsAnAddressStoredMangled()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(server.addMessage(TestMail::deliveryReport(QStringLiteral("john+news@example.org"))));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        QVERIFY(scanInMode(server, account, QStringLiteral("precise")));
        for (const char *table : {"tblAddresses", "tblArchiveAddresses"})
            executeStatement(account.accountDb(), QStringLiteral("Update %1 Set Email = 'johnnews@example.org'")
                                                      .arg(QLatin1String(table)));
        QCOMPARE(storedRows(account), QStringList{"johnnews@example.org 1 hard 5.1.1"});

        ArchivedMessageRecogniser recogniser;
        ArchiveRecount recount(account.accountDb(), account.name, account.ownAddress, recogniser, true);
        const RecountPlan plan = recount.compute();
        QCOMPARE(differencesOf(plan), (QStringList{"added john+news@example.org >hard 0>1",
                                                   "removed johnnews@example.org hard> 1>0"}));
        recount.apply(plan);
        QCOMPARE(storedRows(account), QStringList{"john+news@example.org 1 hard 5.1.1"});
        QCOMPARE(archiveReadings(account), QStringList{"bounce john+news@example.org:hard"});
    }

    // A write that fails half way (the database refuses one address) leaves every row, of the
    // addresses and of the archive, as it was.
    void failedApplyChangesNothing()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(server.addMessage(twoRecipientReport()));
        QVERIFY(server.addMessage(holidayAnswer()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        QVERIFY(scanInMode(server, account, QStringLiteral("rules")));
        executeStatement(account.accountDb(),
                         QStringLiteral("Create Trigger refuseStuffed Before Insert On tblAddresses "
                                        "When New.Email = 'stuffed@example.org' Begin "
                                        "Select Raise(Abort, 'disk full'); End"));
        const QStringList rowsBefore = storedRows(account);
        const QStringList archiveBefore = archiveReadings(account);
        ArchivedMessageRecogniser recogniser;
        ArchiveRecount recount(account.accountDb(), account.name, account.ownAddress, recogniser, true);
        const RecountPlan plan = recount.compute();
        QCOMPARE(plan.differences.size(), 2);

        QVERIFY_THROWS_EXCEPTION(VandrelException, recount.apply(plan));
        QCOMPARE(storedRows(account), rowsBefore);
        QCOMPARE(archiveReadings(account), archiveBefore);
    }

    // A message that no longer unpacks is counted as damaged and stands as the scan read it; a
    // plan made before a scan added to the archive is refused.
    void damagedMessageIsSkipped()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(server.addMessage(twoRecipientReport()));
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        QVERIFY(scanInMode(server, account, QStringLiteral("rules")));
        QSqlDatabase db = account.accountDb();
        const qint64 damaged = ArchiveStore::add(
            db, {QDateTime::currentDateTime(), QStringLiteral("uidl:broken"), 10, ArchiveOutcome::Bounce,
                 QStringLiteral("soft"), QString(), QString(),
                 {{QStringLiteral("kept@example.org"), QStringLiteral("soft"), QString(), QString()}}, "x", false});
        executeStatement(db, QStringLiteral("Update tblArchive Set Message = ? where Id = ?"),
                         {QByteArray("\x28\xb5\x2f\xfd broken"), damaged});
        executeStatement(db,
                         QStringLiteral("Insert into tblAddresses (AccountName, Email, Domain, Rate, BounceClass, "
                                        "FirstBounced) Values ('Acme', 'kept@example.org', '.org', 1, 'soft', ?)"),
                         {QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});

        ArchivedMessageRecogniser recogniser;
        ArchiveRecount recount(db, account.name, account.ownAddress, recogniser, true);
        const RecountPlan plan = recount.compute();
        QCOMPARE(plan.messages, 2);
        QCOMPARE(plan.damaged, 1);
        QCOMPARE(differencesOf(plan), (QStringList{"class nobody@example.org unknown>hard 1>1",
                                                   "added stuffed@example.org >soft 0>1"}));

        ArchiveStore::add(db, {QDateTime::currentDateTime(), QStringLiteral("uidl:later"), 10,
                               ArchiveOutcome::Unrecognised, {}, {}, {}, {}, "later", false});
        const QStringList rowsBefore = storedRows(account);
        QVERIFY_THROWS_EXCEPTION(VandrelException, recount.apply(plan));
        QCOMPARE(storedRows(account), rowsBefore);
    }
};

QTEST_GUILESS_MAIN(TestArchiveRecount)
#include "tst_archiverecount.moc"
