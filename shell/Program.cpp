/*
 * Starts, runs and ends the desktop program. StartVandrel takes a per-user instance lock, prepares
 * the program folder and the settings database, creates the engine holder, the main window and the
 * account tree, and then shows the first screen. RunVandrel puts that start and EndVandrel's
 * teardown around the Qt event loop. The Program owns the three hosts that the windows call back
 * through, and it keeps pointers to its windows that the take functions clear before deletion.
 * Screen changes go through UnloadCurrentForm, and check-run requests are passed to the engine
 * holder's controller.
 */
#include "shell/Program.h"

#include "data/AccountStore.h"
#include "data/CDBConnection.h"
#include "checking/CheckRunController.h"
#include "data/DataSources.h"
#include "shell/DesktopHosts.h"
#include "admin/ExportBouncedFrame.h"
#include "kit/Icons.h"
#include "data/InstallSettings.h"
#include "data/MessageSeam.h"
#include "data/ProgramFolder.h"
#include "data/SettingsStore.h"
#include "data/VandrelError.h"
#include "data/YieldEvents.h"
#include "admin/frmAdmin.h"
#include "shell/frmDocument.h"
#include "accounts/frmLeftMenu.h"
#include "shell/frmMain.h"
#include "checking/frmMessage.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <unistd.h>

// The hosts exist before any window, since the engine holder and the tree are constructed with
// references to them.
Program::Program()
    : m_checkHost(std::make_unique<CheckHost>(*this)),
      m_exportHost(std::make_unique<ExportWindowHost>(*this)),
      m_treeHost(std::make_unique<TreeHost>(*this))
{
}

Program::~Program()
{
    // A program that never started (a second instance) leaves the first one's connections alone.
    if (m_instanceLock || m_main || m_tree || m_engineHolder)
        EndVandrel();
}

void Program::EndProgramAtOnce()
{
    // The flag makes RunVandrel return 1 whether the end comes before or during the event loop.
    m_endedAtOnce = true;
    EndVandrel();
    // An exit is requested only while exec runs; before it there is no loop to leave.
    if (m_eventLoopRunning)
        QCoreApplication::exit(1);
}

QString InstanceLockPath()
{
    // Falls back to the temporary folder when no runtime folder is reported or it does not exist.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    // The runtime folder is the user's own; the shared temporary folder needs the user's id.
    return folder + QStringLiteral("/Vandrel-") + QString::number(::getuid()) + QStringLiteral(".lock");
}

bool Program::StartVandrel(const QString &folder)
{
    // Resolved once, so every later use sees the same folder.
    setProgramFolder(folder.isEmpty() ? programFolder() : folder);
    // Reloaded after the folder is fixed, so the settings are read from that folder.
    InstallSettings::reload();

    // 1. A second instance ends silently.
    auto lock = std::make_unique<QLockFile>(InstanceLockPath());
    lock->setStaleLockTime(0);   // only a lock whose owner has died is stale
    // A timeout of 0 returns at once without waiting when another process holds the lock.
    if (!lock->tryLock(0))
        return false;
    // Kept until EndVandrel resets it, so the lock is held for the program's life; its presence
    // also tells the destructor that this instance started.
    m_instanceLock = std::move(lock);

    // 2.
    m_settings = SystemSettingsRecord();
    m_screens.setCurrentScreen(ScreenNone);
    m_status.close();

    // A non-empty text is the reason the folder cannot be used; it is shown, and the program ends
    // with code 1.
    const QString refusal = PrepareProgramFolder();
    if (!refusal.isEmpty()) {
        msgError(refusal);
        EndProgramAtOnce();
        return false;
    }

    // 3. The connection holders start closed.
    SettingsConnection().CloseConnection();
    DisplayConnection().CloseConnection();

    // 4. The engine holder creates the engine. The program holds its folder's check-run lock
    // while it runs, so vandrel-check leaves the folder alone; when vandrel-check has it now,
    // the first run after it has finished takes it.
    auto *engineHolder = new frmMessage(*m_checkHost, qApp);
    m_engineHolder = engineHolder;
    engineHolder->run().holdFolder();
    engineHolder->Form_Load();

    // 5., 6.
    CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString());
    RewriteMovedAccountDataSources();
    SettingsConnection().OpenConnection(QStringLiteral("Settings.dsn"), QStringLiteral("admin"),
                                        InstallSettings::databasePassword());

    // 7.
    if (!LoadSystemSettings())
        return false;
    try {
        upgradeAccountsTable(SettingsConnection().ConnBounce);
    } catch (...) {
        // A settings database this program may not change is read as it is: accounts use the
        // settings' port, and storing a port of their own fails with its report.
    }

    // 8.
    auto *main = new frmMain(*this);
    m_main = main;
    m_screens.setMainWindow(main);
    m_status.setOwner(main);
    // The state is set before show, so the window first appears minimised.
    if (m_settings.StartMinimised)
        main->setWindowState(Qt::WindowMinimized);
    main->Form_Load();
    main->show();
    main->showTrayIconWhenWanted();

    // 9., 10.
    ShowStartInterface();
    // Interval checking starts only after the first screen is up, and only when the stored Active
    // value was 1.
    if (m_settings.AutoCheck)
        main->EnableCheckingInIntervals();
    return true;
}

