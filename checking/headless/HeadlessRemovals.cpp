/*
 * Carries out vandrel-check --removals. It parses the options, chooses the program folder and
 * opens its settings, reads the removal rule from them and applies it to each chosen account's
 * database. Every address the rule marks for removal is printed as tab-separated text or as CSV.
 * Unlike the check and the recount, it takes no hold of the folder, so it can run alongside a
 * check.
 */
#include "checking/headless/HeadlessRemovals.h"

#include "checking/AccountRecount.h"
#include "checking/headless/HeadlessCheckRun.h"
#include "data/AccountDatabaseAccess.h"
#include "data/CDBConnection.h"
#include "data/CsvField.h"
#include "data/RemovalStore.h"
#include "data/VandrelError.h"

#include <cstdio>
#include <optional>

namespace HeadlessRemovals {

namespace {

const QString kOption = QStringLiteral("--removals");

struct Request
{
    QString folder;
    QString account;   // empty: every account
    bool csv = false;
};

// The value of `--name VALUE` or `--name=VALUE` at `i` (moved past it); nothing when the
// argument is not that option or has no value.
std::optional<QString> optionValue(const QStringList &arguments, qsizetype &i, const QString &name)
{
    // The spaced form needs a next argument that is not empty, and moves i onto it so the loop
    // skips the value. The equals form needs something after the sign, so "--format=" gives
    // nothing.
    const QString &argument = arguments[i];
    if (argument == name && i + 1 < arguments.size() && !arguments[i + 1].isEmpty())
        return arguments[++i];
    if (argument.startsWith(name + QLatin1Char('=')) && argument.size() > name.size() + 1)
        return argument.mid(name.size() + 1);
    return std::nullopt;
}

// Nothing when the arguments are wrong (told on standard error).
std::optional<Request> parse(const QStringList &arguments)
{
    // A --format other than text or csv, an --account or --format without a value, a second
    // folder, or any unknown option reaches the complaint. Because `argument` still names the
    // option itself, "--format xml" is refused quoting "--format".
    Request request;
    bool folderGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == kOption)
            continue;
        if (const std::optional<QString> account = optionValue(arguments, i, QStringLiteral("--account"))) {
            request.account = *account;
            continue;
        }
        if (const std::optional<QString> format = optionValue(arguments, i, QStringLiteral("--format"))) {
            if (*format == QLatin1String("text") || *format == QLatin1String("csv")) {
                request.csv = *format == QLatin1String("csv");
                continue;
            }
        } else if (!argument.startsWith(QLatin1Char('-')) && !folderGiven) {
            request.folder = argument;
            folderGiven = true;
            continue;
        }
        HeadlessCheckRun::complain(QStringLiteral("cannot use \"") + argument
                                   + QStringLiteral("\". Usage: vandrel-check --removals [--account NAME] "
                                                    "[--format text|csv] [FOLDER]"));
        return std::nullopt;
    }
    return request;
}

void print(const QString &line)
{
    // Unlike the other headless output, this is written as UTF-8 and not flushed per line;
    // printFolder flushes once at the end.
    std::fputs((line + QStringLiteral("\n")).toUtf8().constData(), stdout);
}

void printAddress(const JudgedAddress &address, bool csv)
{
    // In CSV form each field goes through csvField; the text form writes the values as they are,
    // joined by tabs.
    if (csv)
        print(csvField(address.accountName) + QLatin1Char(',') + csvField(address.email) + QLatin1Char(',')
              + csvField(address.verdict.reason));
    else
        print(address.accountName + QLatin1Char('\t') + address.email + QLatin1Char('\t') + address.verdict.reason);
}

// One account's addresses to remove; false when its database could not be read.
bool printAccount(const AccountRecount::Account &account, const RemovalRule &rule, bool csv)
{
    // Declared outside the try so that the catch can close the database when a later step throws.
    // Exceptions other than VandrelException pass through to run.
    QSqlDatabase db;
    try {
        db = openAccountDatabase(account.seqNumber);
        // A database no check has opened since the history came has none yet.
        AccountDatabaseAccess::upgradeIfPossible(db);
        // Every address is judged, but only those whose verdict says remove are printed.
        for (const JudgedAddress &address : RemovalStore::judge(db, rule, account.name))
            if (address.verdict.remove)
                printAddress(address, csv);
        closeDatabase(db);
        return true;
    } catch (const VandrelException &e) {
        closeDatabase(db);
        HeadlessCheckRun::complain(account.name + QStringLiteral(": ") + e.error().description);
    }
    return false;
}

int printFolder(const Request &request)
{
    const std::optional<QVector<AccountRecount::Account>> chosen = HeadlessCheckRun::chosenAccounts(request.account);
    if (!chosen)
        return CannotOpen;
    // The rule is read once from the settings and used for every account. The CSV header is
    // printed even when no address follows it.
    const RemovalRule rule = RemovalStore::currentRule(SettingsConnection().ConnBounce);
    if (request.csv)
        print(QStringLiteral("account,email,reason"));
    int code = Done;
    // A failed account sets the code to 4, but the loop goes on, so the other accounts are still
    // printed.
    for (const AccountRecount::Account &account : *chosen)
        if (!printAccount(account, rule, request.csv))
            code = AccountFailed;
    std::fflush(stdout);
    return code;
}

} // namespace

bool wanted(const QStringList &arguments)
{
    return arguments.contains(kOption);
}

int run(const QStringList &arguments)
{
    const std::optional<Request> request = parse(arguments);
    // A parse failure leaves the folder empty, so it ends with 2 like an unusable folder, with no
    // second message.
    const QString folder = request ? HeadlessCheckRun::useProgramFolder(request->folder) : QString();
    if (folder.isEmpty())
        return CannotOpen;
    int code = CannotOpen;
    if (!HeadlessCheckRun::openSettings()) {
        HeadlessCheckRun::complain(QStringLiteral("the settings database of ") + folder
                                   + QStringLiteral(" cannot be read."));
    } else {
        // A VandrelException thrown outside the per-account loop, such as while reading the rule,
        // is reported and leaves the code at 2. The settings connection is closed on every path.
        try {
            code = printFolder(*request);
        } catch (const VandrelException &e) {
            HeadlessCheckRun::complain(e.error().description);
        }
    }
    SettingsConnection().CloseConnection();
    return code;
}

QString helpText()
{
    return QStringLiteral(
        "\n"
        "Usage: vandrel-check --removals [--account NAME] [--format text|csv] [FOLDER]\n"
        "\n"
        "Prints the addresses the removal rule of the Start-Up Settings selects, in every account\n"
        "(or in the account NAME), one a line: the account, the address and the reason, separated\n"
        "by tabs (text, the default), or as CSV with the header line account,email,reason.\n"
        "The rule (defaults): at least 1 hard bounce, or at least 1 complaint, or at least 5\n"
        "soft, policy or unknown bounces within the last 30 days; protected addresses and\n"
        "domains never. It is the selection of the address list's \"Only addresses to remove\"\n"
        "and of the export \"Export addresses to remove\". Nothing is changed; it may run while\n"
        "a check runs.\n"
        "\n"
        "Exit status of --removals:\n"
        "  0  the addresses were printed (also when there are none)\n"
        "  2  the command line is wrong, or the folder, its settings database or the account\n"
        "     NAME cannot be found\n"
        "  4  an account's database could not be read (the others were printed)\n");
}

} // namespace HeadlessRemovals
