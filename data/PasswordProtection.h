#pragma once

#include <QString>

// Protection of the stored POP3 passwords. The key lives in the Secret Service when one runs,
// otherwise in a key file readable only by the user. Protected values carry a prefix, so a
// clear-text value written by an earlier installation is recognised and used unchanged.
namespace PasswordProtection {

QString protect(const QString &clearText);
// Clear text of a stored value; a value without the prefix is returned as it is. Throws
// VandrelException when a protected value cannot be opened (wrong key, damaged value).
QString unprotect(const QString &stored);
bool isProtected(const QString &stored);

// Keeps the key in `path` only, never in the Secret Service (tests; empty restores the default).
void useKeyFile(const QString &path);
// The key file used when no Secret Service runs.
QString defaultKeyFile();

} // namespace PasswordProtection
