#include "AccountDeletion.h"

#include "AccountStore.h"
#include "CDBConnection.h"
#include "CheckRun.h"
#include "FileRemoval.h"
#include "Forms.h"
#include "MessageSeam.h"
#include "Navigation.h"
#include "Program.h"
#include "ProgramFolder.h"
#include "ProgramState.h"
#include "Query.h"
#include "VandrelError.h"
#include "frmAdmin.h"
#include "frmLeftMenu.h"
#include "frmMain.h"

#include <QTreeWidget>

namespace {

void closeDisplayConnection()
{
    guardedRun(QStringLiteral("Error in CloseProcessConnection"), [&] {
        if (DisplayConnection().strConnDSN.isEmpty())
            return;
        if (CurrentScreen == ScreenAdmin) {
            if (auto *admin = Forms::screenAs<frmAdmin>(ScreenAdmin))
                admin->CloseDisplayRecset();
        }
        DisplayConnection().CloseConnection();
    });
}

} // namespace

void DeleteSelectedAccountFromTreeView()
{
    guardedRun(QStringLiteral("Error in DeleteSelectedAccountFromTreeView"), [&] {
        frmLeftMenu *tree = Forms::LeftMenu();
        if (!tree || tree->tviewFolder->topLevelItemCount() == 0)
            return;
        QTreeWidgetItem *node = tree->tviewFolder->currentItem();
        if (!node) {
            msgInformation(QStringLiteral("Please select an Account for Deletion!"));
            return;
        }
        QString question;
        QTreeWidgetItem *account = node;
        if (node->parent()) {
            account = node->parent();
            question = QStringLiteral("You cannot delete sub items in the account,") + QLatin1Char('\r')
                + QStringLiteral("Do you want to delete the entire account ' ") + account->text(0).trimmed()
                + QStringLiteral("' instead?");
        } else {
            question = QStringLiteral("Do you want to delete  account ' ") + account->text(0).trimmed()
                + QStringLiteral("' ?");
        }
        const QString name = account->text(0).trimmed();
        const QString seqNumber = account->data(0, frmLeftMenu::TagRole).toString().trimmed();
        if (!msgYesNo(question))
            return;
        DeleteAccount(name, seqNumber);
        tree->FillTreeView();
        const QString next = tree->GetDefaultAccountName();
        if (!next.isEmpty())
            ShowTheDefaultScreen(next);
        else
            ShowHelp();
    });
}

void DeleteAccount(const QString &AccountName, const QString &SeqNumber)
{
    guardedRun(QStringLiteral("Error in DeleteAccount"), [&] {
        CancelCheckingMail();
        closeDisplayConnection();
        // The row goes first: a file that cannot be removed stays behind without an account.
        // The number names the files too, so the row and the files are surely the same account's.
        deleteAccountRow(SettingsConnection().ConnBounce, toInt16(QVariant(SeqNumber.trimmed())));
        if (!DeleteMDBAndDSN(SeqNumber))
            msgInformation(QStringLiteral("System could not remove some of the  files of Account :") + AccountName);
        if (frmMain *main = Forms::Main())
            main->DisableShutDownTimer();
    });
}

bool DeleteMDBAndDSN(const QString &SeqNumber)
{
    return guarded(QStringLiteral("Error in DeleteMDBAndDSN"), false, [&] {
        const QString number = SeqNumber.trimmed();
        removeDatabaseFile(programPath(QStringLiteral("Account") + number + QStringLiteral(".mdb")));
        removeFileIfExists(programPath(QStringLiteral("DSN") + number + QStringLiteral(".dsn")));
        return true;
    });
}