int Program::RunVandrel()
{
    QApplication::setOrganizationName(QStringLiteral("Vandrel"));
    QApplication::setApplicationName(QStringLiteral("Vandrel"));
    QApplication::setDesktopFileName(QStringLiteral("vandrel"));
    QApplication::setWindowIcon(Icons::program());
    m_endedAtOnce = false;
    // A failed start is either a second instance, returning 0 because m_endedAtOnce stayed false,
    // or a refusal that went through EndProgramAtOnce, returning 1.
    if (!StartVandrel()) {
        EndVandrel();
        return m_endedAtOnce ? 1 : 0;   // a second instance ends quietly
    }
    m_eventLoopRunning = true;
    const int code = QApplication::exec();
    m_eventLoopRunning = false;
    // The engine holder unloaded with the main window goes now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EndVandrel();
    // An end through EndProgramAtOnce during the loop returns 1, whatever code exec gave.
    return m_endedAtOnce ? 1 : code;
}

void Program::EndVandrel()
{
    m_status.close();
    // Every screen code is unloaded, whichever screen is current.
    for (qint16 code : {ScreenNewAccount, ScreenAdmin, ScreenStartUpSettings, ScreenHelp})
        m_screens.unloadScreen(code);
    if (frmLeftMenu *tree = takeTree()) {
        tree->hide();
        tree->deleteLater();
    }
    // The pointer is cleared and the main window detached from the screens and the status window
    // before it is hidden, so nothing reaches it while its deletion is pending.
    if (frmMain *main = m_main) {
        m_main = nullptr;
        m_screens.setMainWindow(nullptr);
        m_status.setOwner(nullptr);
        main->hide();
        main->deleteLater();
    }
    // The engine holder is deleted at once, while the tree and main window go through deleteLater.
    delete takeEngineHolder();
    DisplayConnection().CloseConnection();
    SettingsConnection().CloseConnection();
    m_instanceLock.reset();
}

bool Program::LoadSystemSettings()
{
    try {
        SettingsStore::upgradeIfPossible(SettingsConnection().ConnBounce);
        // With no stored record the defaults set in StartVandrel stay; MinTask 1 means start
        // minimised, any other value does not.
        if (const std::optional<StoredSettings> settings = SettingsStore::readStoredSettings(SettingsConnection().ConnBounce)) {
            SystemSettingsRecord loaded;
            loaded.StartMinimised = settings->MinTask() == 1;
            loaded.AutoCheck = settings->Active() == 1;
            loaded.CheckMail = settings->CheckMail();
            loaded.DisplayMail = settings->DisplayMail();
            m_settings = loaded;
        }
        return true;
    } catch (...) {
        // Any exception from the upgrade or the read ends the program with code 1.
        msgError(QStringLiteral("Application couldnt open one of the major files!Application will be Terminated"));
        EndProgramAtOnce();
        return false;
    }
}

