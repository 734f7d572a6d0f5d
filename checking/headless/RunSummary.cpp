#include "checking/headless/RunSummary.h"

namespace {

const QString kChecking = QStringLiteral("Checking message ");
const QString kSaving = QStringLiteral("Saving Email: ");

// "Saving Email: a@b (hard, 5.1.1)" gives "hard"; the older rules' lines name no class. A stored
// address holds no blank and no parenthesis, so the last " (" opens the note.
QString classOfSavedLine(const QString &message)
{
    const qsizetype open = message.lastIndexOf(QLatin1String(" ("));
    if (open < 0 || !message.endsWith(QLatin1Char(')')))
        return QStringLiteral("unknown");
    const QString note = message.mid(open + 2, message.size() - open - 3);
    return note.section(QLatin1Char(','), 0, 0).trimmed();
}

} // namespace

void RunSummary::observe(const QString &message, const QString &account)
{
    if (account.isEmpty())
        return;
    if (message.startsWith(kChecking)) {
        // "Checking message 3of 5Attempt: 1"
        const QString number = message.mid(kChecking.size()).section(QLatin1String("of"), 0, 0);
        if (!m_counts.contains(account))
            m_order << account;
        m_counts[account].messages.insert(number);
    } else if (message.startsWith(kSaving)) {
        if (!m_counts.contains(account))
            m_order << account;
        ++m_counts[account].bounces[classOfSavedLine(message)];
    }
}

QStringList RunSummary::lines(const std::function<int(const QString &account)> &newAddresses) const
{
    QStringList result;
    for (const QString &account : m_order) {
        const Counts &counts = m_counts[account];
        int bounces = 0;
        QStringList byClass;
        for (auto it = counts.bounces.cbegin(); it != counts.bounces.cend(); ++it) {
            bounces += it.value();
            byClass << it.key() + QLatin1Char(' ') + QString::number(it.value());
        }
        QString line = QStringLiteral("Summary: %1 messages, %2 bounces").arg(counts.messages.size()).arg(bounces);
        if (!byClass.isEmpty())
            line += QStringLiteral(" (") + byClass.join(QStringLiteral(", ")) + QLatin1Char(')');
        const int added = newAddresses ? newAddresses(account) : -1;
        if (added >= 0)
            line += QStringLiteral(", %1 new addresses").arg(added);
        result << line;
    }
    return result;
}
