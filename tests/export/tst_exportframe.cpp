/*
 * Qt Test suite that drives the bounced-address export frame of the admin screen the way a user
 * would, then checks what the program shows and writes. Each test builds its own DesktopFixture.
 * It stores account 1 with the five addresses of mixedRates before starting the program, then
 * reaches the frame by clicking the account's "Export Bounced" tree node. Clicks, spin steps and
 * typed boxes go to the frame's public widgets. Dialogs and message boxes are answered and
 * recorded by run.seam, whose fileAnswers and answers queues must be filled before the click that
 * asks. Results are read back from the widgets, from the files written into a temporary folder,
 * and from OpenAccountDatabase.
 */
#include "tests/admin/AccountFiles.h"
#include "tests/admin/AdminSuite.h"
#include "tests/desktop/DesktopFixture.h"
#include "admin/ExportBouncedFrame.h"
#include "kit/FormWidgets.h"
#include "kit/SpinButtons.h"
#include "tests/export/UserDatabase.h"
#include "admin/frmAdmin.h"
#include "accounts/frmLeftMenu.h"
#include "shell/frmMain.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// Used both as the stored account's name and to find its node in the tree, so the two must match.
const QString kAccount = QStringLiteral("Newsletter");

// Rates 1, 3, 5, 7 and 12: three of them bounced at least 5 times. Two are permanent failures,
// one has no class (stored by an earlier version).
QVector<AddressRow> mixedRates()
{
    // Worked counts that the tests below rely on: at least 5 gives five, seven and twelve (3); at
    // least 12 gives twelve alone (1); at least 1 gives all 5; "hard" gives one and seven (2);
    // hard or at least 5 gives 4; hard or at least 12 gives one, seven and twelve (3).
    return {{QStringLiteral("one@example.org"), 1, QStringLiteral("hard")},
            {QStringLiteral("three@example.org"), 3, QStringLiteral("soft")},
            {QStringLiteral("five@example.org"), 5},
            {QStringLiteral("seven@example.org"), 7, QStringLiteral("hard")},
            {QStringLiteral("twelve@example.org"), 12, QStringLiteral("policy")}};
}

// Starts the program on the export frame of account 1.
ExportBouncedFrame *showExportFrame(DesktopFixture &run)
{
    // A failed start yields null, which each caller's QVERIFY(frame) turns into a test failure.
    if (!run.start())
        return nullptr;
    // Opens the frame through the tree node, as a click would, rather than by calling the admin
    // screen directly.
    run.clickNode(run.node(kAccount, QStringLiteral("Export Bounced")));
    auto *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
    // Null unless the admin screen exists and shows the Export frame, so a wrong frame fails at
    // once instead of on a later widget access.
    return admin && admin->visibleFrame() == frmAdmin::Frame::Export ? admin->exportFrame() : nullptr;
}

// Starts the program on the export frame of an account holding `rows`.
ExportBouncedFrame *openExportFrame(DesktopFixture &run, const QVector<AddressRow> &rows = mixedRates())
{
    // The account and its addresses are stored before showExportFrame starts the program, so the
    // frame's counts already include them when it opens.
    run.addAccount(1, kAccount);
    addAddresses(1, kAccount, rows);
    return showExportFrame(run);
}

// The addresses of the one CSV file an export wrote into `folder`, header line taken off.
QStringList exportedCsvLines(const QString &folder)
{
    // Export files are named Emails-<something>.csv, as the success message "Successfully created
    // file Emails-" also shows.
    const QStringList files = QDir(folder).entryList({QStringLiteral("Emails-*.csv")}, QDir::Files);
    // Anything but exactly one file returns a single marker line such as "<0 files>", so QCOMPARE
    // prints the reason instead of comparing the wrong file.
    if (files.size() != 1)
        return {QStringLiteral("<%1 files>").arg(files.size())};
    QFile file(QDir(folder).filePath(files.first()));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable>")};
    // Lines end in CR LF; SkipEmptyParts drops the empty piece after the final line ending.
    QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    lines.removeFirst();
    return lines;
}

// Reads the Base colour of the Disabled group, the background the box shows when it cannot be
// edited; tests compare it with white or kInfoBoxColour.
QColor boxBackground(const QLineEdit *box)
{
    return box->palette().color(QPalette::Disabled, QPalette::Base);
}

// Object names of every visible group box in the frame, sorted so the result does not depend on
// child order.
QStringList visibleMediumFrames(const ExportBouncedFrame *frame)
{
    QStringList shown;
    for (const QGroupBox *box : frame->findChildren<QGroupBox *>())
        if (box->isVisible())
            shown << box->objectName();
    shown.sort();
    return shown;
}

