#pragma once

#include <QSqlDatabase>
#include <QString>

// Protection of the stored POP3 passwords. The key lives in a key file readable only by the
// user (the default), or in the desktop keyring (Secret Service) when vandrel.ini asks for it
// ([Passwords] KeyStore=keyring). Protected values carry a prefix, so a clear-text value
// written by an earlier installation is recognised and used unchanged.
//
// A key is never made while protected values exist: they would stay unreadable for good.
// A key that an earlier start kept in the keyring is copied to the key file once.
namespace PasswordProtection {

// The protected form of `clearText`. Without a key, one is made only when `settingsDb` holds
// no protected value. Throws VandrelException when no key can be had (the keyring asked for
// cannot be reached, or the key is missing while protected values exist).
QString protect(const QString &clearText, const QSqlDatabase &settingsDb);
// Clear text of a stored value; a value without the prefix is returned as it is. Throws
// VandrelException when a protected value cannot be opened; the message names `accountName`
// and says how to mend it.
QString unprotect(const QString &stored, const QString &accountName = {});
bool isProtected(const QString &stored);
// Whether tblAccounts of the settings database holds a protected password or refresh token.
bool protectedValuesExist(const QSqlDatabase &settingsDb);

// Keeps the key file at `path` instead of the default (tests; empty restores the default).
void useKeyFile(const QString &path);
// ~/.config/Vandrel/password.key
QString defaultKeyFile();
// The key file in use.
QString keyFile();

} // namespace PasswordProtection
