#pragma once

#include "checking/AccountRecount.h"

#include <QString>
#include <QVector>

#include <optional>

// One check run over every switched-on account of a program folder, without a desktop: the
// same controller and engine module as the desktop program, progress on standard output,
// message boxes on standard error (questions answered No).
namespace HeadlessCheckRun {

enum ExitCode {
    Finished = 0,        // "Finished Checking Mail", or no account switched on
    Cancelled = 1,       // "Cancelled Checking Mail" (SIGINT, SIGTERM)
    CannotOpen = 2,      // no such folder, settings database unreadable, no engine, bad arguments
    FolderInUse = 3,     // another program (the desktop program) holds the folder
    FinishedWithErrors = 4,  // "Finished Checking Mail with errors": an account was not fully
                             // checked (no log-in, a sign-in needed, the server lost, work not saved)
};

// Runs the check in `folder` (empty: the program folder of this installation) and returns the
// exit code. Needs a QCoreApplication; runs its event loop.
int run(const QString &folder);

// Makes `folderArgument` (empty: the program folder of this installation) the program folder
// and returns its path; empty, after telling why on standard error, when it cannot serve.
QString useProgramFolder(const QString &folderArgument);
// Opens the settings database the way the desktop program does; false when it cannot be read.
bool openSettings();
// The accounts of the open settings database in the order they were made, or only the one
// called `name` (letter case ignored) when it is given; nothing, after telling so on standard
// error, when no account has that name.
std::optional<QVector<AccountRecount::Account>> chosenAccounts(const QString &name);
// "vandrel-check: " and `text` on standard error.
void complain(const QString &text);

// The text of --help.
QString helpText();

} // namespace HeadlessCheckRun
