/*
 * Carries out vandrel-check --recount. It parses the options, chooses the program folder and holds
 * it through a CheckRunController so that no check runs meanwhile, then opens the settings.
 * recountFolder recomputes each chosen account's bounced addresses from its archive with one
 * shared recogniser. Each account's plan is printed and, when confirmed by --yes or on a terminal,
 * written once the account's database is free. Account results combine into the highest exit code,
 * except an interruption, which stops the recount at once.
 */
#include "checking/headless/HeadlessRecount.h"

#include "checking/AccountRecount.h"
#include "checking/CheckRunController.h"
#include "checking/headless/ConsoleCheckRunHost.h"
#include "checking/headless/HeadlessCheckRun.h"
#include "checking/headless/SignalNotifier.h"
#include "data/AccountDatabaseAccess.h"
#include "data/CDBConnection.h"
#include "data/ComponentFactory.h"
#include "data/VandrelError.h"

#include <QTextStream>

#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace HeadlessRecount {

namespace {

// wanted() looks for exactly this string, and parse skips it wherever it appears.
const QString kOption = QStringLiteral("--recount");

struct Request
{
    QString folder;
    QString account;   // empty: every account
    bool confirmed = false;
};

// Nothing when the arguments are wrong (told on standard error).
std::optional<Request> parse(const QStringList &arguments)
{
    // A folder may be given once. A second bare word, an unknown option, or --account without a
    // non-empty value is refused. Example: "--account=Sales" gives Sales; "--account=" is exactly
    // 10 characters long and is refused; a trailing "--account" is refused.
    Request request;
    bool folderGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == kOption)
            continue;
        if (argument == QLatin1String("--yes") || argument == QLatin1String("-y")) {
            request.confirmed = true;
        } else if (argument == QLatin1String("--account") && i + 1 < arguments.size()
                   && !arguments[i + 1].isEmpty()) {
            request.account = arguments[++i];
        } else if (argument.startsWith(QLatin1String("--account=")) && argument.size() > 10) {
            request.account = argument.mid(10);
        } else if (!argument.startsWith(QLatin1Char('-')) && !folderGiven) {
            request.folder = argument;
            folderGiven = true;
        } else {
            HeadlessCheckRun::complain(QStringLiteral("cannot use \"") + argument
                                       + QStringLiteral("\". Usage: vandrel-check --recount [--account NAME] "
                                                        "[--yes] [FOLDER]"));
            return std::nullopt;
        }
    }
    return request;
}

