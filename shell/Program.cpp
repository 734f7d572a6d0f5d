#include "Program.h"

#include "CDBConnection.h"
#include "DataSources.h"
#include "DesktopCheckRunHost.h"
#include "Forms.h"
#include "Icons.h"
#include "InstallSettings.h"
#include "MessageSeam.h"
#include "Navigation.h"
#include "OwnerOnlyFiles.h"
#include "ProgramFolder.h"
#include "ProgramState.h"
#include "SettingsStore.h"
#include "VandrelError.h"
#include "YieldEvents.h"
#include "frmDisplay.h"
#include "frmDocument.h"
#include "frmLeftMenu.h"
#include "frmMain.h"
#include "frmMessage.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLockFile>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <cmath>
#include <unistd.h>
#include <memory>

namespace {

std::unique_ptr<QLockFile> g_instanceLock;
bool g_eventLoopRunning = false;
bool g_endedAtOnce = false;
bool g_statusWindowShown = false;

// Ends the program without asking: at start-up StartVandrel reports it, later the event loop ends.
void EndProgramAtOnce()
{
    g_endedAtOnce = true;
    EndVandrel();
    if (g_eventLoopRunning)
        QCoreApplication::exit(1);
}

qreal dpiX(const QWidget *on)
{
    if (on)
        return on->logicalDpiX();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}

qreal dpiY(const QWidget *on)
{
    if (on)
        return on->logicalDpiY();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

} // namespace

int twipsToPixelsX(int twips, const QWidget *on) { return int(std::lround(twips * dpiX(on) / 1440.0)); }
int twipsToPixelsY(int twips, const QWidget *on) { return int(std::lround(twips * dpiY(on) / 1440.0)); }
int pixelsToTwipsX(int pixels, const QWidget *on) { return int(std::lround(pixels * 1440.0 / dpiX(on))); }
int pixelsToTwipsY(int pixels, const QWidget *on) { return int(std::lround(pixels * 1440.0 / dpiY(on))); }

QString InstanceLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    // The runtime folder is the user's own; the shared temporary folder needs the user's id.
    return folder + QStringLiteral("/Vandrel-") + QString::number(::getuid()) + QStringLiteral(".lock");
}

bool StartVandrel(const QString &folder)
{
    // Resolved once, so every later use sees the same folder.
    setProgramFolder(folder.isEmpty() ? programFolder() : folder);
    InstallSettings::reload();

    // 1. A second instance ends silently.
    auto lock = std::make_unique<QLockFile>(InstanceLockPath());
    lock->setStaleLockTime(0);   // only a lock whose owner has died is stale
    if (!lock->tryLock(0))
        return false;
    g_instanceLock = std::move(lock);

    // 2.
    ResetProgramState();
    g_statusWindowShown = false;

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
    auto *engineHolder = new frmMessage(desktopCheckRunHost(), qApp);
    Forms::setMessage(engineHolder);
    engineHolder->run().holdFolder();
    engineHolder->Form_Load();

    // 5., 6.
    CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString());
    SettingsConnection().OpenConnection(QStringLiteral("Settings.dsn"), QStringLiteral("admin"),
                                        InstallSettings::databasePassword());

    // 7.
    if (!LoadSystemSettings())
        return false;

    // 8.
    auto *main = new frmMain;
    Forms::setMain(main);
    if (SystemSettings.StartMinimised)
        main->setWindowState(Qt::WindowMinimized);
    main->Form_Load();
    main->show();

    // 9., 10.
    ShowStartInterface();
    if (SystemSettings.AutoCheck)
        main->EnableCheckingInIntervals();
    return true;
}

QString PrepareProgramFolder()
{
    // Data-source files name the folder on a line of their own.
    const QString refusal = programFolderRefusal(programFolder());
    if (!refusal.isEmpty())
        return refusal;
    // The settings database holds every account; files made before are the user's alone too.
    restrictDatabaseToOwner(programPath(QStringLiteral("SettingsDB.mdb")));
    restrictToOwner(programPath(QStringLiteral("vandrel.ini")));
    return {};
}