// One click per step of the spin; the spin's own limits decide whether a click still changes the
// value.
void clickTimes(QToolButton *button, int times)
{
    for (int i = 0; i < times; ++i)
        button->click();
}

} // namespace

// Each slot makes its own DesktopFixture on the stack, and the fixture goes when the slot returns.
// Data-driven slots take their rows from the matching _data slot through QFETCH.
class TestExportFrame : public AdminSuite
{
    Q_OBJECT

private slots:
    // Defaults on opening: recurrence option 2 at 5, so the count is 3 (five, seven and twelve),
    // with the spin live and a white box. The medium is a new SQLite database file, which shows
    // four group boxes.
    void showingTheFrame()
    {
        DesktopFixture run;
        ExportBouncedFrame *frame = openExportFrame(run);
        QVERIFY(frame);
        QVERIFY(frame->optExport[2]->isChecked());
        QCOMPARE(frame->txtRecurrnece->text(), QStringLiteral("5"));
        QCOMPARE(frame->txtTotalRecEmails->text(), QStringLiteral("3"));
        QCOMPARE(frame->lblGreater->text(), QStringLiteral("than or equal to 5"));
        QVERIFY(frame->UpDown1->isEnabled());
        QCOMPARE(boxBackground(frame->txtRecurrnece), QColor(Qt::white));
        QVERIFY(frame->optDatabase->isChecked());
        QVERIFY(frame->optSelectDatabase[0]->isChecked());
        QVERIFY(frame->optCreateSelect[0]->isChecked());
        QCOMPARE(visibleMediumFrames(frame),
                 QStringList({"Frame2", "frameAccess", "frameCreateDatabase", "frameDatabase"}));
    }

    // Captions say what this program does: an SQLite file, a server through an ODBC driver.
    void captionsNameWhatHappensHere_data()
    {
        // Each row names a widget by object name and the caption it must show.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("caption");
        QTest::newRow("file database") << "optSelectDatabase_0" << "SQLite database file";
        QTest::newRow("server database") << "optSelectDatabase_1" << "Database server";
        QTest::newRow("file frame") << "frameAccess" << "Database File Details";
        QTest::newRow("existing file") << "lblSelectExistingDatabase" << "Database file:";
        QTest::newRow("server frame") << "frameSQL" << "Database Server Details";
        QTest::newRow("server box") << "lblSqlServer" << "Server:";
        QTest::newRow("driver list") << "lblDriver" << "Driver:";
        QTest::newRow("existing table") << "optCreateSelect_1" << "Select existing Database Table and Field";
    }

    // Reads the caption by widget type: text for buttons, title for group boxes, text for labels.
    // Any other type leaves the caption empty, so the compare fails.
    void captionsNameWhatHappensHere()
    {
        QFETCH(QString, control);
        QFETCH(QString, caption);
        DesktopFixture run;
        ExportBouncedFrame *frame = openExportFrame(run);
        QVERIFY(frame);
        QWidget *widget = frame->findChild<QWidget *>(control);
        // Names the missing object in the failure message.
        QVERIFY2(widget, qPrintable(control));
        QString shown;
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            shown = button->text();
        else if (auto *box = qobject_cast<QGroupBox *>(widget))
            shown = box->title();
        else if (auto *label = qobject_cast<QLabel *>(widget))
            shown = label->text();
        QCOMPARE(shown, caption);
    }

    // Every click on an export option puts the recurrence back to 5.
    void exportOptions_data()
    {
        // Options 0 to 3; only 2 and 3 depend on the recurrence spin.
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("byRecurrence");
        QTest::newRow("Export all bounced") << 0 << false;
        QTest::newRow("Export all bounced and delete") << 1 << false;
        QTest::newRow("Export based on Recurrence") << 2 << true;
        QTest::newRow("Export based on Recurrence and Delete") << 3 << true;
    }

