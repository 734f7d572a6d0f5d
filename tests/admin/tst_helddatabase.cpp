// The desktop's writes to an account database that another program (the sqlite3 shell) holds:
// each waits as a check waits, keeps the program's events running, can be cancelled, says what
// was left undone, and completes once the other program lets go.

#include "admin/ExportBouncedFrame.h"
#include "admin/frmAdmin.h"
#include "admin/frmRecount.h"
#include "data/AccountDatabaseAccess.h"
#include "data/InstallSettings.h"
#include "data/Query.h"
#include "engine/ArchivedMessageRecogniser.h"
#include "tests/admin/AccountFiles.h"
#include "tests/admin/AdminSuite.h"
#include "tests/admin/ArchiveSamples.h"
#include "tests/desktop/DesktopFixture.h"
#include "tests/support/HeldDatabase.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The account is created as account 1, and its name appears in node lookups, in the recount window
// and in the expected reason of every operation except export and delete, whose reason says "this
// account" instead.
const QString kAccount = QStringLiteral("News");
// This address is stored with class "unknown" and also appears in the archived hard bounce, so a
// recount that writes changes the hard-address count that measure returns.
const QString kGone = QStringLiteral("gone@example.org");

// The data function pairs each of the five operations with each of the four happenings, which
// gives twenty rows.
enum class Operation { ExportAndDelete, DeleteAll, DeleteSelected, ClearLog, Recount };
// What happens once the window that says the program waits has appeared.
enum class During { Nothing, CancelButton, Escape, Release };

frmAdmin *adminScreen()
{
    return screens().screenAs<frmAdmin>(ScreenAdmin);
}

// The window that says the program waits, while it is shown.
QWidget *waitWindow()
{
    // Only a visible window with that object name counts, so a window that is hidden but not yet
    // destroyed reads as gone; the check after the operation relies on this.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("frmDatabaseWait") && window->isVisible())
            return window;
    return nullptr;
}

// What the operation changes: addresses left, log lines left, or hard addresses after a recount.
int measure(Operation operation)
{
    // Each call opens account 1's database again, so it reads whatever the operation left behind
    // rather than a state cached earlier.
    OpenAccountDatabase account(1);
    if (operation == Operation::ClearLog)
        return account.logLineCount();
    if (operation == Operation::Recount)
        return selectSnapshot(account.db, QStringLiteral("Select Count(*) from tblAddresses where BounceClass = 'hard'"))
            .value(0, 0)
            .toInt();
    // The three deleting operations all change the number of addresses when they write, so that
    // count is their measure.
    return account.addressCount();
}

// The last box's text for the operation, in the words of a write that did not happen, with the
// reason in its place.
QString undoneText(Operation operation, const QString &reason)
{
    // The reason goes first, except for export, where a fixed sentence comes before it; with
    // reason R, clear log gives "R. The log file was not cleared."
    switch (operation) {
    case Operation::ExportAndDelete:
        return QStringLiteral("The export was written, but the exported addresses were not deleted. ") + reason
            + QLatin1Char('.');
    case Operation::ClearLog:
        return reason + QStringLiteral(". The log file was not cleared.");
    case Operation::Recount:
        return reason + QStringLiteral(". Nothing was changed.");
    // Both delete operations break out of the switch to share the last return, and naming them
    // keeps every enumerator covered.
    case Operation::DeleteAll:
    case Operation::DeleteSelected:
        break;
    }
    return reason + QStringLiteral(". Nothing was deleted.");
}

// The text is empty only for a recount, and the caller uses that to skip looking for a success
// box.
QString doneText(Operation operation)
{
    switch (operation) {
    case Operation::ExportAndDelete:
        return QStringLiteral("Export Successful!");
    case Operation::ClearLog:
        return QStringLiteral("Successfully cleared log file!");
    case Operation::Recount:
        return QString();   // the window closes, no box
    case Operation::DeleteAll:
    case Operation::DeleteSelected:
        break;
    }
    return QStringLiteral("Successfully deleted e-mail addresses!");
}

} // namespace

class TestHeldDatabase : public AdminSuite
{
    Q_OBJECT

private slots:
    // Settings are read again after each row, so a row does not start with the busy-wait seconds
    // written by the row before.
    void cleanup() { InstallSettings::reload(); }

