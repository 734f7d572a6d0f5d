/*
 * The main window: a menu bar and toolbar, a splitter holding the account tree and the screen
 * area, a status bar with a clock, and a tray presence. Menu captions start as string-table
 * numbers and are replaced in Form_Load. Menu handlers unload the current screen through Program
 * before placing a new one. Timer1 counts minutes toward the automatic check. tmrShutDown polls
 * every half second until a cancelled check run has stopped, then carries out the pending exit,
 * delete or export. Closing asks for confirmation and, while a run is on, whether to stop it;
 * Form_Unload tears down the tray, screens, tree and engine holder.
 */
#include "shell/frmMain.h"

#include "checking/CheckRunController.h"
#include "kit/Icons.h"
#include "data/MessageSeam.h"
#include "shell/Program.h"
#include "kit/StringTable.h"
#include "kit/Twips.h"
#include "data/VandrelError.h"
#include "data/YieldEvents.h"
#include "admin/frmAdmin.h"
#include "accounts/frmLeftMenu.h"
#include "checking/frmMessage.h"
#include "accounts/frmNewAccount.h"
#include "shell/frmStartUpSettings.h"
#include "shell/TrayPresence.h"

#include <QAction>
#include <QCloseEvent>
#include <QDate>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Asked both by the Exit menu item and by the close box while a run is under way.
const QString kStopQuestion = QStringLiteral("System is currently checking bounced mails.")
    + QLatin1Char('\r')
    + QStringLiteral("Do you want to stop checking mails and exit the application?");
const QString kShuttingDown = QStringLiteral("Please wait....System is Shutting Down");

// The area below the toolbar asks for room for the tree and the widest and tallest screen
// beside it (the administration screen with its export frame, the start-up settings), so that
// the window keeps one least size whatever screen it shows; a screen that needs more (larger
// fonts) still asks for more.
class WorkspaceSplitter : public QSplitter
{
public:
    // least is fixed in pixels when the splitter is made; the hint takes the larger of it and what
    // the children need, in each direction.
    WorkspaceSplitter(QSize least, QWidget *parent) : QSplitter(Qt::Horizontal, parent), m_least(least) {}

    QSize minimumSizeHint() const override { return QSplitter::minimumSizeHint().expandedTo(m_least); }

private:
    QSize m_least;
};

// Design captions that are numbers name entries of the string table.
void applyTo(QAction *action)
{
    // Only a caption that parses wholly as an integer, such as "1001", is replaced by
    // LoadResString(1001); any other text stays as it is.
    bool isNumber = false;
    const int id = action->text().toInt(&isNumber);
    if (isNumber)
        action->setText(LoadResString(id));
}

} // namespace

frmMain::frmMain(Program &program, QWidget *parent) : QMainWindow(parent), m_program(program)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Vandrel Manager"));
    setWindowIcon(Icons::program());

    // The least workspace size is converted from twips for this window once, when the splitter is
    // made.
    m_splitter = new WorkspaceSplitter(QSize(twipsToPixelsX(kLeastWorkspaceWidthTwips, this),
                                             twipsToPixelsY(kLeastWorkspaceHeightTwips, this)),
                                       this);
    m_splitter->setObjectName(QStringLiteral("splitMain"));
    m_splitter->setChildrenCollapsible(false);
    m_screenArea = new QWidget(m_splitter);
    m_screenArea->setObjectName(QStringLiteral("screenArea"));
    // The workspace colour shows while no screen is loaded.
    m_screenArea->setBackgroundRole(QPalette::Dark);
    m_screenArea->setAutoFillBackground(true);
    m_screenLayout = new QVBoxLayout(m_screenArea);
    m_screenLayout->setContentsMargins(0, 0, 0, 0);
    m_splitter->addWidget(m_screenArea);
    // Index 0 is still the screen area here; placeLeftMenu later puts the tree at index 0 and
    // gives the screen area stretch 1.
    m_splitter->setStretchFactor(0, 0);
    setCentralWidget(m_splitter);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // 60000 ms gives one tick per minute, counted in MinutesElapsed against CheckInterval.
    Timer1->setInterval(60000);
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
    tmrShutDown = new QTimer(this);
    tmrShutDown->setObjectName(QStringLiteral("tmrShutDown"));
    // Every 500 ms the shut-down timer tests whether the cancelled run has ended before the
    // pending action goes ahead.
    tmrShutDown->setInterval(500);
    connect(tmrShutDown, &QTimer::timeout, this, &frmMain::tmrShutDown_Timer);

    buildMenus();
    buildToolbar();
    buildStatusBar();

    // The tray uses the availability set on Program before start-up; the run-ended connection is
    // made only if a controller exists when the window is built.
    m_tray = new TrayPresence(*this, m_program.trayAvailability(), this);
    if (CheckRunController *run = m_program.checkRun())
        connect(run, &CheckRunController::runEnded, this, [this, run] { m_tray->checkEnded(run->results()); });
}

