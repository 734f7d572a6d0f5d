#pragma once

#include "checking/RunResults.h"

#include <QString>
#include <QStringList>

#include <functional>

// The lines vandrel-check prints before the run's last one: what the run stored for each account.
class RunSummary
{
public:
    explicit RunSummary(const RunResults &results) : m_results(results) {}

    // One line an account the run reached, in the order it reached them: "N messages, B bounces
    // (hard h, soft s, ...), A new addresses". `newAddresses` tells how many addresses of the
    // account were stored for the first time in this run, or -1 when it cannot tell.
    QStringList lines(const std::function<int(const QString &account)> &newAddresses) const;
    QStringList accounts() const { return m_results.accounts(); }

private:
    const RunResults &m_results;
};
