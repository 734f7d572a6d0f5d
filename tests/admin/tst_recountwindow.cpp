// The window of "Recognise archived messages again": an archive the older rules read, read
// again precisely; its list by control name, and Apply, Cancel and a failing write.

#include "admin/frmRecount.h"
#include "data/AccountDatabaseAccess.h"
#include "data/ArchiveStore.h"
#include "data/InstallSettings.h"
#include "data/Query.h"
#include "engine/ArchivedMessageRecogniser.h"
#include "tests/admin/AccountFiles.h"
#include "tests/admin/AdminSuite.h"
#include "tests/desktop/DesktopFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// This address is both in the notice body and in the one address row, so storedClass reads the row
// that a recount changes.
const QString kAddress = QStringLiteral("left@example.org");

// A qmail failure notice: the older rules find the address without a class, the precise
// reading a hard bounce with its status.
QByteArray qmailNotice()
{
    // The older rules stored this notice with no class or status, while the precise reading gives
    // class hard and status 5.1.1, as the expected list row shows.
    return "From: MAILER-DAEMON@mx.example.org\r\n"
           "To: bounce@example.com\r\n"
           "Subject: failure notice\r\n"
           "\r\n"
           "Hi. This is the qmail-send program at mx.example.org.\r\n"
           "I'm afraid I wasn't able to deliver your message to the following addresses.\r\n"
           "This is a permanent error; I've given up. Sorry it didn't work out.\r\n"
           "\r\n"
           "<left@example.org>:\r\n"
           "Sorry, no mailbox here by that name. (#5.1.1)\r\n";
}

QString storedClass(const QSqlDatabase &db)
{
    return selectSnapshot(db, QStringLiteral("Select BounceClass from tblAddresses where Email = ?"), {kAddress})
        .value(0, 0)
        .toString();
}

QStringList rowTexts(const QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->topLevelItem(i)->text(c);
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace

class TestRecountWindow : public AdminSuite
{
    Q_OBJECT

private slots:
    void cleanup() { InstallSettings::reload(); }

    void listsAndWritesOnApply_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<QString>("classAfter");
        QTest::addColumn<QStringList>("boxes");
        // Apply writes hard, Cancel leaves unknown with no box, and a failing write leaves unknown
        // and shows one box with the driver's error appended.
        QTest::newRow("apply") << "cmdRecountApply" << false << "hard" << QStringList();
        QTest::newRow("cancel") << "cmdRecountCancel" << false << "unknown" << QStringList();
        QTest::newRow("write fails") << "cmdRecountApply" << true << "unknown"
                                     << QStringList{"The changes could not be written, so nothing was changed: "
                                                    "[SQLite]disk full (19) QODBC: Unable to execute statement"};
    }
    void listsAndWritesOnApply()
    {
        QFETCH(QString, button);
        QFETCH(bool, writeFails);
        QFETCH(QString, classAfter);
        QFETCH(QStringList, boxes);
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("News"), QStringLiteral("bounce@example.com"));
        // Precise mode makes the window read the archive with the rules that find a hard bounce,
        // so it differs from the stored older reading.
        run.folder.setInstallSetting(QStringLiteral("Recognition/Mode"), QStringLiteral("precise"));
        InstallSettings::reload();
        OpenAccountDatabase account(1);
        AccountDatabaseAccess::upgrade(account.db);
        // The archived entry carries the older reading, class unknown and no status, together with
        // the raw notice that is read again.
        ArchiveStore::add(account.db, {QDateTime::currentDateTime(), QStringLiteral("uidl:1"), 400,
                                       ArchiveOutcome::Bounce, QStringLiteral("unknown"), QString(), QString(),
                                       {{kAddress, QStringLiteral("unknown"), QString(), QString()}}, qmailNotice(),
                                       false});
        // The stored row matches the archive's class and count 1, so the only difference the
        // window finds is the class, and the summary counts one changed class.
        executeStatement(account.db,
                         QStringLiteral("Insert into tblAddresses (AccountName, Email, Domain, Rate, BounceClass, "
                                        "FirstBounced, UnknownCount) Values ('News', ?, '.org', 1, 'unknown', ?, 1)"),
                         {kAddress, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
        // The trigger aborts every update of tblAddresses with 'disk full', so Apply's write
        // fails, and that message reaches the expected box.
        if (writeFails)
            executeStatement(account.db, QStringLiteral("Create Trigger refuse Before Update On tblAddresses Begin "
                                                        "Select Raise(Abort, 'disk full'); End"));

        ArchivedMessageRecogniser recogniser;
        // The account passed matches the fixture's account name, number and bounce address.
        frmRecount window({QStringLiteral("News"), 1, QStringLiteral("bounce@example.com")}, recogniser);
        window.show();
        QVERIFY(window.readArchive());
        const auto *list = window.findChild<QTreeWidget *>(QStringLiteral("lstRecountDifferences"));
        QVERIFY(list);
        QCOMPARE(rowTexts(list), QStringList{"Changed class|left@example.org|unknown -> hard|1| -> 5.1.1"});
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("lblRecountSummary"))->text(),
                 QStringLiteral("1 archived messages read again: 0 added, 0 removed, 1 changed class, "
                                "0 changed count, 0 changed status."));
        auto *apply = window.findChild<QPushButton *>(QStringLiteral("cmdRecountApply"));
        QVERIFY(apply->isEnabled());
        // Reading and listing alone leave the stored class untouched.
        QCOMPARE(storedClass(account.db), QStringLiteral("unknown"));

        window.findChild<QPushButton *>(button)->click();
        // Every row, including the failing write, closes the window, unlike a write stopped by a
        // held database, which keeps it open.
        QVERIFY(!window.isVisible());
        // applied() is true only in the row where Apply's write succeeded.
        QCOMPARE(window.applied(), classAfter == QLatin1String("hard"));
        QCOMPARE(storedClass(account.db), classAfter);
        // The recorded boxes are empty for Apply and Cancel and hold one text when the write
        // fails.
        QCOMPARE(run.seam.texts(), boxes);
    }
};

QTEST_MAIN(TestRecountWindow)
#include "tst_recountwindow.moc"