void frmMain::showTrayIconWhenWanted()
{
    // Both flags are read from the settings row on each call, so settings saved since the last
    // call take effect.
    m_tray->update(m_program.SystemSettings().StartMinimised, m_program.SystemSettings().AutoCheck);
}

frmMain::~frmMain() = default;

void frmMain::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("mnuMain"));

    // Adds an action with an object name, connects its triggered signal to a member handler and
    // returns it for further setup.
    auto item = [this](QMenu *menu, const char *name, const QString &caption, void (frmMain::*handler)()) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    // The numeric captions are placeholders that applyStringTable replaces with string-table text
    // in Form_Load.
    QMenu *file = bar->addMenu(QStringLiteral("1000"));
    file->setObjectName(QStringLiteral("mnuFile"));
    file->menuAction()->setObjectName(QStringLiteral("mnuFile"));
    QAction *newAccount = item(file, "mnuNewAccount", QStringLiteral("1001"), &frmMain::mnuNewAccount_Click);
    newAccount->setIcon(Icons::smallIcon(QStringLiteral("closed")));
    newAccount->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    file->addSeparator();
    item(file, "mnuDeleteAccount", QStringLiteral("1003"), &frmMain::mnuDeleteAccount_Click);
    file->addSeparator();
    item(file, "mnuStartupSettings", QStringLiteral("1004"), &frmMain::mnuStartupSettings_Click);
    file->addSeparator();
    item(file, "mnuFileExit", QStringLiteral("1012"), &frmMain::mnuFileExit_Click)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *help = bar->addMenu(QStringLiteral("1031"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    help->menuAction()->setObjectName(QStringLiteral("mnuHelp"));
    QAction *programHelp = item(help, "mnuProgramHelp", QStringLiteral("1032"), &frmMain::mnuProgramHelp_Click);
    programHelp->setIcon(Icons::smallIcon(QStringLiteral("smlBook")));
    programHelp->setShortcut(QKeySequence(Qt::Key_F1));
}

void frmMain::buildToolbar()
{
    m_toolbar = addToolBar(QStringLiteral("Toolbar1"));
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->setIconSize(QSize(24, 24));

    // Toolbar1_ButtonClick tells the buttons apart by their data keys ("stop", "run", "Running"),
    // not by their text.
    m_stopButton = m_toolbar->addAction(Icons::toolbarImage(1), QStringLiteral("OFF (Stop) "));
    m_stopButton->setObjectName(QStringLiteral("Toolbar1_Button1"));
    m_stopButton->setData(QStringLiteral("stop"));
    m_stopButton->setToolTip(QStringLiteral("Stop Checking Mail For All Accounts"));

    m_runButton = m_toolbar->addAction(Icons::toolbarImage(4), QStringLiteral("Run Check Mail  "));
    m_runButton->setObjectName(QStringLiteral("Toolbar1_Button2"));
    m_runButton->setData(QStringLiteral("run"));
    m_runButton->setToolTip(QStringLiteral("Click to check all active accounts"));
    // Checkable, so the run button shows pressed while a run is under way.
    m_runButton->setCheckable(true);
    m_runButton->setShortcut(QKeySequence(Qt::Key_F5));

    connect(m_toolbar, &QToolBar::actionTriggered, this, &frmMain::Toolbar1_ButtonClick);
}

void frmMain::buildStatusBar()
{
    QStatusBar *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("sbStatusBar"));
    setStatusBar(bar);
    m_panelStatus = new QLabel(bar);
    m_panelStatus->setObjectName(QStringLiteral("sbStatusBar_Panel1"));
    m_panelStatus->setMinimumWidth(200);
    // Stretch 1 lets the status panel take the spare width, while the date and time stay at the
    // right as permanent widgets.
    bar->addWidget(m_panelStatus, 1);
    m_panelDate = new QLabel(bar);
    m_panelDate->setObjectName(QStringLiteral("sbStatusBar_Date"));
    bar->addPermanentWidget(m_panelDate);
    m_panelTime = new QLabel(bar);
    m_panelTime->setObjectName(QStringLiteral("sbStatusBar_Time"));
    bar->addPermanentWidget(m_panelTime);
    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &frmMain::updateClock);
    // updateClock also runs once at once, so the panels are not empty until the first tick.
    m_clock->start();
    updateClock();
}