    void waitsAndSaysWhatWasLeft_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<During>("during");
        const std::pair<const char *, Operation> operations[] = {
            {"export and delete", Operation::ExportAndDelete},
            {"delete all", Operation::DeleteAll},
            {"delete selected", Operation::DeleteSelected},
            {"clear log", Operation::ClearLog},
            {"recount", Operation::Recount},
        };
        const std::pair<const char *, During> happenings[] = {
            {"held beyond the wait", During::Nothing},
            {"Cancel", During::CancelButton},
            {"Escape", During::Escape},
            {"released in the wait", During::Release},
        };
        // The rows form every pairing of operation and happening, named for example "clear log,
        // Escape".
        for (const auto &[operationName, operation] : operations)
            for (const auto &[duringName, during] : happenings)
                QTest::addRow("%s, %s", operationName, duringName) << operation << during;
    }

    void waitsAndSaysWhatWasLeft()
    {
        QFETCH(Operation, operation);
        QFETCH(During, during);
        DesktopFixture run;
        run.addAccount(1, kAccount);
        addAddresses(1, kAccount,
                     {{QStringLiteral("a@x.org"), 1}, {QStringLiteral("b@x.org"), 2}, {kGone, 1, QStringLiteral("unknown")}});
        // Two log lines give clear log something to remove, so its count can differ from before.
        addLogLines(1, {{QStringLiteral("one"), QString()}, {QStringLiteral("two"), QString()}});
        addArchived(1, {sampleBounce(QStringLiteral("2026-03-02 09:00"),
                                     {{kGone, QStringLiteral("hard"), QStringLiteral("5.1.1"),
                                       QStringLiteral("550 5.1.1 no such user")}})});
        // Held beyond the wait, the wait is short (yet longer than the acting timer's interval
        // on a busy machine); otherwise the happening must end it, long before.
        run.folder.setInstallSetting(QStringLiteral("Database/BusyWaitSeconds"),
                                     during == During::Nothing ? QStringLiteral("3") : QStringLiteral("60"));
        // Reloading makes the busy-wait seconds just written take effect before any write starts.
        InstallSettings::reload();
        // The count is taken before the database is held.
        const int before = measure(operation);

        HeldDatabase holder(run.folder.file(QStringLiteral("Account1.mdb")));
        // The exclusive lock is taken before any operation starts, so its first write meets the
        // lock; if holding fails, the row stops with the holder's error.
        QVERIFY2(holder.hold(HeldDatabase::Lock::Exclusive), qPrintable(holder.errorString()));

        // Once the window says the program waits, a timer acts that fires only when events
        // keep running through the wait, not only when the window appeared.
        bool actedInWait = false;
        QTimer later;
        later.setSingleShot(true);
        // Each operation below is started by a click that returns only when the write has finished
        // or been given up, so this timer can fire only if the wait keeps running events.
        later.setInterval(300);
        QObject::connect(&later, &QTimer::timeout, [&] {
            QWidget *window = waitWindow();
            // The flag records whether the window is still shown at 300 ms, so a wait that ends
            // too soon also fails the check.
            actedInWait = window != nullptr;
            if (!window)
                return;
            switch (during) {
            case During::Nothing:
                break;
            case During::CancelButton:
                QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("cmdDatabaseWaitCancel")),
                                  Qt::LeftButton);
                break;
            case During::Escape:
                QTest::keyClick(window, Qt::Key_Escape);
                break;
            case During::Release:
                // Letting go is the only happening after which the write is expected to happen.
                holder.release();
                break;
            }
        });
        QTimer watcher;
        // An interval of zero checks on each pass of the event loop until the window shows, then
        // stops itself so that later starts only once.
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (!waitWindow())
                return;
            watcher.stop();
            later.start();
        });
        watcher.start();

        QTemporaryDir exportFolder;
        ArchivedMessageRecogniser recogniser;
        std::unique_ptr<frmRecount> recount;
        // A recount runs in its own window, not the admin screen; the archive must be read before
        // Apply, which is clicked while the database is held.
        if (operation == Operation::Recount) {
            recount = std::make_unique<frmRecount>(AccountRecount::Account{kAccount, 1, QStringLiteral("bounce@example.org")},
                                                   recogniser);
            recount->show();
            QVERIFY(recount->readArchive());
            recount->findChild<QPushButton *>(QStringLiteral("cmdRecountApply"))->click();
        } else {
            QVERIFY(run.start());
            // Clear log and export open their own nodes, and the delete operations use the account
            // node itself, passed as an empty name.
            run.clickNode(run.node(kAccount, operation == Operation::ClearLog         ? QStringLiteral("Log File")
                                                 : operation == Operation::ExportAndDelete ? QStringLiteral("Export Bounced")
                                                                                            : QString()));
            frmAdmin *admin = adminScreen();
            QVERIFY(admin);
            switch (operation) {
            case Operation::ExportAndDelete: {
                ExportBouncedFrame *frame = admin->exportFrame();
                frame->optExport[1]->click();   // every address, and delete them
                frame->optTextFile->click();
                frame->txtLocation->setText(exportFolder.path());
                frame->cmdExport->click();
                break;
            }
            case Operation::DeleteAll:
                // The queued Yes answers the confirmation that comes before the delete, so the
                // code goes on to the write.
                run.seam.answers.enqueue(MsgAnswer::Yes);
                admin->cmdDelete->click();
                break;
            case Operation::DeleteSelected:
                admin->AdminListView->topLevelItem(0)->setSelected(true);
                admin->AdminListView->topLevelItem(1)->setSelected(true);
                run.seam.answers.enqueue(MsgAnswer::Yes);
                admin->mnuDeleteAddresses->trigger();
                break;
            case Operation::ClearLog:
                run.seam.answers.enqueue(MsgAnswer::Yes);
                admin->findChild<QPushButton *>(QStringLiteral("cmdDeleteLog"))->click();
                break;
            case Operation::Recount:
                break;
            }
        }
        // The watcher is stopped here as well, in case the window never appeared and it is still
        // polling.
        watcher.stop();

        QVERIFY2(actedInWait, "events did not keep running while the database was held");
        QVERIFY(!waitWindow());
        const bool written = during == During::Release;
        // The measure stays unchanged exactly when the holder never let go.
        QCOMPARE(measure(operation) == before, !written);
        const QStringList texts = run.seam.texts();
        if (written) {
            if (operation == Operation::Recount)
                QVERIFY(texts.isEmpty());
            else
                QVERIFY2(texts.last().endsWith(doneText(operation)), qPrintable(texts.join(QLatin1Char('|'))));
        } else {
            // For delete all and Nothing, for example, the reason reads "The database of News
            // (<folder>/Account1.mdb) is in use by another program", and a cancelled wait adds the
            // second clause.
            const QString file = QDir(run.folder.path()).filePath(QStringLiteral("Account1.mdb"));
            QString reason = QStringLiteral("The database of ")
                + (operation == Operation::ExportAndDelete ? QStringLiteral("this account") : kAccount)
                + QStringLiteral(" (") + file + QStringLiteral(") is in use by another program");
            if (during != During::Nothing)
                reason += QStringLiteral(", and the wait for it was cancelled");
            // One box, after what the writer said, and never together with success.
            const QString told = texts.last();
            // The box either is the undone text alone or ends with it after two carriage returns,
            // following what the writer said in the same box.
            QVERIFY2(told == undoneText(operation, reason) || told.endsWith(QStringLiteral("\r\r") + undoneText(operation, reason)),
                     qPrintable(told));
            if (!doneText(operation).isEmpty())
                QVERIFY2(!texts.join(QLatin1Char('|')).contains(doneText(operation)), qPrintable(told));
            if (operation == Operation::Recount)
                QVERIFY(recount->isVisible());   // Apply can be tried again
        }
        // The export file is written in every row, because the export happens before the deletion
        // that the lock may stop.
        if (operation == Operation::ExportAndDelete)
            QCOMPARE(QDir(exportFolder.path()).entryList(QDir::Files).size(), 1);
    }
};

QTEST_MAIN(TestHeldDatabase)
#include "tst_helddatabase.moc"