int RunVandrel()
{
    QApplication::setOrganizationName(QStringLiteral("Vandrel"));
    QApplication::setApplicationName(QStringLiteral("Vandrel"));
    QApplication::setDesktopFileName(QStringLiteral("vandrel"));
    QApplication::setWindowIcon(Icons::program());
    g_endedAtOnce = false;
    if (!StartVandrel()) {
        EndVandrel();
        return g_endedAtOnce ? 1 : 0;   // a second instance ends quietly
    }
    g_eventLoopRunning = true;
    const int code = QApplication::exec();
    g_eventLoopRunning = false;
    // The engine holder unloaded with the main window goes now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EndVandrel();
    return g_endedAtOnce ? 1 : code;
}

void EndVandrel()
{
    if (frmDisplay *status = Forms::Display()) {
        Forms::setDisplay(nullptr);
        status->hide();
        status->deleteLater();
    }
    g_statusWindowShown = false;
    for (qint16 code : {ScreenNewAccount, ScreenAdmin, ScreenStartUpSettings, ScreenHelp})
        Forms::unloadScreen(code);
    if (frmLeftMenu *tree = Forms::LeftMenu()) {
        Forms::setLeftMenu(nullptr);
        tree->hide();
        tree->deleteLater();
    }
    if (frmMain *main = Forms::Main()) {
        Forms::setMain(nullptr);
        main->hide();
        main->deleteLater();
    }
    if (frmMessage *engineHolder = Forms::Message()) {
        Forms::setMessage(nullptr);
        delete engineHolder;
    }
    DisplayConnection().CloseConnection();
    SettingsConnection().CloseConnection();
    g_instanceLock.reset();
}

bool LoadSystemSettings()
{
    try {
        if (const std::optional<StoredSettings> settings = SettingsStore::readStoredSettings(SettingsConnection().ConnBounce)) {
            SystemSettingsRecord loaded;
            loaded.StartMinimised = settings->MinTask() == 1;
            loaded.AutoCheck = settings->Active() == 1;
            loaded.CheckMail = settings->CheckMail();
            loaded.DisplayMail = settings->DisplayMail();
            SystemSettings = loaded;
        }
        return true;
    } catch (...) {
        msgError(QStringLiteral("Application couldnt open one of the major files!Application will be Terminated"));
        EndProgramAtOnce();
        return false;
    }
}

void ShowStartInterface()
{
    guardedRun(QStringLiteral("Error in ShowStartInterface"), [&] {
        frmLeftMenu *tree = Forms::LeftMenu();
        if (!tree) {
            tree = new frmLeftMenu;
            Forms::setLeftMenu(tree);
            if (frmMain *main = Forms::Main())
                main->placeLeftMenu(tree);
            tree->Form_Load();
        }
        tree->show();
        tree->raise();
        const QString name = tree->GetDefaultAccountName();
        UnloadCurrentForm(CurrentScreen);
        if (!name.isEmpty()) {
            yieldEvents();
            ShowTheDefaultScreen(name);
        } else {
            ShowHelp();
        }
    });
}

void ShowHelp()
{
    guardedRun(QStringLiteral("Error in ShowHelp"), [&] {
        UnloadCurrentForm(CurrentScreen);
        auto *help = new frmDocument;
        Forms::placeScreen(ScreenHelp, help);
        help->Form_Load();
    });
}

void ShowStatusWindow(const QString &message)
{
    frmDisplay *status = Forms::Display();
    if (!status) {
        status = new frmDisplay(Forms::Main());
        Forms::setDisplay(status);
    }
    status->lblMessage->setText(message);
    if (!g_statusWindowShown) {
        if (QWidget *main = Forms::Main()) {
            QRect frame = status->frameGeometry();
            frame.moveCenter(main->frameGeometry().center());
            status->move(frame.topLeft());
        }
        status->show();
        g_statusWindowShown = true;
    }
}

void HideStatusWindow()
{
    if (frmDisplay *status = Forms::Display()) {
        Forms::setDisplay(nullptr);
        status->hide();
        status->deleteLater();
    }
    g_statusWindowShown = false;
    yieldEvents();
}
