#pragma once

#include <QString>
#include <QStringList>

// vandrel-check --recount: reads the archived messages of the accounts of a program folder
// again, prints what would change, and writes it when confirmed.
namespace HeadlessRecount {

enum ExitCode {
    Done = 0,            // nothing to change, or every change written
    Interrupted = 1,     // SIGINT or SIGTERM ended the wait for a database another program held
    CannotOpen = 2,      // bad arguments, no such folder or account, settings or engine unreadable
    FolderInUse = 3,     // a check runs on the folder (or the desktop program holds it)
    AccountFailed = 4,   // an account's archive could not be read or its changes not written
    NotApplied = 5,      // changes were found and left unwritten: not confirmed
    DatabaseInUse = 6,   // another program held an account's database beyond BusyWaitSeconds
};

// True when the arguments ask for a recount.
bool wanted(const QStringList &arguments);

// Runs it with the program's arguments (without the program name). Needs a QCoreApplication.
int run(const QStringList &arguments);

// Its part of --help.
QString helpText();

} // namespace HeadlessRecount