void frmMain::updateClock()
{
    // The default locale shows the date and time in the system's short formats, with a space on
    // each side.
    const QLocale locale;
    m_panelDate->setText(QStringLiteral(" ") + locale.toString(QDate::currentDate(), QLocale::ShortFormat)
                         + QStringLiteral(" "));
    m_panelTime->setText(QStringLiteral(" ") + locale.toString(QTime::currentTime(), QLocale::ShortFormat)
                         + QStringLiteral(" "));
}

void frmMain::applyStringTable()
{
    // findChildren also finds submenus; the menu's own title action and each of its item actions
    // are translated.
    for (QMenu *menu : menuBar()->findChildren<QMenu *>()) {
        applyTo(menu->menuAction());
        for (QAction *action : menu->actions())
            applyTo(action);
    }
}

void frmMain::Form_Load()
{
    guardedRun(QStringLiteral("Error in Form_Load"), [&] {
        applyStringTable();
        // The window opens at its load size, or larger when a screen needs more.
        layout()->activate();
        // 12090 by 8900 twips is the load size, grown to the minimum if needed; the window is then
        // centred on the primary screen.
        resize(QSize(twipsToPixelsX(12090, this), twipsToPixelsY(8900, this)).expandedTo(minimumSize()));
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = geometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        // A complete stored placement replaces the centred position; otherwise the window stays
        // where it was just put.
        restoreWindowPlacement();
        // Both minute counters start at zero; CheckInterval gets its value only in
        // EnableCheckingInIntervals.
        tmrShutDown->stop();
        MinutesElapsed = 0;
        CheckInterval = 0;
    });
}

// --- where the window stands ------------------------------------------------------------------

namespace {

const QString kPlacementGroup = QStringLiteral("Settings");
const char *const kPlacementKeys[] = {"MainLeft", "MainTop", "MainWidth", "MainHeight"};

} // namespace

void frmMain::storeWindowPlacement()
{
    // Stored in twips as decimal text under organisation and application "Vandrel", group
    // Settings, so restore can reject values it cannot parse.
    QSettings settings(QStringLiteral("Vandrel"), QStringLiteral("Vandrel"));
    settings.beginGroup(kPlacementGroup);
    // x() and y() are the frame's position, while width() and height() are the size without the
    // frame.
    const int values[] = {pixelsToTwipsX(x(), this), pixelsToTwipsY(y(), this), pixelsToTwipsX(width(), this),
                          pixelsToTwipsY(height(), this)};
    for (int i = 0; i < 4; ++i)
        settings.setValue(QLatin1String(kPlacementKeys[i]), QString::number(values[i]));
    settings.endGroup();
}

