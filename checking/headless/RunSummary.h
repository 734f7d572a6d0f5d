#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// What one check run did to each account, gathered from its progress lines: the messages read
// and the bounces counted by class. The lines vandrel-check prints before the run's last one.
class RunSummary
{
public:
    void observe(const QString &message, const QString &account);

    // One line an account the run reached, in the order it reached them: "N messages, B bounces
    // (hard h, soft s, ...), A new addresses". `newAddresses` tells how many addresses of the
    // account were stored for the first time in this run, or -1 when it cannot tell.
    QStringList lines(const std::function<int(const QString &account)> &newAddresses) const;
    QStringList accounts() const { return m_order; }

private:
    struct Counts
    {
        QSet<QString> messages;          // message numbers read
        QMap<QString, int> bounces;      // by class
    };
    QStringList m_order;
    QMap<QString, Counts> m_counts;
};
