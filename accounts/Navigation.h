#pragma once

#include <QString>
#include <QtGlobal>

// Switching the screen right of the account tree, and the display connection that follows the
// account selected in the tree.

// Unloads the screen of `code` (1002 to 1005) and sets CurrentScreen to 0; other codes do nothing.
void UnloadCurrentForm(qint16 code);
// Unloads the current screen and shows the administration screen (its load sets 1003).
void ShowAdminForm();
void ShowTheDefaultScreen(const QString &AccountName);
// Shows the frame of the administration screen named by `screen` ("Admin", "Mail Server",
// "Log File", "Export Bounced") for the account.
void SetSelectedScreen(const QString &AccountName, const QString &screen);
// Opens DisplayConnection on DSN<SelectedAccountSeqNumber>.dsn unless it is open on it already.
void SetDisplayConnectionForAccount();