void frmMain::restoreWindowPlacement()
{
    QSettings settings(QStringLiteral("Vandrel"), QStringLiteral("Vandrel"));
    settings.beginGroup(kPlacementGroup);
    int values[4] = {};
    // All four values must parse before anything changes; a partial set leaves the window as it
    // was.
    for (int i = 0; i < 4; ++i) {
        bool isNumber = false;
        values[i] = settings.value(QLatin1String(kPlacementKeys[i])).toString().toInt(&isNumber);
        if (!isNumber)
            return;   // never stored, or not by this program: the window opens centred
    }
    QRect placed(twipsToPixelsX(values[0], this), twipsToPixelsY(values[1], this), twipsToPixelsX(values[2], this),
                 twipsToPixelsY(values[3], this));
    layout()->activate();
    // A stored size smaller than what the current children need is grown to the minimum.
    placed.setSize(placed.size().expandedTo(minimumSize()));
    // A screen that is gone, or smaller now, must not leave the window out of reach.
    const QScreen *screen = QGuiApplication::screenAt(placed.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        // The size is capped to the available area, but the minimum wins on a screen smaller than
        // it.
        placed.setSize(placed.size().boundedTo(available.size()).expandedTo(minimumSize()));
        // A top-left corner outside the available area, or a rectangle that does not touch it,
        // recentres the window; a window that only reaches past the right edge, with its corner
        // inside, stays where it is.
        if (!available.contains(placed.topLeft()) || !available.intersects(placed))
            placed.moveCenter(available.center());
    }
    resize(placed.size());
    move(placed.topLeft());
}

void frmMain::placeLeftMenu(frmLeftMenu *tree)
{
    // "Delete Account" has nothing to delete without a selected account.
    if (QAction *deleteAccount = findChild<QAction *>(QStringLiteral("mnuDeleteAccount"))) {
        // Set once from the tree's current state, then kept in step by the tree's
        // selectedAccountChanged signal.
        deleteAccount->setEnabled(tree->hasSelectedAccount());
        connect(tree, &frmLeftMenu::selectedAccountChanged, deleteAccount, &QAction::setEnabled);
    }
    // Index 0 puts the tree left of the screen area, and the stretch factors let only the screen
    // area grow with the window.
    m_splitter->insertWidget(0, tree);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    const int treeWidth = twipsToPixelsX(2835, this);
    // The tree keeps its width whatever the screen beside it needs; the screens give way.
    tree->setMinimumWidth(treeWidth);
    // qMax(1, ...) keeps a positive width for the screen area even while the window is still
    // narrower than the tree.
    m_splitter->setSizes({treeWidth, qMax(1, width() - treeWidth)});
}

void frmMain::placeScreen(QWidget *screen)
{
    // Reparenting into the screen area and adding it to that layout makes the screen fill the area
    // beside the tree.
    screen->setParent(m_screenArea);
    // A screen covers the workspace with the ordinary window colour.
    screen->setBackgroundRole(QPalette::Window);
    screen->setAutoFillBackground(true);
    m_screenLayout->addWidget(screen);
}

void frmMain::removeScreen(QWidget *screen)
{
    // This only takes the screen out of the layout; Screens::unloadScreen hides, detaches and
    // deletes it.
    m_screenLayout->removeWidget(screen);
}

void frmMain::setStatusText(const QString &text)
{
    m_panelStatus->setText(text);
}

QString frmMain::statusText() const
{
    return m_panelStatus->text();
}

// --- menus ---------------------------------------------------------------------------------

void frmMain::mnuNewAccount_Click()
{
    guardedRun(QStringLiteral("Error in mnuNewAccount_Click"), [&] {
        // Each menu screen first unloads whatever screen is current, so at most one stays loaded.
        m_program.UnloadCurrentForm(m_program.screens().CurrentScreen());
        // The new-account screen is given the tree and placed in the window before its Form_Load
        // runs.
        auto *form = new frmNewAccount(m_program.tree());
        m_program.screens().placeScreen(ScreenNewAccount, form);
        form->Form_Load();
    });
}

void frmMain::mnuDeleteAccount_Click()
{
    DeleteAccountRequested();
}

void frmMain::mnuStartupSettings_Click()
{
    guardedRun(QStringLiteral("Error in mnuStartupSettings_Click"), [&] {
        m_program.UnloadCurrentForm(m_program.screens().CurrentScreen());
        ShowStartUpSettingsScreen();
    });
}

void frmMain::mnuProgramHelp_Click()
{
    guardedRun(QStringLiteral("Error in mnuProgramHelp_Click"), [&] {
        m_program.UnloadCurrentForm(m_program.screens().CurrentScreen());
        m_program.ShowHelp();
    });
}