    void exportOptions()
    {
        QFETCH(int, option);
        QFETCH(bool, byRecurrence);
        DesktopFixture run;
        ExportBouncedFrame *frame = openExportFrame(run);
        QVERIFY(frame);
        // Seven steps up from 5 reach 12, where only twelve@ qualifies, so the count is 1.
        clickTimes(frame->UpDown1->upButton(), 7);
        QCOMPARE(frame->txtRecurrnece->text(), QStringLiteral("12"));
        QCOMPARE(frame->txtTotalRecEmails->text(), QStringLiteral("1"));
        QCOMPARE(frame->lblGreater->text(), QStringLiteral("than or equal to 12"));

        // Clicking any option, even the already checked option 2, resets the spin to 5 and the
        // count to 3.
        frame->optExport[option]->click();
        QCOMPARE(frame->UpDown1->value(), 5);
        QCOMPARE(frame->txtRecurrnece->text(), QStringLiteral("5"));
        QCOMPARE(frame->txtTotalRecEmails->text(), QStringLiteral("3"));
        QCOMPARE(frame->lblGreater->text(), QStringLiteral("than or equal to 5"));
        // The spin is live only for the recurrence options. The others show both boxes in
        // kInfoBoxColour instead of white.
        QCOMPARE(frame->UpDown1->isEnabled(), byRecurrence);
        const QColor background = byRecurrence ? QColor(Qt::white) : kInfoBoxColour;
        QCOMPARE(boxBackground(frame->txtRecurrnece), background);
        QCOMPARE(boxBackground(frame->txtTotalRecEmails), background);
    }

