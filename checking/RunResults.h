#pragma once

#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// What one check run stored, read from the engine's progress lines: the bounced addresses of
// each account, each address once however often it bounced during the run.
class RunResults
{
public:
    // The run was an automatic check that nobody watched.
    bool unattended = false;

    // Takes note of one progress line the engine raised for `account`.
    void noteLine(const QString &line, const QString &account);

    // The accounts that stored addresses, in the order their first one came, with the number
    // of their addresses.
    QVector<QPair<QString, int>> storedByAccount() const;
    int storedTotal() const;

private:
    QStringList m_accounts;
    QHash<QString, QSet<QString>> m_addresses;
};
