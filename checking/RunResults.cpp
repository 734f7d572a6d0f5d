/*
 * Turns the engine's progress lines into per-account counts. noteLine sorts each line as a message
 * line or a saved-address line and files it under its account, and reached() creates the account's
 * entry on first sight and records the order. Messages and addresses are kept in sets, so a repeat
 * within the run counts once, while bounces are counted per line. Apart from that, accountEnded
 * keeps at most one shortfall per account, and forgetUnsaved empties an account's counts but
 * leaves it in the reached order.
 */
#include "checking/RunResults.h"

#include "data/AddressForm.h"
#include "data/VandrelProcessInterface.h"

#include <algorithm>

namespace {

const QString kChecking = QStringLiteral("Checking message ");

// "Saving Email: a@b (hard, 5.1.1)" gives "hard"; the older rules' lines name no class. An
// address ends in its domain, never in ")", so a line ending in ")" ends in the note, which the
// last " (" opens.
QString classOfSavedLine(const QString &line)
{
    const qsizetype open = line.lastIndexOf(QLatin1String(" ("));
    if (open < 0 || !line.endsWith(QLatin1Char(')')))
        return QStringLiteral("unknown");
    // For "x (hard, 5.1.1)" the text starts just after the bracket and runs size-open-3
    // characters, which drops " (" and the closing ")" to give "hard, 5.1.1". The part before the
    // first comma, trimmed, gives "hard". A note with no comma is returned whole.
    const QString note = line.mid(open + 2, line.size() - open - 3);
    return note.section(QLatin1Char(','), 0, 0).trimmed();
}

} // namespace

RunResults::Account &RunResults::reached(const QString &account)
{
    // The account goes into m_accounts only on its first line, and operator[] then makes an empty
    // entry for it.
    if (!m_reached.contains(account))
        m_accounts << account;
    return m_reached[account];
}

void RunResults::noteLine(const QString &line, const QString &account)
{
    // The run's own lines have no account and count nowhere.
    if (account.isEmpty())
        return;
    if (line.startsWith(kChecking)) {
        // "Checking message 3 of 5, attempt 1"
        reached(account).messages.insert(line.mid(kChecking.size()).section(QLatin1Char(' '), 0, 0));
        return;
    }
    const QString prefix = savedAddressLinePrefix();
    if (!line.startsWith(prefix))
        return;
    // What may follow the address is the bounce's class in brackets.
    const QString address = AddressForm::key(AddressForm::leadingAddress(QStringView(line).mid(prefix.size())));
    // A line whose address yields no key is dropped without marking the account as reached.
    if (address.isEmpty())
        return;
    Account &counts = reached(account);
    // Two saved lines for one address give 2 bounces but 1 stored address.
    counts.addresses.insert(address);
    ++counts.bounces[classOfSavedLine(line)];
}

int RunResults::messagesRead(const QString &account) const
{
    // value() gives an empty Account for an unknown name, so this returns 0 without adding an
    // entry.
    return int(m_reached.value(account).messages.size());
}

QMap<QString, int> RunResults::bouncesByClass(const QString &account) const
{
    return m_reached.value(account).bounces;
}

QVector<QPair<QString, int>> RunResults::storedByAccount() const
{
    QVector<QPair<QString, int>> stored;
    for (const QString &account : m_accounts) {
        // Accounts with no addresses are left out, such as those that only read messages or whose
        // counts were forgotten.
        if (const int count = int(m_reached.value(account).addresses.size()))
            stored.append({account, count});
    }
    return stored;
}

int RunResults::storedTotal() const
{
    int total = 0;
    // Sets are kept per account, so one address stored by two accounts counts twice.
    for (const auto &[account, count] : storedByAccount())
        total += count;
    return total;
}

void RunResults::accountEnded(const QString &account, const QString &why)
{
    const auto same = [&account](const Shortfall &shortfall) { return shortfall.account == account; };
    // The earlier entry is dropped first, so after a retry the latest end stands, placed at the
    // back.
    m_shortfalls.erase(std::remove_if(m_shortfalls.begin(), m_shortfalls.end(), same), m_shortfalls.end());
    if (!why.isEmpty())
        m_shortfalls.append({account, why});
}

void RunResults::forgetUnsaved(const QString &account)
{
    // The entry is reset rather than removed, so the account keeps its place in accounts(). The
    // contains check avoids creating an entry.
    if (m_reached.contains(account))
        m_reached[account] = Account();
}

QVector<RunResults::Shortfall> RunResults::shortfalls() const
{
    return m_shortfalls;
}
