/*
 * Drives the desktop program through start, run and exit with DesktopFixture, one fresh fixture
 * per test, and checks the main window, its screens, the database connections, the mail engine and
 * every message box asked. The fixture's seam records each message box in seam.shown and answers
 * it from the seam.answers queue, so a test queues its answers before the call that asks. The
 * running program is reached through global accessors such as runningProgram(), screens() and the
 * connection functions. Window geometry is read back from QSettings, under user folders set to a
 * temporary directory once before all tests.
 */
#include "data/CDBConnection.h"
#include "data/ComponentFactory.h"
#include "tests/desktop/DesktopFixture.h"
#include "shell/Program.h"
#include "kit/Twips.h"
#include "admin/ExportBouncedFrame.h"
#include "admin/frmAdmin.h"
#include "kit/frmDisplay.h"
#include "shell/frmDocument.h"
#include "accounts/frmLeftMenu.h"
#include "shell/frmMain.h"
#include "checking/frmMessage.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QLockFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSettings>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QDir>
#include <QtTest>

namespace {

// Text of the question asked when the program is closed while a mail check runs; the \r splits it
// into two lines, and it must match exactly because the tests compare whole texts.
const QString kStopQuestion = QStringLiteral("System is currently checking bounced mails.\r"
                                             "Do you want to stop checking mails and exit the application?");

// The stored window geometry, key by key.
QMap<QString, QString> storedGeometry()
{
    // Reads every key of the Settings group for organisation and application Vandrel; with nothing
    // stored the map is empty, which the minimised-close test relies on.
    QSettings settings(QStringLiteral("Vandrel"), QStringLiteral("Vandrel"));
    settings.beginGroup(QStringLiteral("Settings"));
    QMap<QString, QString> values;
    // Values are turned to strings so they compare directly with QString::number of the expected
    // twips.
    for (const QString &key : settings.childKeys())
        values.insert(key, settings.value(key).toString());
    return values;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once before every test; the temporary directory is a member, so it lasts until the
        // test object is destroyed and every test shares the same isolated user folders.
        DesktopFixture::isolateUserFolders(m_userFolders.path());
    }

    void withoutAccountsShowsTheHelpScreen()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        // An empty record means no message box was asked during start.
        QVERIFY(run.seam.shown.isEmpty());

