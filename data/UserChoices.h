#pragma once

#include <QString>

// Choices a user makes in the screens that the next start brings back. They belong to the user,
// not to the installation, so they live in the per-user settings store (group Settings); the
// installation's vandrel.ini only gives the defaults.
namespace UserChoices {

// The folder a file or folder dialog for `purpose` starts in: the last folder chosen for it while
// that still exists, else the user's documents folder, else the home folder. Never the working
// folder, which for a program started from a menu is nothing the user picked.
QString startFolder(const QString &purpose);
void rememberFolder(const QString &purpose, const QString &folder);

// The ODBC driver chosen for the server export; empty when the user never chose one.
QString serverExportDriver();
void rememberServerExportDriver(const QString &driver);

} // namespace UserChoices
