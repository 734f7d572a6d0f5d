#include "Navigation.h"

#include "AccountDatabaseAccess.h"
#include "CDBConnection.h"
#include "Forms.h"
#include "InstallSettings.h"
#include "ProgramState.h"
#include "VandrelError.h"
#include "frmAdmin.h"

void UnloadCurrentForm(qint16 code)
{
    guardedRun(QStringLiteral("Error in UnloadCurrentForm"), [&] {
        switch (code) {
        case ScreenAdmin:
            if (auto *admin = Forms::screenAs<frmAdmin>(ScreenAdmin))
                admin->Form_Unload();
            [[fallthrough]];
        case ScreenNewAccount:
        case ScreenStartUpSettings:
        case ScreenHelp:
            Forms::unloadScreen(code);
            CurrentScreen = ScreenNone;
            break;
        default:
            break;
        }
    });
}

void ShowAdminForm()
{
    guardedRun(QStringLiteral("Error in ShowAdminForm"), [&] {
        UnloadCurrentForm(CurrentScreen);
        auto *admin = new frmAdmin;
        Forms::placeScreen(ScreenAdmin, admin);
        admin->Form_Load();
    });
}

void ShowTheDefaultScreen(const QString &AccountName)
{
    guardedRun(QStringLiteral("Error in ShowTheDefaultScreen"), [&] {
        SetDisplayConnectionForAccount();
        ShowAdminForm();
        SetSelectedScreen(AccountName, QStringLiteral("Admin"));
    });
}

void SetSelectedScreen(const QString &AccountName, const QString &screen)
{
    guardedRun(QStringLiteral("Error in SetSelectedScreen"), [&] {
        auto *admin = Forms::screenAs<frmAdmin>(ScreenAdmin);
        if (!admin) {
            admin = new frmAdmin;
            Forms::placeScreen(ScreenAdmin, admin);
            admin->Form_Load();
        }
        admin->FillBounceAdimistrationControlls(AccountName);
        if (CurrentScreen != ScreenAdmin)
            return;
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
        if (AccountName.isEmpty())
            return;
        admin->FillAdminControlls(AccountName);
        admin->FillAdminListViewAndControlls(AccountName, false);
    });
}

void SetDisplayConnectionForAccount()
{
    guardedRun(QStringLiteral("Error in SetDisplayConnectionForAccount"), [&] {
        const QString wanted = QStringLiteral("DSN") + SelectedAccountSeqNumber + QStringLiteral(".dsn");
        CDBConnection &display = DisplayConnection();
        if (display.strConnDSN.isEmpty()) {
            display.OpenConnection(wanted, QStringLiteral("admin"), InstallSettings::databasePassword());
        } else if (display.strConnDSN != wanted) {
            if (CurrentScreen == ScreenAdmin) {
                if (auto *admin = Forms::screenAs<frmAdmin>(ScreenAdmin))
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
