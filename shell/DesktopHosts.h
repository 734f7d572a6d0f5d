#pragma once

#include "accounts/AccountTreeHost.h"
#include "checking/CheckRunHost.h"
#include "export/ExportHost.h"
#include "shell/Program.h"

// The desktop's side of a check run: lines and the running account go to the administration
// screen while it is the current screen, the toolbar and interval checking to the main window.
class Program::CheckHost final : public CheckRunHost
{
public:
    explicit CheckHost(Program &program) : m_program(program) {}

    void showStatusLine(const QString &message, qint32 colour, const QString &account) override;
    void showRunningAccount(const QString &name) override;
    void EnableToolBarControls() override;
    void EnableCheckingInIntervals() override;
    void showFolderBusy(const QString &text) override;
    void accountDataChanged(qint16 seqNumber) override;

private:
    frmAdmin *currentAdminScreen() const;

    Program &m_program;
};

// The export's side of the window: the check run, the status window, the tree, the toolbar and
// the main window, and the main window's shut-down timer.
class Program::ExportWindowHost final : public ExportHost
{
public:
    explicit ExportWindowHost(Program &program) : m_program(program) {}

    bool CheckingRunning() const override { return m_program.CheckingRunning(); }
    void CancelCheckingMail() override { m_program.CancelCheckingMail(); }
    void ShowStatusWindow(const QString &message) override { m_program.ShowStatusWindow(message); }
    void HideStatusWindow() override { m_program.HideStatusWindow(); }
    void setProgramWindowsEnabled(bool enabled) override;
    void holdShutDownTimer() override;
    void releaseShutDownTimer() override;
    void accountDataChanged() override { m_program.accountDataChanged(m_program.selectedAccountName()); }

private:
    Program &m_program;
};

// The account tree's side of the window: the screens right of it, the check run and the
// shut-down timer.
class Program::TreeHost final : public AccountTreeHost
{
public:
    explicit TreeHost(Program &program) : m_program(program) {}

    void showAdminScreen() override;
    void showAccountFrame(const QString &account, const QString &screen) override;
    void showFirstAccount(const QString &account) override;
    void CancelCheckingMail() override { m_program.CancelCheckingMail(); }
    bool CheckingRunning() const override { return m_program.CheckingRunning(); }
    void newAccount() override;
    void deleteSelectedAccount() override;
    void checkOneAccount(qint16 seqNumber) override;
    void showTrends(const QString &account) override;
    void showUnrecognisedMail(const QString &account) override;
    void recountAccount(const QString &account) override;
    void CloseDisplayRecset() override;
    void releaseShutDownTimer() override;

private:
    Program &m_program;
};
