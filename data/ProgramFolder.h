#pragma once

#include <QString>

// The folder that holds the databases, data-source files and help: the executable's folder
// when it holds the shipped files and is writable (portable install, build tree), otherwise the
// per-user data folder (~/.local/share/Vandrel/Vandrel, the same for Vandrel and vandrel-check),
// seeded from the shipped files on first use.
QString programFolder();
// Where the shipped databases, vandrel.ini, oauth-providers.json and the help pages are: the
// executable's folder when they lie beside it, else the installation's share/vandrel folder.
QString shippedFolder();
// Fixes the program folder (tests, and a program that resolved it once at start-up).
void setProgramFolder(const QString &folder);
// programFolder() + "/" + name.
QString programPath(const QString &name);

// Makes the per-user folder for the user alone and gives it what a start needs from the
// executable's folder (the shipped databases, vandrel.ini and the help pages), keeping files
// it has already. Everything copied is readable by the user only.
void seedUserFolder(const QString &executableFolder, const QString &userFolder);

// Why `folder` cannot serve as the program folder (a path that data-source files cannot carry),
// as the message to show; empty when it can.
QString programFolderRefusal(const QString &folder);

// Refuses a program folder the data-source files cannot name (the message; empty when the
// folder is usable) and makes the files an earlier start left the user's alone.
QString PrepareProgramFolder();
