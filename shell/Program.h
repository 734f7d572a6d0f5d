#pragma once

#include "shell/Screens.h"
#include "kit/StatusWindow.h"
#include "shell/TrayPresence.h"

#include <QPointer>
#include <QString>
#include <memory>

class AccountTreeHost;
class CheckRunController;
class CheckRunHost;
class ExportHost;
class QLockFile;
class frmAdmin;
class frmLeftMenu;
class frmMain;
class frmMessage;
struct AdminScreenContext;

// The tblSettings row in memory, filled by LoadSystemSettings.
struct SystemSettingsRecord
{
    bool StartMinimised = false;
    bool AutoCheck = false;
    qint16 CheckMail = 0;     // interval of automatic checking, minutes
    qint16 DisplayMail = 0;   // page size of the address list
};

// The desktop program: start-up, the main window, the account tree, the screens right of it,
// the engine holder, the settings row and the status window, and the end. It wires the
// screens below it to each other through the hosts they were made with. main() makes one;
// tests make their own.
class Program
{
public:
    Program();
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // The start-up routine. `folder` is the program folder (empty: the usual one). Returns false
    // when the program must end at once: another instance runs, or the settings cannot be read.
    bool StartVandrel(const QString &folder = {});
    // The program: StartVandrel, then the event loop. The exit code.
    int RunVandrel();
    // Closes whatever StartVandrel opened without asking anything: windows, the engine holder,
    // the connections and the single-instance lock (ending the program at once; tests).
    void EndVandrel();

    // Fills the settings row from tblSettings. On failure the program ends with the message of
    // an unreadable settings database; the result is then false.
    bool LoadSystemSettings();
    const SystemSettingsRecord &SystemSettings() const { return m_settings; }

    void ShowStartInterface();
    void ShowHelp();
    void ShowStatusWindow(const QString &message);
    void HideStatusWindow();

    // Switching the screen right of the tree, and the display connection that follows the
    // account selected in the tree (Navigation.cpp).
    // Unloads the screen of `code` (1002 to 1005) and sets CurrentScreen to 0; other codes do nothing.
    void UnloadCurrentForm(qint16 code);
    // Unloads the current screen and shows the administration screen.
    void ShowAdminForm();
    void ShowTheDefaultScreen(const QString &AccountName);
    // Shows the frame of the administration screen named by `screen` ("Admin", "Mail Server",
    // "Log File", "Export Bounced") for the account.
    void SetSelectedScreen(const QString &AccountName, const QString &screen);
    // Opens DisplayConnection on DSN<SelectedAccountSeqNumber>.dsn unless it is open on it already.
    void SetDisplayConnectionForAccount();

    // The check run's procedures for the window: on the controller of the engine holder; without
    // a holder they report their error (StartCheckingVandrelUsingDLL, ShowStatusInAdmin) or do
    // nothing (CancelCheckingMail).
    void StartCheckingVandrelUsingDLL();
    // A run of account `seqNumber` alone, switched on or not.
    void StartCheckingOneAccount(qint16 seqNumber);
    void CancelCheckingMail();
    void ShowStatusInAdmin(const QString &message, qint32 colour);
    // A check run is under way.
    bool CheckingRunning() const;
    // The export of the administration screen is under way.
    bool ExportRunning() const;

    frmMain *main() const;
    frmLeftMenu *tree() const;
    frmMessage *engineHolder() const;
    // Hand the engine holder, the tree over for release: from now on there is none.
    frmMessage *takeEngineHolder();
    frmLeftMenu *takeTree();
    // The controller of the engine holder, or nullptr.
    CheckRunController *checkRun() const;
    // The administration screen while it is loaded.
    frmAdmin *adminScreen() const;
    Screens &screens() { return m_screens; }
    // Whether the desktop has a system tray, for the main window's tray icon; empty (the
    // default): ask the desktop. Set before StartVandrel (tests).
    void setTrayAvailability(TrayPresence::Availability available) { m_trayAvailable = std::move(available); }
    const TrayPresence::Availability &trayAvailability() const { return m_trayAvailable; }
    StatusWindow &statusWindow() { return m_status; }

private:
    class CheckHost;
    class ExportWindowHost;
    class TreeHost;

    // Ends the program without asking: at start-up StartVandrel reports it, later the event loop ends.
    void EndProgramAtOnce();
    AdminScreenContext adminScreenContext();
    QString selectedAccountName() const;
    QString selectedAccountSeqNumber() const;
    // The addresses of `account` changed under the screens: a list showing them reloads.
    void accountDataChanged(const QString &account);

    std::unique_ptr<QLockFile> m_instanceLock;
    bool m_eventLoopRunning = false;
    bool m_endedAtOnce = false;
    SystemSettingsRecord m_settings;
    Screens m_screens;
    StatusWindow m_status;
    QPointer<frmMessage> m_engineHolder;
    QPointer<frmMain> m_main;
    QPointer<frmLeftMenu> m_tree;
    std::unique_ptr<CheckHost> m_checkHost;
    std::unique_ptr<ExportWindowHost> m_exportHost;
    std::unique_ptr<TreeHost> m_treeHost;
    TrayPresence::Availability m_trayAvailable;
};

// The one-instance lock file (in the user's runtime folder, else the temporary folder).
QString InstanceLockPath();
