#pragma once

#include "checking/CheckRunHost.h"
#include "checking/headless/RunSummary.h"

#include <cstdio>

// vandrel-check's side of a check run: every progress line goes to standard output as
// time, account and text separated by tabs; nothing else is shown.
class ConsoleCheckRunHost final : public CheckRunHost
{
public:
    explicit ConsoleCheckRunHost(std::FILE *out = stdout, std::FILE *err = stderr) : m_out(out), m_err(err) {}

    void showStatusLine(const QString &message, qint32 colour, const QString &account) override;
    void showRunningAccount(const QString &) override {}
    void EnableToolBarControls() override {}
    void EnableCheckingInIntervals() override {}
    void showFolderBusy(const QString &text) override;

    // A line of the run without an account (its end, for example).
    void printLine(const QString &text);

    // What the run stored, as the run keeps it; the summary of each account is read from it.
    void setRunResults(const RunResults *results) { m_results = results; }
    // Tells how many addresses of an account this run stored for the first time; the summary
    // of each account goes out before the run's last line.
    void setNewAddresses(std::function<int(const QString &account)> newAddresses)
    {
        m_newAddresses = std::move(newAddresses);
    }

private:
    void printSummary();

    const RunResults *m_results = nullptr;
    std::function<int(const QString &account)> m_newAddresses;

    std::FILE *m_out;
    std::FILE *m_err;
};