void frmMain::mnuFileExit_Click()
{
    guardedRun(QStringLiteral("Error in mnuFileExit_Click"), [&] {
        // ExitConfirmed skips this question when an earlier step, such as a shut-down waiting on a
        // run, already confirmed.
        if (!ExitConfirmed
            && !msgYesNo(QStringLiteral("Do you want to close all the screens and exit?"),
                         MsgIcon::Question, windowTitle()))
            return;
        // With a run on, Yes cancels it, shows the shut-down status window and leaves the exit to
        // tmrShutDown, which calls this handler again once the run has stopped; No changes
        // nothing.
        if (m_program.CheckingRunning()) {
            if (messageSeam().showMessage(MsgIcon::None, MsgButtons::YesNo, applicationTitle(),
                                          kStopQuestion) == MsgAnswer::Yes) {
                m_program.CancelCheckingMail();
                m_program.ShowStatusWindow(kShuttingDown);
                ExitConfirmed = true;
                EnableShutDownTimer(QStringLiteral("SHUTDOWN"));
            }
            return;
        }
        // ExitConfirmed makes closeEvent skip its own question, so close() goes straight on to
        // Form_Unload.
        yieldEvents();
        DisableShutDownTimer();
        ExitConfirmed = true;
        close();
    });
}

// The close box, the system menu and the desktop session all end up here.
void frmMain::closeEvent(QCloseEvent *event)
{
    // Once Form_Unload has run, any later close is accepted without a question.
    if (m_unloaded) {
        event->accept();
        return;
    }
    // While an export runs, the close is refused without any message.
    if (m_program.ExportRunning()) {
        event->ignore();
        return;
    }
    if (!ExitConfirmed) {
        if (!msgYesNo(QStringLiteral("Do you really want to exit the application?"), MsgIcon::Question,
                      windowTitle())) {
            event->ignore();
            return;
        }
        ExitConfirmed = true;
    }
    // With no run on, the close is accepted and Form_Unload runs at once.
    if (!m_program.CheckingRunning()) {
        yieldEvents();
        event->accept();
        Form_Unload();
        return;
    }
    // With a run on, this close is ignored whatever the answer; Yes starts the cancel and the
    // shut-down timer, which later repeats the exit through mnuFileExit_Click.
    if (messageSeam().showMessage(MsgIcon::None, MsgButtons::YesNo, applicationTitle(), kStopQuestion)
        == MsgAnswer::Yes) {
        m_program.CancelCheckingMail();
        m_program.ShowStatusWindow(kShuttingDown);
        EnableShutDownTimer(QStringLiteral("SHUTDOWN"));
        ExitConfirmed = true;
    }
    event->ignore();
}

void frmMain::Form_Unload()
{
    // Set before anything else, so a close that comes during teardown is accepted at once.
    m_unloaded = true;
    guardedRun(QStringLiteral("Error in Form_Unload"), [&] {
        m_program.HideStatusWindow();
        // Passing false for both flags removes the tray icon whatever the settings say.
        m_tray->update(false, false);
        m_program.UnloadCurrentForm(m_program.screens().CurrentScreen());
        // After takeTree, Program has no tree, so later calls to tree() get nullptr instead of a
        // widget waiting to be deleted.
        if (frmLeftMenu *tree = m_program.takeTree()) {
            tree->hide();
            tree->deleteLater();
        }
        // A minimised window's geometry is not stored, so the placement stored before is kept.
        if (!isMinimized())
            storeWindowPlacement();
        Timer1->stop();
        tmrShutDown->stop();
        // Releases the engine object once control is back in the event loop: the engine's
        // own final status may be what led here.
        if (frmMessage *engineHolder = m_program.takeEngineHolder())
            engineHolder->deleteLater();
    });
}

// --- interval checking, toolbar, shut-down timer ----------------------------------------------

void frmMain::EnableCheckingInIntervals()
{
    guardedRun(QStringLiteral("Error in EnableCheckingInIntervals"), [&] {
        // Called whenever the settings may have changed: after they were saved, too.
        showTrayIconWhenWanted();
        // With AutoCheck off, Timer1 is not stopped, but its ticks only count minutes, since
        // Timer1_Timer and RunCheckMail both test AutoCheck.
        if (m_program.SystemSettings().AutoCheck) {
            // CheckInterval takes the CheckMail minutes now; restarting Timer1 and zeroing
            // MinutesElapsed begins a full interval again.
            CheckInterval = m_program.SystemSettings().CheckMail;
            setStatusText(QString::number(CheckInterval) + QStringLiteral(" minute(s) for Autocheck"));
            Timer1->start();
            MinutesElapsed = 0;
        } else {
            setStatusText(QString());
        }
    });
}

