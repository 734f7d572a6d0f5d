#pragma once

#include <QString>

// The folder that holds the databases, data-source files and help: the executable's folder
// when it is writable (portable install, build tree), otherwise the per-user data folder,
// seeded from the executable's folder on first use.
QString programFolder();
// Fixes the program folder (tests, and a program that resolved it once at start-up).
void setProgramFolder(const QString &folder);
// programFolder() + "/" + name.
QString programPath(const QString &name);