        frmMain *main = run.main();
        QVERIFY(main && main->isVisible());
        QCOMPARE(main->windowTitle(), QStringLiteral("Vandrel Manager"));
        // No accounts gives an empty folder tree and the help screen as the current one, placed
        // inside the main window.
        QCOMPARE(run.tree()->tviewFolder->topLevelItemCount(), 0);
        QCOMPARE(screens().CurrentScreen(), ScreenHelp);
        auto *help = screens().screenAs<frmDocument>(ScreenHelp);
        QVERIFY(help && help->isVisible());
        QVERIFY(main->isAncestorOf(help));
        QVERIFY(help->WebBrowser1->toPlainText().contains(QStringLiteral("Adding an account")));
        // Without an account no admin screen is made and no display database is opened, yet the
        // settings connection is open and its Settings.dsn has been written to the program folder.
        QVERIFY(!screens().screen(ScreenAdmin));
        QVERIFY(!DisplayConnection().isOpen());
        QVERIFY(SettingsConnection().isOpen());
        QVERIFY(QFileInfo::exists(run.folder.file(QStringLiteral("Settings.dsn"))));
    }

    void mainWindowCarriesItsMenusToolbarAndTimers()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        frmMain *main = run.main();

        // Object name and expected caption of each menu action; the & marks the mnemonic letter
        // and is part of the text.
        const QList<QPair<const char *, QString>> captions = {
            {"mnuFile", QStringLiteral("&File")},
            {"mnuNewAccount", QStringLiteral("New Account")},
            {"mnuDeleteAccount", QStringLiteral("Delete Account")},
            {"mnuStartupSettings", QStringLiteral("Start-Up Settings")},
            {"mnuFileExit", QStringLiteral("E&xit")},
            {"mnuHelp", QStringLiteral("&Help")},
            {"mnuProgramHelp", QStringLiteral("Program Help")},
        };
        for (const auto &[name, caption] : captions) {
            auto *action = main->findChild<QAction *>(QLatin1String(name));
            // Passing the name makes a failure report which action is missing.
            QVERIFY2(action, name);
            QCOMPARE(action->text(), caption);
        }

        auto *toolbar = main->findChild<QToolBar *>(QStringLiteral("Toolbar1"));
        QVERIFY(toolbar);
        const QList<QAction *> buttons = toolbar->actions();
        // Exactly two toolbar actions, told apart by their data keys: index 0 stops, index 1 runs;
        // the trailing spaces in the captions are part of the expected text.
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons[0]->data().toString(), QStringLiteral("stop"));
        QCOMPARE(buttons[0]->text(), QStringLiteral("OFF (Stop) "));
        QCOMPARE(buttons[0]->toolTip(), QStringLiteral("Stop Checking Mail For All Accounts"));
        QCOMPARE(buttons[1]->data().toString(), QStringLiteral("run"));
        QCOMPARE(buttons[1]->text(), QStringLiteral("Run Check Mail  "));
        QCOMPARE(buttons[1]->toolTip(), QStringLiteral("Click to check all active accounts"));
        // The run button is checkable; toolbarSwitchesBetweenIdleAndChecking relies on its checked
        // state.
        QVERIFY(buttons[1]->isCheckable());
        QVERIFY(main->findChild<QStatusBar *>(QStringLiteral("sbStatusBar")));

        // Timer1 ticks once a minute and stays idle without autocheck settings; tmrShutDown ticks
        // every 500 ms and stays idle until a shutdown is deferred.
        QCOMPARE(main->Timer1->interval(), 60000);
        QVERIFY(!main->Timer1->isActive());
        QCOMPARE(main->tmrShutDown->interval(), 500);
        QVERIFY(!main->tmrShutDown->isActive());

        // 12090 by 8900 twips, or the least size at which every screen fits, and the tree 2835
        // twips wide.
        QCOMPARE(main->width(), qMax(twipsToPixelsX(12090, main), main->minimumWidth()));
        // The height check mirrors the width: the greater of the converted size and the minimum
        // size the layout demands.
        QCOMPARE(main->height(), qMax(twipsToPixelsY(8900, main), main->minimumHeight()));
        QCOMPARE(run.tree()->width(), twipsToPixelsX(2835, main));
    }

    void toolbarSwitchesBetweenIdleAndChecking()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        frmMain *main = run.main();
        // Index 1 is the run button, as the order checked in the previous test shows.
        QAction *run2 = main->findChild<QToolBar *>(QStringLiteral("Toolbar1"))->actions().at(1);

        // DisableToolBarControls puts the run button into its running state: data Running,
        // pressed, and a Checking Mail status text.
        main->DisableToolBarControls();
        QCOMPARE(run2->data().toString(), QStringLiteral("Running"));
        QCOMPARE(run2->text(), QStringLiteral("Checking Mail "));
        QCOMPARE(run2->toolTip(), QStringLiteral("Running "));
        QVERIFY(run2->isChecked());
        QCOMPARE(main->statusText(), QStringLiteral("Checking Mail"));

        // A click on the pressed button during a run leaves it pressed.
        run2->trigger();
        QVERIFY(run2->isChecked());

        // EnableToolBarControls restores the run key and releases the button, with one trailing
        // space in the caption where the freshly built button had two, and clears the status text.
        main->EnableToolBarControls();
        QCOMPARE(run2->data().toString(), QStringLiteral("run"));
        QCOMPARE(run2->text(), QStringLiteral("Run Check Mail "));
        QCOMPARE(run2->toolTip(), QStringLiteral("Running "));   // the tooltip stays
        QVERIFY(!run2->isChecked());
        QCOMPARE(main->statusText(), QString());
        // Neither switch asks anything.
        QVERIFY(run.seam.shown.isEmpty());
    }

    void withAccountsShowsTheLowestNumberedAccount()
    {
        DesktopFixture run;
        // Accounts are added with sequence 7 before 3; start must pick Gamma, number 3, so the
        // choice goes by the lowest number and not by the order of adding.
        run.addAccount(7, QStringLiteral("Beta"));
        run.addAccount(3, QStringLiteral("Gamma"));
        QVERIFY(run.start());
        QVERIFY(run.seam.shown.isEmpty());

        QCOMPARE(screens().CurrentScreen(), ScreenAdmin);
        auto *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
        QVERIFY(admin && admin->isVisible());
        // The help screen is not made when an account is shown.
        QVERIFY(!screens().screen(ScreenHelp));
        QCOMPARE(admin->findChild<QLineEdit *>(QStringLiteral("txtAccount"))->text(), QStringLiteral("Gamma"));
        // The admin screen opens on its real-time frame: frameAdmin shows and frameMailServer
        // stays hidden.
        QCOMPARE(admin->visibleFrame(), frmAdmin::Frame::RealTime);
        QVERIFY(admin->findChild<QWidget *>(QStringLiteral("frameAdmin"))->isVisible());
        QVERIFY(!admin->findChild<QWidget *>(QStringLiteral("frameMailServer"))->isVisible());
        QCOMPARE(runningProgram().tree()->SelectedAccountName, QStringLiteral("Gamma"));
        QCOMPARE(runningProgram().tree()->SelectedAccountSeqNumber, QStringLiteral("3"));
        // The display database name follows the selected sequence number: account 3 opens
        // DSN3.dsn.
        QCOMPARE(DisplayConnection().strConnDSN, QStringLiteral("DSN3.dsn"));
        QVERIFY(DisplayConnection().isOpen());
    }

    void missingEngineIsReportedAndTheProgramRunsOn()
    {
        DesktopFixture run;
        frmMessage::setEngineFactory({});   // the real creation by ProgID; no library beside the tests
        QVERIFY(run.start());
        // Exactly one message: the failed engine creation is reported as a runtime error, and
        // start still succeeds.
        QCOMPARE(run.seam.shown.size(), 1);
        const auto &report = run.seam.shown.first();
        QCOMPARE(report.kind, MsgKind::RuntimeError);
        QCOMPARE(report.title, QStringLiteral("Error"));
        // Which file, and why it could not be loaded: with none beside the program, the one in the
        // private library folder of an installation, <prefix>/lib/<arch>/vandrel.
        const QString installed = QStringLiteral("Runtime Error #  1000429\rThe engine library ")
            + QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib")) + QLatin1Char('/');
        // The architecture folder between lib/ and /vandrel varies, so the text is checked by its
        // start and its end; qPrintable puts the actual text into a failure report.
        QVERIFY2(report.text.startsWith(installed), qPrintable(report.text));
        QVERIFY2(report.text.endsWith(QStringLiteral("/vandrel/libVandrelProcess.so cannot be loaded: the file does not exist"
                                                     "\rVandrel\rError in Form_Load")),
                 qPrintable(report.text));
        // The holder is made even when creation fails and holds no engine; the window stays up on
        // the help screen.
        QVERIFY(runningProgram().engineHolder());
        QVERIFY(!runningProgram().engineHolder()->engine());
        QVERIFY(run.main()->isVisible());
        QCOMPARE(screens().CurrentScreen(), ScreenHelp);
    }

    void realEngineIsCreatedAndReleased()
    {
        DesktopFixture run;
        // Creates the real engine by its ProgID from the folder the program ships in.
        frmMessage::setEngineFactory([] {
            return CreateVandrelProcessObject(QStringLiteral("VandrelProcess.CInterface"),
                                              TestProgramFolder::shippedFolder());
        });
        QVERIFY(run.start());
        QVERIFY(run.seam.shown.isEmpty());
        QVERIFY(runningProgram().engineHolder()->engine());
        // Cancelling with no check running still sets the cancel request and asks nothing.
        runningProgram().CancelCheckingMail();
        QVERIFY(runningProgram().checkRun()->CancelRequested());
        QVERIFY(run.seam.shown.isEmpty());

        // The Yes answers the exit question the menu asks; once exited, the engine holder is gone.
        run.seam.answers.enqueue(MsgAnswer::Yes);
        run.main()->mnuFileExit_Click();
        QVERIFY(!run.main()->isVisible());
        QVERIFY(!runningProgram().engineHolder());
    }

    void settingsStartMinimisedAndCheckingAutomatically()
    {
        DesktopFixture run;
        run.addAccount(2, QStringLiteral("Alpha"));
        // As the checks below show, MinTask gives StartMinimised, Active gives AutoCheck, and
        // CheckMail and DisplayMail are read as 16-bit numbers.
        run.setSettings(QStringLiteral("MinTask = 1, Active = 1, CheckMail = 10, DisplayMail = 250"));
        QVERIFY(run.start());
        QVERIFY(runningProgram().SystemSettings().StartMinimised);
        QVERIFY(runningProgram().SystemSettings().AutoCheck);
        QCOMPARE(runningProgram().SystemSettings().CheckMail, qint16(10));
        QCOMPARE(runningProgram().SystemSettings().DisplayMail, qint16(250));

        frmMain *main = run.main();
        QVERIFY(main->windowState() & Qt::WindowMinimized);
        QVERIFY(run.tree());
        QVERIFY(screens().screenAs<frmAdmin>(ScreenAdmin));
        // AutoCheck starts Timer1 at once, and the status counts the CheckMail minutes down: 10
        // before any tick, 9 after one.
        QVERIFY(main->Timer1->isActive());
        QCOMPARE(main->statusText(), QStringLiteral("10 minute(s) for Autocheck"));
        main->Timer1_Timer();
        QCOMPARE(main->statusText(), QStringLiteral("9 minute(s) for Autocheck"));
    }

    void autocheckCountdownStopsAtZero()
    {
        DesktopFixture run;
        run.setSettings(QStringLiteral("Active = 1, CheckMail = 2"));
        QVERIFY(run.start());
        frmMain *main = run.main();
        QStringList shown;
        main->Timer1_Timer();
        shown << main->statusText();
        // The interval ends at the second tick while a check runs, so no check starts at its
        // end; the ticks after it, once no check runs, count past the interval.
        runningProgram().checkRun()->setCheckingRunning(true);
        // This tick's text is not recorded; it is the one at which the interval ends.
        main->Timer1_Timer();
        runningProgram().checkRun()->setCheckingRunning(false);
        for (int minute = 0; minute < 2; ++minute) {
            main->Timer1_Timer();
            shown << main->statusText();
        }
        // With CheckMail = 2: the first tick shows 1, the second, during the check, reaches 0, and
        // the third and fourth stay at 0, so the three recorded texts are 1, 0, 0.
        QCOMPARE(shown, (QStringList{QStringLiteral("1 minute(s) for Autocheck"), QStringLiteral("0 minute(s) for Autocheck"),
                                     QStringLiteral("0 minute(s) for Autocheck")}));
    }

    void unreadableSettingsDatabaseEndsTheProgram()
    {
        DesktopFixture run;
        // Removing the settings database makes start fail.
        QVERIFY(QFile::remove(run.folder.file(QStringLiteral("SettingsDB.mdb"))));
        QVERIFY(!run.start());

        // Two messages in order: the connection error, then the critical notice that the program
        // ends.
        QCOMPARE(run.seam.shown.size(), 2);
        QCOMPARE(run.seam.shown[0].title, QStringLiteral("Error in Open Connection"));
        QCOMPARE(run.seam.shown[1].icon, MsgIcon::Critical);
        QCOMPARE(run.seam.shown[1].text,
                 QStringLiteral("Application couldnt open one of the major files!Application will be Terminated"));
        // A failed start leaves no main window, no engine holder and no open settings connection.
        QVERIFY(!run.main());
        QVERIFY(!runningProgram().engineHolder());
        QVERIFY(!SettingsConnection().isOpen());
        // Nothing holds the instance lock any more.
        QLockFile lock(InstanceLockPath());
        // tryLock(0) tries once without waiting, so it succeeds only if the failed start released
        // the instance lock; this QLockFile unlocks when it leaves scope.
        QVERIFY(lock.tryLock(0));
    }

    void folderWithALineBreakIsRefusedAtStart()
    {
        // The fixture's folder name holds CR LF; start refuses it with one critical message ending
        // in the full path, before Settings.dsn is written and without keeping the instance lock.
        DesktopFixture run(QStringLiteral("two\r\nlines"));
        QVERIFY(!run.start());
        QCOMPARE(run.seam.texts(),
                 QStringList{QStringLiteral("Vandrel cannot use the program folder, because its path holds a line break:\r")
                             + run.folder.path()});
        QCOMPARE(run.seam.shown[0].icon, MsgIcon::Critical);
        QVERIFY(!QFileInfo::exists(run.folder.file(QStringLiteral("Settings.dsn"))));
        QVERIFY(!run.main());
        QVERIFY(!SettingsConnection().isOpen());
        QLockFile lock(InstanceLockPath());
        QVERIFY(lock.tryLock(0));
    }

    void missingHelpPageIsNamed()
    {
        DesktopFixture run;
        // Removing the help index page must not stop start: the help screen still shows and names
        // the full path of the missing page.
        const QString page = run.folder.file(QStringLiteral("HelpFiles/help.index.htm"));
        QVERIFY(QFile::remove(page));
        QVERIFY(run.start());
        auto *help = screens().screenAs<frmDocument>(ScreenHelp);
        QVERIFY(help && help->isVisible());
        QVERIFY2(help->WebBrowser1->toPlainText().contains(QStringLiteral("the file ") + page + QStringLiteral(" is missing")),
                 qPrintable(help->WebBrowser1->toPlainText()));
    }

    void secondStartInTheSameSessionEndsSilently()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        frmMain *first = run.main();
        run.seam.clear();
        // A second Program in the same process: StartVandrel returns false, asks nothing, and the
        // first main window stays as it was.
        Program second;
        QVERIFY(!second.StartVandrel(run.folder.path()));
        QVERIFY(run.seam.shown.isEmpty());
        QCOMPARE(run.main(), first);
        QVERIFY(first->isVisible());
    }

    void secondProgramProcessEndsSilently()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        QProcess second;
        // Starts the shipped binary as its own process; merged channels let readAll catch anything
        // it writes to either stream.
        second.setProgram(TestProgramFolder::shippedFolder() + QStringLiteral("/Vandrel"));
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start();
        QVERIFY(second.waitForStarted());
        // waitForFinished returns false after 60 seconds; the process is then killed so it does
        // not outlive the test when the failure is reported.
        const bool ended = second.waitForFinished(60000);
        if (!ended)
            second.kill();
        QVERIFY2(ended, "the second instance kept running");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // A normal exit with code 0 and no output means the second instance left without a word.
        QVERIFY2(second.readAll().trimmed().isEmpty(), "the second instance said something");
    }

    void exitMenuAnsweredNoChangesNothing()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        // The answer is queued before the trigger, since the question is asked inside the
        // triggered slot.
        run.seam.answers.enqueue(MsgAnswer::No);
        run.main()->findChild<QAction *>(QStringLiteral("mnuFileExit"))->trigger();

        // No closes nothing: the window stays, ExitConfirmed stays false and the help screen
        // remains current.
        QCOMPARE(run.seam.shown.size(), 1);
        QCOMPARE(run.seam.shown[0].text, QStringLiteral("Do you want to close all the screens and exit?"));
        QCOMPARE(run.seam.shown[0].icon, MsgIcon::Question);
        QCOMPARE(run.seam.shown[0].title, QStringLiteral("Vandrel Manager"));
        QVERIFY(run.main()->isVisible());
        QVERIFY(!runningProgram().main()->ExitConfirmed);
        QCOMPARE(screens().CurrentScreen(), ScreenHelp);
    }

    void exitMenuAnsweredYesClosesAndStoresTheWindow()
    {
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("Alpha"));
        QVERIFY(run.start());
        frmMain *main = run.main();
        // A known position, so the stored left and top can be checked; values are stored in twips
        // converted from the window's pixels.
        main->move(QPoint(30, 40));
        run.seam.answers.enqueue(MsgAnswer::Yes);
        main->findChild<QAction *>(QStringLiteral("mnuFileExit"))->trigger();

        QCOMPARE(run.seam.texts(), QStringList{QStringLiteral("Do you want to close all the screens and exit?")});
        QVERIFY(!main->isVisible());
        QVERIFY(runningProgram().main()->ExitConfirmed);
        // After Yes, every screen, the tree and the engine holder are gone, and no screen is
        // current.
        QCOMPARE(screens().CurrentScreen(), ScreenNone);
        QVERIFY(!screens().screen(ScreenAdmin));
        QVERIFY(!runningProgram().tree());
        QVERIFY(!runningProgram().engineHolder());
        // Released once control is back in the event loop.
        QCOMPARE(run.engine->destroyed, 0);
        // flushDeletes runs the deferred deletions; the fixture's engine counter moves from 0 to
        // 1, so the engine is destroyed exactly once.
        flushDeletes();
        QCOMPARE(run.engine->destroyed, 1);

        const QMap<QString, QString> stored = storedGeometry();
        // Exactly four keys: left, top, width and height, each in twips.
        QCOMPARE(stored.size(), 4);
        QCOMPARE(stored.value(QStringLiteral("MainLeft")), QString::number(pixelsToTwipsX(main->x(), main)));
        QCOMPARE(stored.value(QStringLiteral("MainTop")), QString::number(pixelsToTwipsY(main->y(), main)));
        QCOMPARE(stored.value(QStringLiteral("MainWidth")),
                 QString::number(pixelsToTwipsX(main->width(), main)));
        QCOMPARE(stored.value(QStringLiteral("MainHeight")),
                 QString::number(pixelsToTwipsY(main->height(), main)));
    }

    void closeRequest_data()
    {
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<bool>("closed");
        // Each row gives the answer to the close question and whether the window should end up
        // closed; the bool drives visibility, ExitConfirmed and whether geometry was stored.
        QTest::newRow("no keeps the program") << MsgAnswer::No << false;
        QTest::newRow("yes closes it") << MsgAnswer::Yes << true;
    }

    void closeRequest()
    {
        QFETCH(MsgAnswer, answer);
        QFETCH(bool, closed);
        DesktopFixture run;
        QVERIFY(run.start());
        run.seam.answers.enqueue(answer);
        // close() asks a different question from the Exit menu, and stores the geometry only when
        // the answer is Yes.
        run.main()->close();
        QCOMPARE(run.seam.texts(), QStringList{QStringLiteral("Do you really want to exit the application?")});
        QCOMPARE(run.seam.shown[0].title, QStringLiteral("Vandrel Manager"));
        QCOMPARE(run.main()->isVisible(), !closed);
        QCOMPARE(runningProgram().main()->ExitConfirmed, closed);
        QCOMPARE(storedGeometry().contains(QStringLiteral("MainWidth")), closed);
    }

    void closeDuringAnExportIsRefusedSilently()
    {
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("Export"));
        QVERIFY(run.start());
        // The export frame lives on the admin screen, which is made only when an account exists,
        // hence the account added above.
        ExportController &exporter = runningProgram().adminScreen()->exportFrame()->controller();
        // While controls are disabled for an export, a close is refused without any question and
        // the window stays.
        exporter.DisableControlsDuringExport();
        run.main()->close();
        QVERIFY(run.seam.shown.isEmpty());
        QVERIFY(run.main()->isVisible());
        // Ends the export state set above.
        exporter.EnableControlsAfterExport();
    }

    void closeDuringACheckWaitsForTheCheckToStop()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        frmMain *main = run.main();
        // Marks a check as running without starting one, so close must deal with a running check.
        runningProgram().checkRun()->setCheckingRunning(true);

        // Exit confirmed, but the check is not to be stopped: the program stays.
        run.seam.answers << MsgAnswer::Yes << MsgAnswer::No;
        main->close();
        QCOMPARE(run.seam.texts(),
                 (QStringList{QStringLiteral("Do you really want to exit the application?"), kStopQuestion}));
        QVERIFY(main->isVisible());
        // ExitConfirmed stays set after the stop question is refused, which is why the second
        // close skips the exit question; no cancel reaches the engine and the shutdown timer is
        // not started.
        QVERIFY(runningProgram().main()->ExitConfirmed);
        QVERIFY(!main->tmrShutDown->isActive());
        QCOMPARE(run.engine->cancels, 0);

        // The second close asks only the stop question.
        run.seam.clear();
        run.seam.answers << MsgAnswer::Yes;
        main->close();
        QCOMPARE(run.seam.texts(), QStringList{kStopQuestion});
        QVERIFY(main->isVisible());
        // Yes to the stop question requests the cancel, sends exactly one cancel to the engine,
        // disables the window, starts the shutdown timer with the SHUTDOWN action and shows the
        // status window.
        QVERIFY(runningProgram().checkRun()->CancelRequested());
        QCOMPARE(run.engine->cancels, 1);
        QVERIFY(!main->isEnabled());
        QVERIFY(main->tmrShutDown->isActive());
        QCOMPARE(main->PendingAction, QStringLiteral("SHUTDOWN"));
        QVERIFY(runningProgram().statusWindow().form() && runningProgram().statusWindow().form()->isVisible());
        QCOMPARE(runningProgram().statusWindow().form()->lblMessage->text(), QStringLiteral("Please wait....System is Shutting Down"));

        // A tick while the check still runs changes nothing; the first one after it closes.
        main->tmrShutDown_Timer();
        QVERIFY(main->isVisible());
        runningProgram().checkRun()->setCheckingRunning(false);
        run.seam.clear();
        main->tmrShutDown_Timer();
        // The closing tick asks nothing, stops the timer and removes the status window.
        QVERIFY(run.seam.shown.isEmpty());
        QVERIFY(!main->isVisible());
        QVERIFY(!main->tmrShutDown->isActive());
        QVERIFY(!runningProgram().statusWindow().form());
    }

    void exitMenuDuringACheckDefersTheExit()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        frmMain *main = run.main();
        runningProgram().checkRun()->setCheckingRunning(true);
        // Both the exit question and the stop question are answered Yes.
        run.seam.answers << MsgAnswer::Yes << MsgAnswer::Yes;
        main->mnuFileExit_Click();
        QCOMPARE(run.seam.texts(),
                 (QStringList{QStringLiteral("Do you want to close all the screens and exit?"), kStopQuestion}));
        // The Exit menu takes the same deferred path as close: exit confirmed, window disabled and
        // kept until a timer tick finds no check running.
        QVERIFY(runningProgram().main()->ExitConfirmed);
        QVERIFY(main->isVisible());
        QVERIFY(main->tmrShutDown->isActive());
        QVERIFY(!main->isEnabled());
        QCOMPARE(runningProgram().statusWindow().form()->lblMessage->text(), QStringLiteral("Please wait....System is Shutting Down"));

        runningProgram().checkRun()->setCheckingRunning(false);
        run.seam.clear();
        main->tmrShutDown_Timer();
        QVERIFY(run.seam.shown.isEmpty());
        QVERIFY(!main->isVisible());
    }

    void minimisedWindowClosesWithoutStoringItsPosition()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        // A minimised window closes on Yes but writes no geometry key at all.
        run.main()->setWindowState(Qt::WindowMinimized);
        run.seam.answers << MsgAnswer::Yes;
        run.main()->close();
        QVERIFY(!run.main()->isVisible());
        QVERIFY(storedGeometry().isEmpty());
    }

    void statusWindowShowsAndHides()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        // The first call creates the status window; a second call reuses the same form and only
        // replaces the label text.
        runningProgram().ShowStatusWindow(QStringLiteral("Please wait.."));
        frmDisplay *status = runningProgram().statusWindow().form();
        QVERIFY(status && status->isVisible());
        QCOMPARE(status->windowTitle(), QStringLiteral("Status"));
        // The status window is 6012 by 672 twips, converted for its own screen.
        QCOMPARE(status->size(), QSize(twipsToPixelsX(6012, status), twipsToPixelsY(672, status)));
        runningProgram().ShowStatusWindow(QStringLiteral("Please wait......Exporting"));
        QCOMPARE(runningProgram().statusWindow().form(), status);
        QCOMPARE(status->lblMessage->text(), QStringLiteral("Please wait......Exporting"));
        // Hiding clears the form pointer and hides the window.
        runningProgram().HideStatusWindow();
        QVERIFY(!runningProgram().statusWindow().form());
        QVERIFY(!status->isVisible());
    }

    void statusTextStaysReadableBehindADisabledWindow()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        runningProgram().ShowStatusWindow(QStringLiteral("Please wait....System is Shutting Down"));
        run.main()->EnableShutDownTimer(QStringLiteral("SHUTDOWN"));
        // EnableShutDownTimer disables the main window and starts the 500 ms timer, which is
        // stopped at once so no tick closes the program during the test.
        run.main()->tmrShutDown->stop();
        auto *label = runningProgram().statusWindow().form()->findChild<QLabel *>(QStringLiteral("lblMessage"));
        QVERIFY(!run.main()->isEnabled());
        QVERIFY(!label->isEnabled());   // disabled with the window it belongs to
        const QPalette palette = label->palette();
        // The label's disabled text colour equals its active one, so the text reads the same on
        // the disabled window, over a disabled background of 255, 192, 192.
        QCOMPARE(palette.color(QPalette::Disabled, QPalette::WindowText),
                 palette.color(QPalette::Active, QPalette::WindowText));
        QCOMPARE(palette.color(QPalette::Disabled, QPalette::Window), QColor(255, 192, 192));
    }

private:
    // Holds the isolated user folders for all tests; QTemporaryDir removes it with its contents
    // when the test object is destroyed.
    QTemporaryDir m_userFolders;
};

// Creates the application object and runs every private slot; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