void frmMain::DisableToolBarControls()
{
    guardedRun(QStringLiteral("Error in DisableToolBarControlls"), [&] {
        // The data key "Running" makes any further click on the run button only keep it pressed.
        m_runButton->setData(QStringLiteral("Running"));
        m_runButton->setIcon(Icons::toolbarImage(2));
        m_runButton->setToolTip(QStringLiteral("Running "));
        m_runButton->setText(QStringLiteral("Checking Mail "));
        setStatusText(QStringLiteral("Checking Mail"));
        m_runButton->setChecked(true);
        // Escape stops the run under way; at any other time it is left to the screens.
        m_stopButton->setShortcut(QKeySequence(Qt::Key_Escape));
    });
}

void frmMain::EnableToolBarControls()
{
    guardedRun(QStringLiteral("Error in EnableToolBarControlls"), [&] {
        m_runButton->setIcon(Icons::toolbarImage(4));
        m_runButton->setChecked(false);
        m_runButton->setText(QStringLiteral("Run Check Mail "));
        m_runButton->setData(QStringLiteral("run"));
        // An empty key sequence removes the Escape shortcut again.
        m_stopButton->setShortcut(QKeySequence());
        setStatusText(QString());
    });
}

void frmMain::Toolbar1_ButtonClick(QAction *button)
{
    guardedRun(QStringLiteral("Error in Toolbar1_ButtonClick"), [&] {
        const QString key = button->data().toString();
        // A click toggles a checkable button, so during a run it is set back to checked to keep
        // looking pressed.
        if (key == QLatin1String("Running")) {
            button->setChecked(true);
            return;
        }
        if (key == QLatin1String("run")) {
            DisableToolBarControls();
            // The toolbar is switched to running before the start; without an engine holder the
            // start reports its own error.
            m_program.StartCheckingVandrelUsingDLL();
            return;
        }
        if (key == QLatin1String("stop")) {
            // Cancel is asked for first; the red wait message appears only if a run is still under
            // way afterwards.
            m_program.CancelCheckingMail();
            if (m_program.CheckingRunning())
                m_program.ShowStatusInAdmin(QStringLiteral("Please wait..Cancelling Check Mail"), StatusColour::Red);
        }
    });
}

void frmMain::RunCheckOfAccount(qint16 seqNumber)
{
    guardedRun(QStringLiteral("Error in RunCheckOfAccount"), [&] {
        // While a run is under way this does nothing, so no single-account run starts beside it.
        if (m_program.CheckingRunning())
            return;
        DisableToolBarControls();
        m_program.StartCheckingOneAccount(seqNumber);
    });
}

void frmMain::Timer1_Timer()
{
    guardedRun(QStringLiteral("Error in Timer1_Timer"), [&] {
        // Each tick counts one minute; the countdown text is refreshed only while no run is on and
        // AutoCheck is set.
        MinutesElapsed = qint16(MinutesElapsed + 1);   // wraps past 32767 instead of failing
        // Minutes past the interval (no check started at its end) count as none left.
        if (!m_program.CheckingRunning() && m_program.SystemSettings().AutoCheck)
            setStatusText(QString::number(qMax(0, CheckInterval - MinutesElapsed))
                          + QStringLiteral(" minute(s) for Autocheck"));
        // The check starts only on the tick where MinutesElapsed equals CheckInterval: with
        // CheckMail 5, ticks 1 to 4 show 4 down to 1 minutes left, and tick 5 calls RunCheckMail.
        // This file resets the count only in Form_Load and EnableCheckingInIntervals.
        if (MinutesElapsed == CheckInterval)
            RunCheckMail();
    });
}

