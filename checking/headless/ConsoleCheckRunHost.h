#pragma once

#include "checking/CheckRunHost.h"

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

private:
    std::FILE *m_out;
    std::FILE *m_err;
};
