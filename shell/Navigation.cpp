// Switching the screen right of the account tree, and the display connection that follows the
// account selected in the tree.
#include "shell/Program.h"

#include "data/AccountDatabaseAccess.h"
#include "data/CDBConnection.h"
#include "checking/CheckRunController.h"
#include "shell/DesktopHosts.h"
#include "data/InstallSettings.h"
#include "data/VandrelError.h"
#include "admin/frmAdmin.h"
#include "accounts/frmLeftMenu.h"

// Empty while there is no tree, before it is created or after EndVandrel has taken it.
QString Program::selectedAccountName() const
{
    return m_tree ? m_tree->SelectedAccountName : QString();
}

QString Program::selectedAccountSeqNumber() const
{
    return m_tree ? m_tree->SelectedAccountSeqNumber : QString();
}

// Forwards to any registered administration screen, current or not.
void Program::accountDataChanged(const QString &account)
{
    if (frmAdmin *admin = adminScreen())
        admin->AccountDataChanged(account);
}

// The selected name and page size are passed as lambdas, so the screen reads them at each use and
// sees later tree selections and settings.
AdminScreenContext Program::adminScreenContext()
{
    AdminScreenContext context;
    context.checkRun = checkRun();
    context.exportHost = m_exportHost.get();
    context.selectedAccountName = [this] { return selectedAccountName(); };
    context.pageSize = [this] { return m_settings.DisplayMail; };
    return context;
}

void Program::UnloadCurrentForm(qint16 code)
{
    // An administration screen first runs its own Form_Unload and then falls through to be
    // unloaded like the other three screens; any other code, ScreenNone included, changes nothing.
    guardedRun(QStringLiteral("Error in UnloadCurrentForm"), [&] {
        switch (code) {
        case ScreenAdmin:
            if (frmAdmin *admin = adminScreen())
                admin->Form_Unload();
            [[fallthrough]];
        case ScreenNewAccount:
        case ScreenStartUpSettings:
        case ScreenHelp:
            m_screens.unloadScreen(code);
            m_screens.setCurrentScreen(ScreenNone);
            break;
        default:
            break;
        }
    });
}

void Program::ShowAdminForm()
{
    guardedRun(QStringLiteral("Error in ShowAdminForm"), [&] {
        // The current screen is unloaded before a new administration screen is created, and
        // Form_Load runs only after placeScreen has put it in the window.
        UnloadCurrentForm(m_screens.CurrentScreen());
        auto *admin = new frmAdmin(adminScreenContext());
        m_screens.placeScreen(ScreenAdmin, admin);
        admin->Form_Load();
    });
}

void Program::ShowTheDefaultScreen(const QString &AccountName)
{
    guardedRun(QStringLiteral("Error in ShowTheDefaultScreen"), [&] {
        // The connection follows the selected account first, then a fresh administration screen is
        // built and filled with the "Admin" frame.
        SetDisplayConnectionForAccount();
        ShowAdminForm();
        SetSelectedScreen(AccountName, QStringLiteral("Admin"));
    });
}

void Program::SetSelectedScreen(const QString &AccountName, const QString &screen)
{
    guardedRun(QStringLiteral("Error in SetSelectedScreen"), [&] {
        frmAdmin *admin = adminScreen();
        // An administration screen is created and placed here only when none is registered.
        if (!admin) {
            admin = new frmAdmin(adminScreenContext());
            m_screens.placeScreen(ScreenAdmin, admin);
            admin->Form_Load();
        }
        admin->FillBounceAdimistrationControls(AccountName);
        // Controls are filled for any registered administration screen, but frames and lists
        // change only when it is the current screen.
        if (m_screens.CurrentScreen() != ScreenAdmin)
            return;
        // Names are matched exactly; an unknown name leaves the frame unchanged but still fills
        // the account's controls below.
        if (screen == QLatin1String("Log File")) {
            admin->showFrame(frmAdmin::Frame::LogFile);
            admin->FillFullLogFileListView();
        } else if (screen == QLatin1String("Export Bounced")) {
            admin->showFrame(frmAdmin::Frame::Export);
            admin->InitializeEmailRecurrenceDisplay();
        } else if (screen == QLatin1String("Mail Server")) {
            admin->showFrame(frmAdmin::Frame::MailServer);
            if (!AccountName.isEmpty())
                admin->FillMailInfoDetails(AccountName);
        } else if (screen == QLatin1String("Admin")) {
            admin->showFrame(frmAdmin::Frame::RealTime);
        }
        // With no account name only the frame is switched.
        if (AccountName.isEmpty())
            return;
        admin->FillAdminControls(AccountName);
        admin->FillAdminListViewAndControls(AccountName, false);
    });
}

void Program::SetDisplayConnectionForAccount()
{
    guardedRun(QStringLiteral("Error in SetDisplayConnectionForAccount"), [&] {
        // Built from the tree's selected sequence number: "7" gives "DSN7.dsn", and with no tree
        // the name is "DSN.dsn".
        const QString wanted = QStringLiteral("DSN") + selectedAccountSeqNumber() + QStringLiteral(".dsn");
        CDBConnection &display = DisplayConnection();
        // A connection never opened is opened directly, a different account's is closed and
        // reopened, and the same account's is left open.
        if (display.strConnDSN.isEmpty()) {
            display.OpenConnection(wanted, QStringLiteral("admin"), InstallSettings::databasePassword());
        } else if (display.strConnDSN != wanted) {
            // The administration screen's recordset is closed before the connection under it is
            // closed.
            if (m_screens.CurrentScreen() == ScreenAdmin) {
                if (frmAdmin *admin = adminScreen())
                    admin->CloseDisplayRecset();
            }
            display.CloseConnection();
            display.OpenConnection(wanted, QStringLiteral("admin"), InstallSettings::databasePassword());
        }
        // A database of an earlier version gains the columns the screens read.
        if (display.isOpen())
            AccountDatabaseAccess::upgradeIfPossible(display.ConnBounce);
    });
}
