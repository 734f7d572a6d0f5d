#include "checking/RunResults.h"

#include "data/VandrelProcessInterface.h"

void RunResults::noteLine(const QString &line, const QString &account)
{
    const QString prefix = savedAddressLinePrefix();
    if (!line.startsWith(prefix) || account.isEmpty())
        return;
    // A stored address holds no blank; what may follow it is the bounce's class in brackets.
    const QString address = line.mid(prefix.size()).section(QLatin1Char(' '), 0, 0).toLower();
    if (address.isEmpty())
        return;
    if (!m_addresses.contains(account))
        m_accounts << account;
    m_addresses[account].insert(address);
}

QVector<QPair<QString, int>> RunResults::storedByAccount() const
{
    QVector<QPair<QString, int>> stored;
    for (const QString &account : m_accounts)
        stored.append({account, int(m_addresses.value(account).size())});
    return stored;
}

int RunResults::storedTotal() const
{
    int total = 0;
    for (const auto &[account, count] : storedByAccount())
        total += count;
    return total;
}