    // The options by class: the spin where the recurrence counts, and the live count of the
    // addresses the option takes.
    void classOptions_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("byRecurrence");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("described");
        QTest::addColumn<QString>("countAt12");
        QTest::addColumn<QString>("describedAt12");
        const QString permanent = QStringLiteral("with a permanent failure");
        // Options 4 and 5 count only "hard" rows, one and seven, so the count stays 2 when the
        // spin moves to 12.
        QTest::newRow("permanent") << 4 << false << "2" << permanent << "2" << permanent;
        QTest::newRow("permanent, and delete") << 5 << false << "2" << permanent << "2" << permanent;
        // Hard rows one and seven, plus five and twelve by count at 5, make 4. At 12 only twelve
        // joins them, making 3.
        QTest::newRow("permanent or by recurrence")
            << 6 << true << "4" << "permanent, or bounced at least 5 times" << "3"
            << "permanent, or bounced at least 12 times";
        QTest::newRow("permanent or by recurrence, and delete")
            << 7 << true << "4" << "permanent, or bounced at least 5 times" << "3"
            << "permanent, or bounced at least 12 times";
    }

    void classOptions()
    {
        QFETCH(int, option);
        QFETCH(bool, byRecurrence);
        QFETCH(QString, count);
        QFETCH(QString, described);
        QFETCH(QString, countAt12);
        QFETCH(QString, describedAt12);
        DesktopFixture run;
        ExportBouncedFrame *frame = openExportFrame(run);
        QVERIFY(frame);
        // Guards that optExport[option] is the button whose object name carries that index.
        QCOMPARE(frame->optExport[option]->objectName(), QStringLiteral("optExport_%1").arg(option));

        frame->optExport[option]->click();
        QCOMPARE(frame->txtTotalRecEmails->text(), count);
        // Class options show "emails found", while recurrence options show "emails found greater",
        // as checked further down.
        QCOMPARE(frame->Label6->text(), QStringLiteral("emails found"));
        QCOMPARE(frame->lblGreater->text(), described);
        QCOMPARE(frame->UpDown1->isEnabled(), byRecurrence);
        QCOMPARE(boxBackground(frame->txtRecurrnece), byRecurrence ? QColor(Qt::white) : kInfoBoxColour);
        // The choices the frame hands to an export carry the option index that was clicked.
        QCOMPARE(frame->exportChoices().option, option);

        // Set directly, not by clicks, so it also reaches the spin while the spin is disabled for
        // options 4 and 5.
        frame->UpDown1->setValue(12);
        QCOMPARE(frame->txtTotalRecEmails->text(), countAt12);
        QCOMPARE(frame->lblGreater->text(), describedAt12);

        // Back on a recurrence option, its own count and words.
        frame->optExport[2]->click();
        // Option 2 resets the spin to 5, so the count is back to 3 from the 12 set above.
        QCOMPARE(frame->txtTotalRecEmails->text(), QStringLiteral("3"));
        QCOMPARE(frame->Label6->text(), QStringLiteral("emails found greater"));
        QCOMPARE(frame->lblGreater->text(), QStringLiteral("than or equal to 5"));
        QVERIFY(!frame->optExport[option]->isChecked());
        // None of these clicks may open a message box.
        QVERIFY(run.seam.shown.isEmpty());
    }

    // A database of the version before the classes, upgraded as the account is opened: none of
    // its addresses is permanent, and the class options take them by recurrence.
    void earlierVersionsDatabase()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        // Stores the same rows in the layout before bounce classes. Opening the account is
        // expected to upgrade it, leaving no address permanent.
        makeEarlierVersionAddresses(1, kAccount, mixedRates());
        ExportBouncedFrame *frame = showExportFrame(run);
        QVERIFY(frame);
        frame->optExport[4]->click();
        // With no permanent address, option 4 finds none.
        QCOMPARE(frame->txtTotalRecEmails->text(), QStringLiteral("0"));
        frame->optExport[7]->click();
        // Option 7 then takes only the rows at 5 or more: five, seven and twelve.
        QCOMPARE(frame->txtTotalRecEmails->text(), QStringLiteral("3"));

        QTemporaryDir target;
        // Text-file medium in its CSV format, optTxtCsv[1], so exportedCsvLines can read the
        // result.
        frame->optTextFile->click();
        frame->optTxtCsv[1]->click();
        frame->txtLocation->setText(target.path());
        frame->cmdExport->click();
        // The last message ends with the outcome after a blank line, as in the other file exports.
        QVERIFY(run.seam.texts().last().endsWith(QStringLiteral("\r\rExport Successful!")));
        QStringList exported = exportedCsvLines(target.path());
        // Sorted, because only the set of exported addresses is checked here.
        exported.sort();
        QCOMPARE(exported, QStringList({"five@example.org", "seven@example.org", "twelve@example.org"}));
        OpenAccountDatabase account(1);
        // Option 7 deletes what it exports: 5 − 3 leaves 2.
        QCOMPARE(account.addressCount(), 2);
        // The upgrade added the BounceClass column.
        QVERIFY(addressColumns(account.db).contains(QStringLiteral("BounceClass")));
    }

    void recurrenceStaysWithinItsRange()
    {
        DesktopFixture run;
        ExportBouncedFrame *frame = openExportFrame(run);
        QVERIFY(frame);
        // Four steps bring 5 down to 1 and the last two are refused at the floor. At 1 every
        // address counts, so the count is 5.
        clickTimes(frame->UpDown1->downButton(), 6);
        QCOMPARE(frame->txtRecurrnece->text(), QStringLiteral("1"));
        QCOMPARE(frame->txtTotalRecEmails->text(), QStringLiteral("5"));
        // From 998 one step reaches 999 and two more are refused. No rate reaches 999, so the
        // count is 0.
        frame->UpDown1->setValue(998);
        clickTimes(frame->UpDown1->upButton(), 3);
        QCOMPARE(frame->txtRecurrnece->text(), QStringLiteral("999"));
        QCOMPARE(frame->txtTotalRecEmails->text(), QStringLiteral("0"));
    }

    // The frames below "Medium" follow the clicks; at most one of the three is visible.
    void mediumFramesFollowTheClicks_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("visible");
        // The boxes shown on opening: database medium, SQLite file, new database.
        const QStringList access{"Frame2", "frameAccess", "frameCreateDatabase", "frameDatabase"};
        // Text files show only Frame2 and frameTextFile.
        QTest::newRow("files") << QStringList{"optTextFile"} << QStringList{"Frame2", "frameTextFile"};
        QTest::newRow("database, already selected") << QStringList{"optDatabase"} << access;
        QTest::newRow("files, then database again")
            << QStringList{"optTextFile", "optDatabase"} << access;
        // Choosing an existing database swaps frameCreateDatabase for frameSelectDatabase.
        QTest::newRow("existing database")
            << QStringList{"optCreateSelect_1"}
            << QStringList{"Frame2", "frameAccess", "frameDatabase", "frameSelectDatabase"};
        // After the server and back to the file, the boxes are the opening set again, with
        // frameCreateDatabase rather than frameSelectDatabase.
        QTest::newRow("existing database, then the server and the file")
            << QStringList{"optCreateSelect_1", "optSelectDatabase_1", "optSelectDatabase_0"} << access;
        // The server shows its connection boxes in place of frameAccess.
        QTest::newRow("server")
            << QStringList{"optSelectDatabase_1"}
            << QStringList{"Frame2", "frameDatabase", "frameSQL", "frameSqlForConnection"};
        QTest::newRow("server, then files")
            << QStringList{"optSelectDatabase_1", "optTextFile"} << QStringList{"Frame2", "frameTextFile"};
    }

    // Clicks the named radio buttons in order, then compares the visible group boxes.
    void mediumFramesFollowTheClicks()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, visible);
        DesktopFixture run;
        ExportBouncedFrame *frame = openExportFrame(run);
        QVERIFY(frame);
        for (const QString &name : clicks) {
            auto *option = frame->findChild<QRadioButton *>(name);
            // Names an unknown radio button in the failure message.
            QVERIFY2(option, qPrintable(name));
            option->click();
        }
        QCOMPARE(visibleMediumFrames(frame), visible);
        // A click selects; the choices of the other frames are not touched by it.
        QVERIFY(frame->findChild<QRadioButton *>(clicks.last())->isChecked());
        // Medium clicks leave the export option at 2 and the text format at its first choice.
        QVERIFY(frame->optExport[2]->isChecked());
        QVERIFY(frame->optTxtCsv[0]->isChecked());
        // Database and text file exclude each other.
        QCOMPARE(frame->optDatabase->isChecked(), !frame->optTextFile->isChecked());
        // The database medium always starts at "SQLite database file".
        if (clicks.last() == QLatin1String("optDatabase") || clicks.last() == QLatin1String("optTextFile"))
            QVERIFY(frame->optSelectDatabase[0]->isChecked());
    }

    void folderChooserFillsBothLocations()
    {
        DesktopFixture run;
        ExportBouncedFrame *frame = openExportFrame(run);
        QVERIFY(frame);
        QTemporaryDir target;
        // First answer for the first dialog, then an empty string, which the second dialog takes
        // as cancel.
        run.seam.fileAnswers << target.path() << QString();
        frame->cmdSelectLocation->click();
        // The folder chooser's title as recorded by the seam.
        QCOMPARE(run.seam.shown.last().title, QStringLiteral("Select a Directory"));
        // One folder choice fills both the text-file location and the new-database location.
        QCOMPARE(frame->txtLocation->text(), target.path());
        QCOMPARE(frame->txtLocationCreateAccess->text(), target.path());
        // Cancel changes nothing.
        frame->cmdSelectCreateAccess->click();
        QCOMPARE(frame->txtLocation->text(), target.path());
        QCOMPARE(frame->txtLocationCreateAccess->text(), target.path());
    }

    // The desktop's folder and file dialogs start in the folder last chosen for the same purpose,
    // else in the documents folder, else at home; never in the working folder.
    void dialogsStartInTheLastFolderChosen_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answered");   // a folder, or a file in it
        QTest::addColumn<QString>("folder");     // where the next dialog starts
        QTest::addColumn<QString>("box");
        QTest::newRow("text files") << "cmdSelectLocation" << "exports" << "exports" << "txtLocation";
        QTest::newRow("new database") << "cmdSelectCreateAccess" << "exports" << "exports"
                                      << "txtLocationCreateAccess";
        QTest::newRow("existing database") << "cmdSelectDatabase" << "lists/customers.sqlite" << "lists"
                                           << "txtDatabase";
    }

    void dialogsStartInTheLastFolderChosen()
    {
        QFETCH(QString, button);
        QFETCH(QString, answered);
        QFETCH(QString, folder);
        QFETCH(QString, box);
        QTemporaryDir home;
        // A fake home with a documents folder, two folders to choose, a working folder, and an
        // empty file to pick as an existing database.
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Documents")));
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("exports")));
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("lists")));
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("working")));
        QFile(home.filePath(QStringLiteral("lists/customers.sqlite"))).open(QIODevice::WriteOnly);
        // HOME, XDG_CONFIG_HOME and the working folder are saved and put back by the guard when
        // the slot leaves, even when a QVERIFY returns early.
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        const QString savedWorking = QDir::currentPath();
        auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            if (savedConfig.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", savedConfig);
            QDir::setCurrent(savedWorking);
        });
        qputenv("HOME", QFile::encodeName(home.path()));
        // Points the config folder at a folder that is never created, so the documents folder
        // falls back to Documents under the fake home.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("no-user-dirs"))));
        // A real working folder, so a dialog that wrongly started there would be seen.
        QVERIFY(QDir::setCurrent(home.filePath(QStringLiteral("working"))));

        DesktopFixture run;
        ExportBouncedFrame *frame = openExportFrame(run);
        QVERIFY(frame);
        frame->optCreateSelect[1]->click();
        auto *chooser = frame->findChild<QPushButton *>(button);
        const QString chosen = home.filePath(answered);
        const QString chosenFolder = home.filePath(folder);
        // The chosen path for the first click, then three cancels; a cancelled dialog leaves the
        // box as it was.
        run.seam.fileAnswers << chosen << QString() << QString() << QString();
        chooser->click();
        QCOMPARE(run.seam.dialogs.size(), 1);
        // Nothing remembered yet, so the first dialog starts in Documents.
        QCOMPARE(run.seam.dialogs[0].folder, home.filePath(QStringLiteral("Documents")));
        QCOMPARE(frame->findChild<QLineEdit *>(box)->text(), chosen);

        chooser->click();
        // The second starts where the first answer was. For the file row that is its folder,
        // lists.
        QCOMPARE(run.seam.dialogs[1].folder, chosenFolder);
        // A remembered folder that is gone, and no documents folder: home.
        QVERIFY(QDir(chosenFolder).removeRecursively());
        chooser->click();
        // The remembered folder is gone, so the dialog falls back to Documents.
        QCOMPARE(run.seam.dialogs[2].folder, home.filePath(QStringLiteral("Documents")));
        QVERIFY(QDir(home.filePath(QStringLiteral("Documents"))).removeRecursively());
        chooser->click();
        // With Documents gone as well, it starts at home.
        QCOMPARE(run.seam.dialogs[3].folder, home.path());
    }

    // The export button with the frame's own values, through to the files and the table.
    void exportToFiles_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("stepsUp");
        QTest::addColumn<QStringList>("exported");
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("countAfter");   // the frame's count once the export is done
        // Listed in row order, which the exported lines are compared against as they are.
        const QStringList all{"one@example.org", "three@example.org", "five@example.org", "seven@example.org",
                              "twelve@example.org"};
        // Option 0 keeps all five, and the count afterwards shows the recurrence count at 5, which
        // is 3.
        QTest::newRow("all, kept") << 0 << 0 << all << 5 << "3";
        QTest::newRow("all, deleted") << 1 << 0 << all << 0 << "0";
        // Option 3 two steps up is at least 7: seven and twelve go, three stay, and none left
        // reaches 7.
        QTest::newRow("at least 7, deleted")
            << 3 << 2 << QStringList{"seven@example.org", "twelve@example.org"} << 3 << "0";
        // The two hard rows go. Of three, five and twelve none is permanent, so the count
        // afterwards is 0.
        QTest::newRow("permanent, deleted") << 5 << 0 << QStringList{"one@example.org", "seven@example.org"} << 3
                                            << "0";
        QTest::newRow("permanent or at least 5, kept")
            << 6 << 0 << QStringList{"one@example.org", "five@example.org", "seven@example.org", "twelve@example.org"}
            << 5 << "4";
        // At 7: one and seven by class, twelve by count; five stays at 5, so three and five are
        // left.
        QTest::newRow("permanent or at least 7, deleted")
            << 7 << 2 << QStringList{"one@example.org", "seven@example.org", "twelve@example.org"} << 2 << "0";
    }

    void exportToFiles()
    {
        QFETCH(int, option);
        QFETCH(int, stepsUp);
        QFETCH(QStringList, exported);
        QFETCH(int, left);
        QFETCH(QString, countAfter);
        DesktopFixture run;
        ExportBouncedFrame *frame = openExportFrame(run);
        QVERIFY(frame);
        QTemporaryDir target;
        frame->optTextFile->click();
        frame->optTxtCsv[1]->click();
        // The option is clicked before the steps because an option click puts the spin back to 5.
        frame->optExport[option]->click();
        clickTimes(frame->UpDown1->upButton(), stepsUp);
        frame->txtLocation->setText(target.path());
        frame->cmdExport->click();

        // One box: what was written, then the outcome.
        QCOMPARE(run.seam.texts().size(), 1);
        QVERIFY(run.seam.texts().first().startsWith(QLatin1String("Successfully created file Emails-")));
        QVERIFY(run.seam.texts().first().endsWith(QStringLiteral("\r\rExport Successful!")));
        QCOMPARE(exportedCsvLines(target.path()), exported);
        OpenAccountDatabase account(1);
        QCOMPARE(account.addressCount(), left);
        QCOMPARE(frame->txtTotalRecEmails->text(), countAfter);
        // After the export the running flag is cleared and the button and admin screen are live
        // again.
        QVERIFY(!runningProgram().ExportRunning());
        QVERIFY(frame->cmdExport->isEnabled());
        QVERIFY(screens().screenAs<frmAdmin>(ScreenAdmin)->isEnabled());
    }

    void refusedLocation_data()
    {
        QTest::addColumn<QString>("medium");
        QTest::addColumn<QString>("focusBox");
        QTest::newRow("files") << "optTextFile" << "txtLocation";
        QTest::newRow("new database") << "optDatabase" << "txtLocationCreateAccess";
    }

    void refusedLocation()
    {
        QFETCH(QString, medium);
        QFETCH(QString, focusBox);
        DesktopFixture run;
        ExportBouncedFrame *frame = openExportFrame(run);
        QVERIFY(frame);
        frame->findChild<QRadioButton *>(medium)->click();
        // Option 1 deletes everything it exports, so the untouched count of 5 below proves nothing
        // ran.
        frame->optExport[1]->click();
        frame->cmdExport->click();
        QCOMPARE(run.seam.texts(), QStringList{QStringLiteral("Please select a location!")});
        QCOMPARE(run.seam.shown.first().icon, MsgIcon::None);
        // Focus goes to the empty location box of the chosen medium.
        QCOMPARE(frame->window()->focusWidget(), frame->findChild<QLineEdit *>(focusBox));
        OpenAccountDatabase account(1);
        QCOMPARE(account.addressCount(), 5);
        QVERIFY(frame->cmdExport->isEnabled());
    }

    // Connect, pick a table and a field, and export into the user's own database.
    void existingDatabase()
    {
        DesktopFixture run;
        ExportBouncedFrame *frame = openExportFrame(run);
        QVERIFY(frame);
        QTemporaryDir target;
        const QString database = target.filePath(QStringLiteral("customers.db"));
        // A user database from UserDatabase.h; the expected table, field and row names come from
        // it.
        createUserDatabase(database);
        frame->optCreateSelect[1]->click();
        frame->optExport[0]->click();

        // Without connecting, the export names what is missing.
        run.seam.fileAnswers << database;
        frame->cmdSelectDatabase->click();
        QCOMPARE(frame->txtDatabase->text(), database);
        // The password box is open before connecting.
        QVERIFY(frame->txtAccessPass->isEnabled());
        run.seam.clear();
        frame->cmdExport->click();
        QCOMPARE(run.seam.texts(), QStringList{QStringLiteral("Click Connect and Select the suitable field to export!\r\r"
                                                              "Error occured during export!")});
        run.seam.clear();

        // A successful connect shows no message, lists the tables with the first one selected, and
        // lists that table's fields.
        frame->cmdConnect->click();
        QCOMPARE(run.seam.texts(), QStringList());
        QCOMPARE(comboEntries(frame->cboTables), QStringList({"contacts", "odd \"name] x"}));
        QCOMPARE(frame->cboTables->currentText(), QStringLiteral("contacts"));
        QCOMPARE(comboEntries(frame->cboFields), QStringList({"id", "email", "short", "visits", "note"}));
        // Once connected the password can no longer be changed.
        QVERIFY(!frame->txtAccessPass->isEnabled());

        // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to
        // reload the fields as a user's choice would.
        frame->cboTables->setCurrentIndex(1);
        emit frame->cboTables->activated(1);
        QCOMPARE(comboEntries(frame->cboFields), QStringList{"e-mail \"addr\""});
        frame->cboTables->setCurrentIndex(0);
        emit frame->cboTables->activated(0);
        // Index 1 is the email field of contacts.
        frame->cboFields->setCurrentIndex(1);
        frame->cmdExport->click();
        // A database export reports only the outcome, with no file line.
        QCOMPARE(run.seam.texts(), QStringList{QStringLiteral("Export Successful!")});
        // The row already there is kept, and the five addresses follow it in export order.
        QCOMPARE(userDatabaseRows(database, QStringLiteral("SELECT email FROM contacts ORDER BY id")),
                 QStringList({"already@there.example", "one@example.org", "three@example.org", "five@example.org",
                              "seven@example.org", "twelve@example.org"}));

        // "Database..." again lets a password be typed; cancelled, the box stays empty.
        run.seam.fileAnswers << QString();
        frame->cmdSelectDatabase->click();
        QCOMPARE(run.seam.shown.last().title, QStringLiteral("Select an SQLite Database File"));
        // The filter lists SQLite files first and still offers .mdb files.
        QVERIFY2(run.seam.dialogs.last().filter.startsWith(
                     QStringLiteral("SQLite database files (*.sqlite *.sqlite3 *.db);;")),
                 qPrintable(run.seam.dialogs.last().filter));
        QVERIFY(run.seam.dialogs.last().filter.contains(QStringLiteral("(*.mdb)")));
        QVERIFY(frame->txtAccessPass->isEnabled());
        QCOMPARE(frame->txtDatabase->text(), QString());
        QCOMPARE(frame->cboTables->count(), 0);
        run.seam.clear();
        // Connecting with no database chosen gives a critical message.
        frame->cmdConnect->click();
        QCOMPARE(run.seam.texts(), QStringList{QStringLiteral("Please select a Database!")});
        QCOMPARE(run.seam.shown.first().icon, MsgIcon::Critical);
    }

    // Server boxes are checked before anything is tried; a server that cannot be reached keeps
    // the connection frame.
    void serverConnection_data()
    {
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("caption");
        // Blanks only: the server box is checked first, so only its message appears.
        QTest::newRow("only blanks") << QStringList{" ", " ", " ", " "}
                                     << QStringList{"Server name cannot be empty!"} << "Connect>";
        // A password of spaces counts as empty; the message text, with its two spaces, is compared
        // as it stands.
        QTest::newRow("no password") << QStringList{"db.example", "sa", "  ", "lists"}
                                     << QStringList{"Password  cannot be empty!"} << "Connect>";
        // Host and port separated by a comma; the test expects nothing to answer there. Only this
        // row, where a connection is tried, changes the button caption to "Connect >".
        QTest::newRow("nothing listening")
            << QStringList{"127.0.0.1,1", "sa", "secret", "lists"}
            << QStringList{"Could not connect to the database server"} << "Connect >";
    }

    void serverConnection()
    {
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, messages);
        QFETCH(QString, caption);
        DesktopFixture run;
        ExportBouncedFrame *frame = openExportFrame(run);
        QVERIFY(frame);
        frame->optSelectDatabase[1]->click();
        frame->txtSqlServer->setText(boxes[0]);
        frame->txtSqlUserName->setText(boxes[1]);
        frame->txtSqlPassword->setText(boxes[2]);
        frame->txtSqlDatabase->setText(boxes[3]);
        frame->cmdSQLNext->click();
        // One box, whose last text says what went wrong.
        QCOMPARE(run.seam.shown.size(), 1);
        const QString box = run.seam.texts().last();
        // Accepts the message alone or at the end after a blank line, so text before it may vary.
        QVERIFY2(box == messages.last() || box.endsWith(QStringLiteral("\r\r") + messages.last()), qPrintable(box));
        QCOMPARE(run.seam.shown.last().icon, MsgIcon::Critical);
        QCOMPARE(frame->cmdSQLNext->text(), caption);
        // After a failure the frame is not connected and keeps the connection boxes.
        QVERIFY(!frame->SqlConnected);
        QVERIFY(frame->frameSqlForConnection->isVisible());
        QVERIFY(!frame->frameSqlAfterConnection->isVisible());

        run.seam.clear();
        // Export without a connection refuses with its own message.
        frame->cmdExport->click();
        QCOMPARE(run.seam.texts(), QStringList{QStringLiteral("Please Connect to the Server and Select a Field Name!\r\r"
                                                              "Error occured during export!")});
    }

    // The shut-down timer's deferred export runs with the frame's values, once.
    void deferredExport()
    {
        DesktopFixture run;
        ExportBouncedFrame *frame = openExportFrame(run);
        QVERIFY(frame);
        QTemporaryDir target;
        frame->optTextFile->click();
        frame->optExport[1]->click();
        frame->txtLocation->setText(target.path());
        // Makes the running check report busy, and queues Yes for the one question the export then
        // asks.
        runningProgram().checkRun()->setCheckingRunning(true);
        run.seam.answers << MsgAnswer::Yes;
        frame->cmdExport->click();
        // The export is deferred: it is marked running, the admin screen and tree are locked, and
        // the shut-down timer is started.
        QVERIFY(runningProgram().ExportRunning());
        QVERIFY(!screens().screenAs<frmAdmin>(ScreenAdmin)->isEnabled());
        QVERIFY(!runningProgram().tree()->isEnabled());
        QVERIFY(run.main()->tmrShutDown->isActive());

        runningProgram().checkRun()->setCheckingRunning(false);
        run.seam.clear();
        // Calls the timer handler directly instead of waiting for the timer to fire.
        run.main()->tmrShutDown_Timer();
        // One message, so the deferred export ran once.
        QCOMPARE(run.seam.texts().size(), 1);
        QVERIFY(run.seam.texts().last().endsWith(QStringLiteral("\r\rExport Successful!")));
        QVERIFY(!run.main()->tmrShutDown->isActive());
        // The default text format writes a .txt file.
        QCOMPARE(QDir(target.path()).entryList({QStringLiteral("Emails-*.txt")}, QDir::Files).size(), 1);
        OpenAccountDatabase account(1);
        // Option 1 deleted every exported address.
        QCOMPARE(account.addressCount(), 0);
        QVERIFY(!runningProgram().ExportRunning());
        QVERIFY(screens().screenAs<frmAdmin>(ScreenAdmin)->isEnabled());
        QVERIFY(runningProgram().tree()->isEnabled());
    }
};

// Creates the application and runs every private slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestExportFrame)
#include "tst_exportframe.moc"
