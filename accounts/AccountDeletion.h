#pragma once

#include <QString>

class AccountTreeHost;
class frmLeftMenu;

// Deleting the account selected in the tree: its tblAccounts row, its database
// Account<n>.mdb and its data-source file DSN<n>.dsn. The entry point is the tree's
// DeleteSelectedAccount, which ends a deferred deletion too.

// Asks about the selected node's account, deletes it and shows the next screen.
void DeleteSelectedAccountFromTreeView(frmLeftMenu &tree, AccountTreeHost &host);
// The deletion proper: cancels any check, closes the display connection, deletes the row,
// then the files.
void DeleteAccount(AccountTreeHost &host, const QString &AccountName, const QString &SeqNumber);
// Removes Account<n>.mdb and DSN<n>.dsn; a missing file is no error. False after an error,
// which has been reported; a file removed before it stays removed.
bool DeleteMDBAndDSN(const QString &SeqNumber);
