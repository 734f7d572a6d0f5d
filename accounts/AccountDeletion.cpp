/*
 * Deletes the account picked in the tree. DeleteSelectedAccountFromTreeView climbs from the
 * selected node to its root, asks the user, and passes the root's name and tagged SeqNumber to
 * DeleteAccount; afterwards it refills the tree. DeleteAccount stops any check and closes the
 * display connection first. It then removes the row and, through DeleteMDBAndDSN, the files named
 * by that number.
 */
#include "accounts/AccountDeletion.h"

#include "data/AccountStore.h"
#include "accounts/AccountTreeHost.h"
#include "data/CDBConnection.h"
#include "data/FileRemoval.h"
#include "data/MessageSeam.h"
#include "data/ProgramFolder.h"
#include "data/Query.h"
#include "data/VandrelError.h"
#include "accounts/frmLeftMenu.h"

#include <QTreeWidget>

namespace {

// With an empty DSN no display connection is set, and nothing is closed. Otherwise the host's
// record set goes first, then the connection.
void closeDisplayConnection(AccountTreeHost &host)
{
    guardedRun(QStringLiteral("Error in CloseProcessConnection"), [&] {
        if (DisplayConnection().strConnDSN.isEmpty())
            return;
        host.CloseDisplayRecset();
        DisplayConnection().CloseConnection();
    });
}

} // namespace

void DeleteSelectedAccountFromTreeView(frmLeftMenu &tree, AccountTreeHost &host)
{
    const MessageCollector oneBox;
    guardedRun(QStringLiteral("Error in DeleteSelectedAccountFromTreeView"), [&] {
        // An empty tree ends here silently, without the selection message below.
        if (tree.tviewFolder->topLevelItemCount() == 0)
            return;
        QTreeWidgetItem *node = tree.tviewFolder->currentItem();
        if (!node) {
            msgInformation(QStringLiteral("Please select an Account for Deletion!"));
            return;
        }
        QString question;
        QTreeWidgetItem *account = node;
        // A child node stands for its account: selecting "Log File" under "Shop" asks about
        // deleting all of "Shop".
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
        if (!msgYesNoDestructive(question))
            return;
        DeleteAccount(host, name, seqNumber);
        // The refill drops the deleted root and selects the new first root. The host then shows
        // that account, or help when none is left.
        tree.FillTreeView();
        host.showFirstAccount(tree.GetDefaultAccountName());
    });
}

void DeleteAccount(AccountTreeHost &host, const QString &AccountName, const QString &SeqNumber)
{
    const MessageCollector oneBox;
    guardedRun(QStringLiteral("Error in DeleteAccount"), [&] {
        host.CancelCheckingMail();
        // The display connection may be open on this account's DSN file, which is removed below.
        closeDisplayConnection(host);
        // The row goes first: a file that cannot be removed stays behind without an account.
        // The number names the files too, so the row and the files are surely the same account's.
        deleteAccountRow(SettingsConnection().ConnBounce, toInt16(QVariant(SeqNumber.trimmed())));
        if (!DeleteMDBAndDSN(SeqNumber))
            msgInformation(QStringLiteral("System could not remove some of the  files of Account: ") + AccountName);
        host.releaseShutDownTimer();
    });
}

bool DeleteMDBAndDSN(const QString &SeqNumber)
{
    return guarded(QStringLiteral("Error in DeleteMDBAndDSN"), false, [&] {
        // The number is trimmed, so " 7" names Account7.mdb and DSN7.dsn. The result is true once
        // both calls return.
        const QString number = SeqNumber.trimmed();
        removeDatabaseFile(programPath(QStringLiteral("Account") + number + QStringLiteral(".mdb")));
        removeFileIfExists(programPath(QStringLiteral("DSN") + number + QStringLiteral(".dsn")));
        return true;
    });
}
