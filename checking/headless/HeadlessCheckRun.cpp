/*
 * Runs one unattended check over a program folder. useProgramFolder selects and prepares the
 * folder; checkFolder takes the folder through the controller, opens the settings and loads the
 * engine, then runs the Qt event loop until the controller reports how the run ended and maps that
 * to an exit code. run tears down the engine holder and both connections on every path.
 * openSettings, chosenAccounts and complain are also used by the recount and removals commands.
 */
#include "checking/headless/HeadlessCheckRun.h"

#include "data/AccountStore.h"
#include "data/BouncedAddressStore.h"
#include "data/CDBConnection.h"
#include "checking/CheckRunController.h"
#include "checking/headless/ConsoleCheckRunHost.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/MessageSeam.h"
#include "data/ProgramFolder.h"
#include "data/SettingsStore.h"
#include "checking/headless/SignalNotifier.h"
#include "checking/frmMessage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace HeadlessCheckRun {

void complain(const QString &text)
{
    std::fprintf(stderr, "vandrel-check: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

bool openSettings()
{
    // A false return from CreateDSN ends the start before any connection is tried.
    if (!CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString()))
        return false;
    RewriteMovedAccountDataSources();
    SettingsConnection().OpenConnection(QStringLiteral("Settings.dsn"), QStringLiteral("admin"),
                                        InstallSettings::databasePassword());
    if (!SettingsConnection().isOpen())
        return false;
    // An exception from upgrading or reading the settings is reported once through msgError and
    // turned into false, so the caller only has to test the result.
    try {
        SettingsStore::upgradeIfPossible(SettingsConnection().ConnBounce);
        SettingsStore::readSettings(SettingsConnection().ConnBounce);
        return true;
    } catch (...) {
        msgError(QStringLiteral("Application couldnt open one of the major files!Application will be Terminated"));
        return false;
    }
}

// Matches ignore letter case, so "sales" picks "Sales"; an empty name takes every account. A
// folder with no accounts at all still returns an empty list, not nothing.
std::optional<QVector<AccountRecount::Account>> chosenAccounts(const QString &name)
{
    QVector<AccountRecount::Account> chosen;
    for (const AccountRecount::Account &account : AccountRecount::accounts(SettingsConnection().ConnBounce))
        if (name.isEmpty() || account.name.compare(name, Qt::CaseInsensitive) == 0)
            chosen.push_back(account);
    if (chosen.isEmpty() && !name.isEmpty()) {
        complain(QStringLiteral("there is no account \"") + name + QStringLiteral("\"."));
        return std::nullopt;
    }
    return chosen;
}

namespace {

// Addresses of `account` stored for the first time at `since` or later; -1 when its database
// cannot be read.
int newAddressesSince(const QString &account, const QString &since)
{
    // Any exception, or an account not found among the rows, gives -1 instead of stopping the
    // summary.
    try {
        const Snapshot accounts = selectAccountsInOrder(SettingsConnection().ConnBounce);
        for (int row = 0; row < accounts.rowCount(); ++row) {
            if (accounts.value(row, QStringLiteral("AccountName")).toString() != account)
                continue;
            // The account's SeqNumber selects its own data source, which is opened only for this
            // count and closed again.
            const QString dsn = GetProcessDSNForAccount(accounts.value(row, QStringLiteral("SeqNumber")).toString());
            QSqlDatabase db = openFileDataSource(fileDsnConnectionString(programPath(dsn)), QStringLiteral("admin"),
                                                 InstallSettings::databasePassword());
            const int added = BouncedAddressStore::countFirstBouncedSince(db, account, since);
            closeDatabase(db);
            return added;
        }
    } catch (...) {
    }
    return -1;
}

int checkFolder(ConsoleCheckRunHost &host, frmMessage &holder, const QString &folder)
{
    // Taken before the run starts, so every address first stored during the run counts as new; the
    // lambda keeps its own copy because the host calls it later.
    const QString since = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    host.setRunResults(&holder.run().results());
    host.setNewAddresses([since](const QString &account) { return newAddressesSince(account, since); });
    // The folder must be held before the settings are opened. folderUnusable tells a folder that
    // cannot be used at all (exit 2) apart from one another program holds (exit 3).
    if (!holder.run().holdFolder()) {
        if (holder.run().folderUnusable()) {
            complain(holder.run().folderBusyText() + QStringLiteral(". No check was run."));
            return CannotOpen;
        }
        complain(holder.run().folderBusyText() + QStringLiteral(": ") + folder
                 + QStringLiteral(". No check was run; try again when it has finished."));
        return FolderInUse;
    }
    if (!openSettings()) {
        complain(QStringLiteral("the settings database of ") + folder + QStringLiteral(" cannot be read."));
        return CannotOpen;
    }
    holder.Form_Load();
    // The engine pointer is the only sign here of whether Form_Load succeeded.
    if (!holder.engine()) {
        complain(QStringLiteral("the engine library could not be loaded; nothing was checked."));
        return CannotOpen;
    }

    // The runEnded handler overwrites this; Finished is only its starting value.
    int code = Finished;
    bool signalled = false;
    // Before the run starts, a signal only sets the flag, so the timer below ends with Cancelled
    // and checks nothing. During the run, it asks the controller to cancel the normal way, and the
    // end then arrives through runEnded.
    SignalNotifier interrupts;
    QObject::connect(&interrupts, &SignalNotifier::signalled, [&](int) {
        signalled = true;
        holder.run().CancelCheckingMail();
    });
    // Each RunEnd maps to one exit code. NoAccount prints its own line and counts as finished (0).
    // QCoreApplication::exit makes exec below return that code.
    QObject::connect(&holder.run(), &CheckRunController::runEnded, [&](CheckRunController::RunEnd how) {
        switch (how) {
        case CheckRunController::RunEnd::Finished:
            code = Finished;
            break;
        case CheckRunController::RunEnd::FinishedWithErrors:
            code = FinishedWithErrors;
            break;
        case CheckRunController::RunEnd::NoAccount:
            host.printLine(QStringLiteral("No account is switched on"));
            code = Finished;
            break;
        case CheckRunController::RunEnd::Cancelled:
            code = Cancelled;
            break;
        case CheckRunController::RunEnd::FolderBusy:
            code = FolderInUse;
            break;
        case CheckRunController::RunEnd::FolderUnusable:
            code = CannotOpen;
            break;
        }
        QCoreApplication::exit(code);
    });
    // Started from the event loop, so that a run ending at once still ends the loop.
    QTimer::singleShot(0, [&] {
        // A signal that came in before this point skips the run entirely.
        if (signalled)
            QCoreApplication::exit(Cancelled);
        else
            holder.run().StartCheckingVandrelUsingDLL();
    });
    // Blocks until one of the exit calls above; the lambdas capture this frame's locals by
    // reference, and those locals stay alive until exec returns.
    return QCoreApplication::exec();
}

} // namespace

// An empty argument uses programFolder(), and a relative one is made absolute against the current
// directory, so "vandrel" started in /home/u becomes /home/u/vandrel. The folder is set and the
// install settings reloaded before PrepareProgramFolder, whose non-empty result is the reason for
// refusing.
QString useProgramFolder(const QString &folderArgument)
{
    const QString folder = folderArgument.isEmpty() ? programFolder() : QDir(folderArgument).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        complain(QStringLiteral("there is no program folder ") + folder + QLatin1Char('.'));
        return {};
    }
    setProgramFolder(folder);
    InstallSettings::reload();
    const QString refusal = PrepareProgramFolder();
    if (!refusal.isEmpty()) {
        complain(refusal);
        return {};
    }
    return folder;
}