void print(const QString &line)
{
    // Flushed after each line so that the whole plan is visible before the question that may
    // follow it.
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// The kind name is padded to eight characters so that the addresses line up. Added and Removed
// show only the side that exists, ChangedStatus shows old -> new status, and both ChangedClass and
// ChangedCount fall through to the line with class and count. Example: an added address gives its
// address, then "hard, 3 bounces" when newClass is hard and newCount is 3.
QString differenceLine(const RecountDifference &d)
{
    const QString kind = ArchiveRecount::kindName(d.kind).leftJustified(8);
    switch (d.kind) {
    case RecountDifference::Kind::Added:
        return QStringLiteral("  %1%2  %3, %4 bounces").arg(kind, d.address, d.newClass).arg(d.newCount);
    case RecountDifference::Kind::Removed:
        return QStringLiteral("  %1%2  %3, %4 bounces").arg(kind, d.address, d.oldClass).arg(d.oldCount);
    case RecountDifference::Kind::ChangedStatus:
        return QStringLiteral("  %1%2  %3 -> %4").arg(kind, d.address, d.oldStatus, d.newStatus);
    case RecountDifference::Kind::ChangedClass:
    case RecountDifference::Kind::ChangedCount:
        break;
    }
    return QStringLiteral("  %1%2  %3 -> %4, %5 -> %6 bounces")
        .arg(kind, d.address, d.oldClass, d.newClass)
        .arg(d.oldCount)
        .arg(d.newCount);
}

void printPlan(const RecountPlan &plan)
{
    // The damaged and truncated counts appear only when they are above zero.
    QString head = QStringLiteral("%1: %2 archived messages read again").arg(plan.accountName).arg(plan.messages);
    if (plan.damaged > 0)
        head += QStringLiteral(", %1 damaged (kept as they were read)").arg(plan.damaged);
    if (plan.truncated > 0)
        head += QStringLiteral(", %1 stored in part (kept as they were read)").arg(plan.truncated);
    print(head);
    using Kind = RecountDifference::Kind;
    print(QStringLiteral("  %1 added, %2 removed, %3 changed class, %4 changed count, %5 changed status")
              .arg(plan.count(Kind::Added))
              .arg(plan.count(Kind::Removed))
              .arg(plan.count(Kind::ChangedClass))
              .arg(plan.count(Kind::ChangedCount))
              .arg(plan.count(Kind::ChangedStatus)));
    for (const RecountDifference &difference : plan.differences)
        print(differenceLine(difference));
}

// Asked on a terminal only; anything but y or yes is No.
bool confirmedOnTerminal()
{
    // Without a terminal on standard input (cron or a pipe), no question is asked and the answer
    // is No, so an unattended recount without --yes never writes.
    if (!::isatty(STDIN_FILENO))
        return false;
    std::fputs("Write these changes? [y/N] ", stdout);
    std::fflush(stdout);
    QTextStream in(stdin);
    // Trimmed and lower-cased, so " Y " and "YES" count as yes; end of input gives an empty
    // answer, which is No.
    const QString answer = in.readLine().trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// Writes `plan` once another program that holds the database lets go, as a check waits for
// it; SIGINT and SIGTERM end the wait.
AccountDatabaseAccess::WriteAccess applyWhenFree(AccountRecount &recount, const RecountPlan &plan)
{
    // The notifier lives only for this wait, and a signal only sets the flag, which writeWhenFree
    // reads through wait.stopped.
    bool interrupted = false;
    SignalNotifier interrupts;
    QObject::connect(&interrupts, &SignalNotifier::signalled, [&interrupted](int) { interrupted = true; });
    AccountDatabaseAccess::WriteWait wait;
    // The text printed when writeWhenFree reports that it is waiting, prefixed with the account's
    // name.
    wait.waiting = [&] {
        print(plan.accountName + QStringLiteral(": ")
              + AccountDatabaseAccess::waitingText(recount.database(), plan.accountName));
    };
    wait.stopped = [&interrupted] { return interrupted; };
    // recount.apply runs only inside writeWhenFree's callback. Any result other than Held means
    // the plan was not written.
    return AccountDatabaseAccess::writeWhenFree(recount.database(), [&] { recount.apply(plan); }, wait);
}

// One account: its differences printed, then written when confirmed.
int recountAccount(const AccountRecount::Account &account, IMessageRecogniser &recogniser, bool confirmed)
{
    // An empty plan returns Done without asking anything. A VandrelException from computing or
    // writing is reported with the account's name and gives AccountFailed; other exception types
    // are not caught here.
    try {
        AccountRecount recount(account, recogniser);
        const RecountPlan plan = recount.compute();
        printPlan(plan);
        if (plan.isEmpty())
            return Done;
        if (!confirmed && !confirmedOnTerminal()) {
            print(QStringLiteral("%1: nothing was changed (--yes writes the changes)").arg(account.name));
            return NotApplied;
        }
        using AccountDatabaseAccess::WriteAccess;
        const WriteAccess access = applyWhenFree(recount, plan);
        if (access != WriteAccess::Held) {
            HeadlessCheckRun::complain(account.name + QStringLiteral(": ")
                                       + AccountDatabaseAccess::notWrittenReason(access, recount.database(),
                                                                                 account.name)
                                       + QStringLiteral(". Nothing was changed."));
            // A database held past the wait gives 6, and any other failed access (a signal) gives
            // 1, which recountFolder treats as a stop.
            return access == WriteAccess::Busy ? DatabaseInUse : Interrupted;
        }
        print(QStringLiteral("%1: changes written").arg(account.name));
        return Done;
    } catch (const VandrelException &e) {
        HeadlessCheckRun::complain(account.name + QStringLiteral(": ") + e.error().description);
    }
    return AccountFailed;
}

int recountFolder(const Request &request)
{
    // An unknown account name ends with 2 before the recogniser is created. One recogniser serves
    // every account, and failing to create it also gives 2.
    const std::optional<QVector<AccountRecount::Account>> chosen = HeadlessCheckRun::chosenAccounts(request.account);
    if (!chosen)
        return CannotOpen;
    std::unique_ptr<IMessageRecogniser> recogniser;
    try {
        recogniser = CreateMessageRecogniser();
    } catch (const VandrelException &e) {
        HeadlessCheckRun::complain(e.error().description);
        return CannotOpen;
    }
    // Codes are ranked by value, so qMax keeps the worst: accounts ending 0, 5 and 4 give 5.
    // Interrupted (1) would be hidden by higher codes this way, which is why it returns at once
    // instead.
    int code = Done;
    for (const AccountRecount::Account &account : *chosen) {
        const int accountCode = recountAccount(account, *recogniser, request.confirmed);
        // A stop ends the recount; the accounts written before it stay written.
        if (accountCode == Interrupted)
            return Interrupted;
        code = qMax(code, accountCode);
    }
    return code;
}

} // namespace

bool wanted(const QStringList &arguments)
{
    return arguments.contains(kOption);
}

int run(const QStringList &arguments)
{
    // Wrong arguments and an unusable folder both end with 2, each after its own message.
    const std::optional<Request> request = parse(arguments);
    if (!request)
        return CannotOpen;
    const QString folder = HeadlessCheckRun::useProgramFolder(request->folder);
    if (folder.isEmpty())
        return CannotOpen;
    // No check may count into the archive while it is read and rewritten.
    ConsoleCheckRunHost host;
    // The controller is made only to take the folder as a check would; nothing here starts a run
    // on it.
    CheckRunController run(host);
    if (!run.holdFolder()) {
        HeadlessCheckRun::complain(run.folderBusyText() + QStringLiteral(": ") + folder
                                   + QStringLiteral(". Nothing was recounted."));
        // The same mapping as the check: an unusable folder gives 2, a folder held elsewhere gives
        // 3.
        return run.folderUnusable() ? CannotOpen : FolderInUse;
    }
    // Starts at CannotOpen so that unreadable settings give 2. The settings connection is closed
    // on both paths.
    int code = CannotOpen;
    if (!HeadlessCheckRun::openSettings())
        HeadlessCheckRun::complain(QStringLiteral("the settings database of ") + folder
                                   + QStringLiteral(" cannot be read."));
    else
        code = recountFolder(*request);
    SettingsConnection().CloseConnection();
    return code;
}

QString helpText()
{
    // The closing rule (highest code wins) matches recountFolder, except that an interruption
    // stops the loop early.
    return QStringLiteral(
        "\n"
        "Usage: vandrel-check --recount [--account NAME] [--yes] [FOLDER]\n"
        "\n"
        "Reads every archived message of each account (or of the account NAME) again with the\n"
        "recogniser and the [Recognition] Mode of this installation, and prints per account\n"
        "what that changes in its bounced addresses: added, removed, changed class, changed\n"
        "count or status. Only the archive's share of an address changes: an address no\n"
        "archived message names (older than the archive) stays as it is. A damaged archived\n"
        "message is counted and kept as it was read.\n"
        "The changes are written, in one transaction an account, with --yes, or when the answer\n"
        "to \"Write these changes? [y/N]\" on a terminal is y; otherwise nothing is written.\n"
        "\n"
        "Exit status of --recount:\n"
        "  0  nothing to change, or every change written\n"
        "  1  SIGINT or SIGTERM ended the wait for an account's database that another program\n"
        "     held; the accounts written before stay written, nothing more is written\n"
        "  2  the command line is wrong, or the folder, its settings database, the engine\n"
        "     library or the account NAME cannot be found\n"
        "  3  another program (a check, the desktop program) holds the folder\n"
        "  4  an account's archive could not be read or its changes could not be written\n"
        "  5  changes were found and not written (not confirmed)\n"
        "  6  another program held an account's database for longer than [Database]\n"
        "     BusyWaitSeconds of vandrel.ini: its changes were not written\n"
        "When accounts end differently, the highest of these codes is the exit status.\n");
}

} // namespace HeadlessRecount