void Program::ShowStartInterface()
{
    guardedRun(QStringLiteral("Error in ShowStartInterface"), [&] {
        frmLeftMenu *tree = m_tree;
        if (!tree) {
            tree = new frmLeftMenu(*m_treeHost);
            m_tree = tree;
            if (frmMain *main = m_main)
                main->placeLeftMenu(tree);
            tree->Form_Load();
        }
        tree->show();
        tree->raise();
        // The default account is read from the tree before the current screen is unloaded; an
        // empty name leads to the help screen.
        const QString name = tree->GetDefaultAccountName();
        UnloadCurrentForm(m_screens.CurrentScreen());
        if (!name.isEmpty()) {
            // Pending events are handled before the administration screen is built.
            yieldEvents();
            ShowTheDefaultScreen(name);
        } else {
            ShowHelp();
        }
    });
}

void Program::ShowHelp()
{
    guardedRun(QStringLiteral("Error in ShowHelp"), [&] {
        // The current screen is unloaded first, so the help screen is the only one registered.
        UnloadCurrentForm(m_screens.CurrentScreen());
        auto *help = new frmDocument(m_screens);
        m_screens.placeScreen(ScreenHelp, help);
        help->Form_Load();
    });
}

void Program::ShowStatusWindow(const QString &message)
{
    m_status.show(message);
}

void Program::HideStatusWindow()
{
    m_status.hide();
}

// --- the check run -----------------------------------------------------------------------------

frmMain *Program::main() const
{
    return m_main;
}

frmLeftMenu *Program::tree() const
{
    return m_tree;
}

frmMessage *Program::engineHolder() const
{
    return m_engineHolder;
}

CheckRunController *Program::checkRun() const
{
    // Null before StartVandrel creates the engine holder and after EndVandrel takes it; the
    // callers below check for this.
    return m_engineHolder ? &m_engineHolder->run() : nullptr;
}

frmLeftMenu *Program::takeTree()
{
    // The member is cleared before the holder is returned, so later steps and repeated calls no
    // longer see the tree.
    frmLeftMenu *tree = m_tree;
    m_tree = nullptr;
    return tree;
}

frmMessage *Program::takeEngineHolder()
{
    frmMessage *holder = m_engineHolder;
    m_engineHolder = nullptr;
    return holder;
}

void Program::StartCheckingVandrelUsingDLL()
{
    guardedRun(QStringLiteral("Error in StartCheckingVandrelUsingDLL"), [&] {
        CheckRunController *run = checkRun();
        // With no engine holder an error is thrown inside guardedRun under this method's caption
        // instead of calling the controller.
        if (!run)
            throw objectNotSetError(QStringLiteral("Vandrel"));
        run->StartCheckingVandrelUsingDLL();
    });
}

void Program::StartCheckingOneAccount(qint16 seqNumber)
{
    guardedRun(QStringLiteral("Error in StartCheckingOneAccount"), [&] {
        CheckRunController *run = checkRun();
        if (!run)
            throw objectNotSetError(QStringLiteral("Vandrel"));
        run->StartCheckingOneAccount(seqNumber);
    });
}

void Program::CancelCheckingMail()
{
    // Cancelling with no engine holder does nothing.
    if (CheckRunController *run = checkRun())
        run->CancelCheckingMail();
}

void Program::ShowStatusInAdmin(const QString &message, qint32 colour)
{
    guardedRun(QStringLiteral("Error in ShowStatusInAdmin"), [&] {
        CheckRunController *run = checkRun();
        if (!run)
            throw objectNotSetError(QStringLiteral("Vandrel"));
        run->ShowStatusInAdmin(message, colour);
    });
}

bool Program::CheckingRunning() const
{
    const CheckRunController *run = checkRun();
    // False when there is no engine holder.
    return run && run->CheckingRunning();
}

bool Program::ExportRunning() const
{
    frmAdmin *admin = adminScreen();
    // Needs only a registered administration screen, not a current one.
    return admin && admin->exportFrame()->controller().ExportRunning();
}

frmAdmin *Program::adminScreen() const
{
    // Null when no screen is registered under ScreenAdmin or the registered widget is not an
    // frmAdmin.
    return m_screens.screenAs<frmAdmin>(ScreenAdmin);
}