int run(const QString &folderArgument)
{
    // An unusable folder ends here with 2; no host or holder is made.
    const QString folder = useProgramFolder(folderArgument);
    if (folder.isEmpty())
        return CannotOpen;

    ConsoleCheckRunHost host;
    auto holder = std::make_unique<frmMessage>(host);
    // Every outcome of checkFolder, including the refusals, goes through the same teardown below.
    const int code = checkFolder(host, *holder, folder);
    // Releases the engine and the folder, and closes the connections.
    holder.reset();
    DisplayConnection().CloseConnection();
    SettingsConnection().CloseConnection();
    return code;
}

QString helpText()
{
    // The exit statuses listed here are the values of ExitCode in the header.
    return QStringLiteral(
        "Usage: vandrel-check [FOLDER]\n"
        "\n"
        "Checks the bounce mailboxes of every account that is switched on, one after the other\n"
        "in the order they were created, as \"Run Check Mail\" of the Vandrel desktop program\n"
        "does: every bounced address is stored in the account's database and every processed\n"
        "message is deleted from the server. Use it from cron or a systemd timer.\n"
        "\n"
        "FOLDER is a Vandrel program folder (the folder holding SettingsDB.mdb). Without it,\n"
        "the program folder of this installation is used: the folder vandrel-check lives in\n"
        "when it holds the shipped databases and is writable (a build), otherwise the user's\n"
        "~/.local/share/Vandrel/Vandrel, made from the shipped files at the first start.\n"
        "\n"
        "Every progress line goes to standard output as time, account and text, separated by\n"
        "tabs; the run ends with \"Finished Checking Mail\" (\"... with errors\" when an\n"
        "account was not fully checked) or \"Cancelled Checking Mail\". Just before it, one\n"
        "\"Account NAME was not fully checked: WHY\" line for each such account, and one\n"
        "\"Summary:\" line for each account checked: messages read, bounces counted by class,\n"
        "and addresses stored for the first time (what could not be saved is not counted).\n"
        "What the desktop program would show in a message box goes to standard error; a\n"
        "question is answered No.\n"
        "\n"
        "SIGINT (Ctrl+C) and SIGTERM cancel the run the normal way: the account under way\n"
        "stops before its next message, keeps what it stored and logs out, so no address is\n"
        "lost.\n"
        "\n"
        "Only one check runs on a program folder at a time: vandrel-check refuses while the\n"
        "desktop program runs on the same folder, and the desktop program starts no check\n"
        "while vandrel-check runs there.\n"
        "\n"
        "Exit status:\n"
        "  0  the run finished (also when no account is switched on)\n"
        "  1  the run was cancelled (SIGINT, SIGTERM)\n"
        "  2  the folder, its settings database or the engine library cannot be opened,\n"
        "     or the command line is wrong\n"
        "  3  another program (the desktop program) holds the folder; nothing was checked\n"
        "  4  the run finished, but an account was not fully checked: no log-in (refused,\n"
        "     its certificate refused, no TLS for a secure log-in, no access token), a\n"
        "     sign-in needed (vandrel-check --sign-in ACCOUNT), the server lost or its\n"
        "     replies out of bounds, messages that could not be read, or work that could\n"
        "     not be saved; its messages stay on the server for the next run. The\n"
        "     \"not fully checked\" lines before the last one tell why\n"
        "\n"
        "Example crontab line, every 30 minutes:\n"
        "  */30 * * * * /path/to/vandrel/build/bin/vandrel-check >>\"$HOME/vandrel-check.log\" 2>&1\n");
}

} // namespace HeadlessCheckRun
