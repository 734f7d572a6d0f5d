#pragma once

#include <QMainWindow>
#include <QPointer>

class Program;
class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QStatusBar;
class QTimer;
class QToolBar;
class QVBoxLayout;
class TrayPresence;

// The main window "Vandrel Manager": menus, toolbar, status bar, the account tree on the left
// and one screen at a time on the right. `program` holds the parts it switches; it must outlive
// the window.
class frmLeftMenu;

class frmMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit frmMain(Program &program, QWidget *parent = nullptr);
    ~frmMain() override;

    void Form_Load();

    // The least size of the area below the toolbar: the tree and every screen show all of
    // their controls in it.
    static constexpr int kLeastWorkspaceWidthTwips = 18300;
    static constexpr int kLeastWorkspaceHeightTwips = 7000;

    // The area right of the tree.
    void placeScreen(QWidget *screen);
    void removeScreen(QWidget *screen);
    void placeLeftMenu(frmLeftMenu *tree);

    // Interval checking, toolbar states and the shut-down timer.
    void EnableCheckingInIntervals();
    void DisableToolBarControls();
    void EnableToolBarControls();
    void EnableShutDownTimer(const QString &strProcess);
    void DisableShutDownTimer();

    // Menu, toolbar and timer handlers.
    void mnuNewAccount_Click();
    void mnuDeleteAccount_Click();
    void mnuStartupSettings_Click();
    void mnuFileExit_Click();
    void mnuProgramHelp_Click();
    void Toolbar1_ButtonClick(QAction *button);
    // "Run check of this account" of the account tree: the toolbar as for "Run Check Mail".
    void RunCheckOfAccount(qint16 seqNumber);
    void Timer1_Timer();
    void tmrShutDown_Timer();

    // The tray icon, while the program starts minimised or checks automatically.
    void showTrayIconWhenWanted();
    TrayPresence *tray() const { return m_tray; }

    // Panel 1 of the status bar.
    void setStatusText(const QString &text);
    QString statusText() const;

    // The user has agreed to end the program (the question is not asked again).
    bool ExitConfirmed = false;
    qint16 MinutesElapsed = 0;
    qint16 CheckInterval = 0;
    QString PendingAction;

    QTimer *Timer1 = nullptr;
    QTimer *tmrShutDown = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void applyStringTable();
    void updateClock();
    // The unload steps after an allowed close.
    void Form_Unload();
    // The window's position and size in the per-user settings, in twips; read back at the next
    // start, kept on a screen that is still there.
    void storeWindowPlacement();
    void restoreWindowPlacement();
    // "Delete Account": at once, or deferred to tmrShutDown ("DELETE") while a check runs.
    void DeleteAccountRequested();
    // Places and loads the start-up settings screen.
    void ShowStartUpSettingsScreen();
    void RunCheckMail();

    Program &m_program;
    QSplitter *m_splitter = nullptr;
    QWidget *m_screenArea = nullptr;
    QVBoxLayout *m_screenLayout = nullptr;
    QToolBar *m_toolbar = nullptr;
    QAction *m_stopButton = nullptr;
    QAction *m_runButton = nullptr;
    QLabel *m_panelStatus = nullptr;
    QLabel *m_panelDate = nullptr;
    QLabel *m_panelTime = nullptr;
    QTimer *m_clock = nullptr;
    TrayPresence *m_tray = nullptr;
    bool m_unloaded = false;
};