void frmMain::RunCheckMail()
{
    guardedRun(QStringLiteral("Error in RunCheckMail"), [&] {
        // Returns when a run is already on, or when automatic checking was switched off after the
        // timer started.
        if (m_program.CheckingRunning() || !m_program.SystemSettings().AutoCheck)
            return;
        // With CheckMail 15 this shows "Auto Checking Mails....Interval:15 min" in blue.
        m_program.ShowStatusInAdmin(QStringLiteral("Auto Checking Mails....Interval:") + QString::number(m_program.SystemSettings().CheckMail)
                              + QStringLiteral(" min"),
                          StatusColour::Blue);
        DisableToolBarControls();
        // Nobody watches an automatic check: a failure must not wait in a box for a click.
        if (CheckRunController *run = m_program.checkRun())
            run->setUnattended(true);
        m_program.StartCheckingVandrelUsingDLL();
    });
}

void frmMain::EnableShutDownTimer(const QString &strProcess)
{
    guardedRun(QStringLiteral("Error in EnableShutDownTimer"), [&] {
        // PendingAction names what tmrShutDown_Timer does once the run has stopped: SHUTDOWN,
        // DELETE or EXPORT.
        PendingAction = strProcess;
        // SHUTDOWN disables the whole window and DELETE only the tree; any other action disables
        // nothing here.
        if (strProcess == QLatin1String("SHUTDOWN"))
            setEnabled(false);
        else if (strProcess == QLatin1String("DELETE") && m_program.tree())
            m_program.tree()->setEnabled(false);
        tmrShutDown->start();
    });
}

void frmMain::DisableShutDownTimer()
{
    guardedRun(QStringLiteral("Error in DisableShutDownTimer"), [&] {
        tmrShutDown->stop();
        // Also hides the status window shown while waiting for the run to stop.
        m_program.HideStatusWindow();
    });
}

void frmMain::tmrShutDown_Timer()
{
    guardedRun(QStringLiteral("Error in tmrShutDown_Timer"), [&] {
        // Three calls to yieldEvents come before CheckingRunning is read, so pending events get a
        // chance to run first.
        for (int i = 0; i < 3; ++i)
            yieldEvents();
        // While the run is still on, the timer simply fires again 500 ms later.
        if (m_program.CheckingRunning())
            return;
        // Each action stops this timer itself.
        if (PendingAction == QLatin1String("SHUTDOWN")) {
            // mnuFileExit_Click now finds ExitConfirmed set and no run, so it stops this timer and
            // closes the window.
            mnuFileExit_Click();
        } else if (PendingAction == QLatin1String("DELETE")) {
            if (frmLeftMenu *tree = m_program.tree()) {
                tree->DeleteSelectedAccount();
                // Turns the tree back on after EnableShutDownTimer disabled it for the wait.
                tree->setEnabled(true);
            } else {
                // Without a tree there is nothing to delete, so the timer is stopped here, as it
                // is for an export without an administration screen.
                DisableShutDownTimer();
            }
        } else if (PendingAction == QLatin1String("EXPORT")) {
            if (frmAdmin *admin = m_program.adminScreen())
                admin->ExportData();
            else
                DisableShutDownTimer();
        }
    });
}

void frmMain::DeleteAccountRequested()
{
    guardedRun(QStringLiteral("Error in mnuDeleteAccount_Click"), [&] {
        // With no run on, the tree deletes its selected account at once; without a tree nothing
        // happens.
        if (!m_program.CheckingRunning()) {
            if (frmLeftMenu *tree = m_program.tree())
                tree->DeleteSelectedAccount();
            return;
        }
        if (msgYesNo(QStringLiteral("System is currently checking bounced mails") + QLatin1Char('\r')
                     + QStringLiteral("Do you want to stop checking mails and delete account?"))) {
            m_program.CancelCheckingMail();
            m_program.ShowStatusWindow(QStringLiteral("Please wait.."));
            EnableShutDownTimer(QStringLiteral("DELETE"));
        } else {
            msgInformation(QStringLiteral("Accounts cannot be deleted while checking mails"));
        }
    });
}

void frmMain::ShowStartUpSettingsScreen()
{
    // Made without a parent; placeScreen reparents it into the screen area before its Form_Load
    // runs.
    auto *form = new frmStartUpSettings(m_program);
    m_program.screens().placeScreen(ScreenStartUpSettings, form);
    form->Form_Load();
}
