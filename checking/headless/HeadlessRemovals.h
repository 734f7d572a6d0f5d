#pragma once

#include <QString>
#include <QStringList>

// vandrel-check --removals: prints the addresses the removal rule selects in the accounts of a
// program folder, with the reason, for scripts that unsubscribe them elsewhere.
namespace HeadlessRemovals {

enum ExitCode {
    Done = 0,            // printed (also when no address is to be removed)
    CannotOpen = 2,      // bad arguments, no such folder or account, settings unreadable
    AccountFailed = 4,   // an account's database could not be read
};

bool wanted(const QStringList &arguments);

// Runs it with the program's arguments (without the program name). Needs a QCoreApplication.
int run(const QStringList &arguments);

// Its part of --help.
QString helpText();

} // namespace HeadlessRemovals
