/*
 * Builds one summary line per account from the run's results, in the order accounts() gives. The
 * bounces are added up over their classes, and the callback adds the new-address count when it
 * gives one.
 */
#include "checking/headless/RunSummary.h"

QStringList RunSummary::lines(const std::function<int(const QString &account)> &newAddresses) const
{
    QStringList result;
    for (const QString &account : m_results.accounts()) {
        const QMap<QString, int> bounces = m_results.bouncesByClass(account);
        int total = 0;
        QStringList byClass;
        // QMap iterates in key order, so {hard: 2, soft: 1} gives "3 bounces (hard 2, soft 1)".
        for (auto it = bounces.cbegin(); it != bounces.cend(); ++it) {
            total += it.value();
            byClass << it.key() + QLatin1Char(' ') + QString::number(it.value());
        }
        QString line = QStringLiteral("Summary: %1 messages, %2 bounces").arg(m_results.messagesRead(account)).arg(total);
        if (!byClass.isEmpty())
            line += QStringLiteral(" (") + byClass.join(QStringLiteral(", ")) + QLatin1Char(')');
        // A missing callback, or a negative answer from it, leaves out the new-addresses part.
        const int added = newAddresses ? newAddresses(account) : -1;
        if (added >= 0)
            line += QStringLiteral(", %1 new addresses").arg(added);
        result << line;
    }
    return result;
}
