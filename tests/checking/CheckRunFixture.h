#pragma once

#include "checking/CheckRunController.h"
#include "checking/CheckRunHost.h"
#include "tests/checking/MailboxAccounts.h"
#include "tests/support/ScriptedMessageSeam.h"
#include "tests/support/TestProgramFolder.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class frmMessage;

// One call the controller made on its host.
struct HostCall
{
    enum Kind { Line, Running, ToolbarIdle, Intervals, FolderBusy };
    Kind kind;
    QString text;        // the line, the running account, the busy text
    qint32 colour = 0;
    QString account;     // the account a line reports on
};

// Records every call, in order, and lets a test act at any of them.
class RecordingHost final : public CheckRunHost
{
public:
    void showStatusLine(const QString &message, qint32 colour, const QString &account) override;
    void showRunningAccount(const QString &name) override;
    void EnableToolBarControls() override;
    void EnableCheckingInIntervals() override;
    void showFolderBusy(const QString &text) override;

    QStringList lines() const;
    // The index among the lines of the first one equal to `text` (starting with it when
    // `prefix`), or -1.
    int lineIndex(const QString &text, bool prefix = false) const;
    int count(HostCall::Kind kind) const;
    int countLines(const QString &text, bool prefix = false) const;

    QList<HostCall> calls;
    // Stack positions at which a running account was shown: a run that nests one level per
    // account spreads them over the stack.
    QList<quintptr> runningFrames;
    std::function<void(const HostCall &)> onCall;

private:
    void record(const HostCall &call);
};

// Per test: a program folder with accounts on a real Dovecot, the scripted boxes, the settings
// connection open, and an engine holder with the real engine module and a recording host.
class CheckRunFixture : public MailboxAccounts
{
public:
    CheckRunFixture();
    ~CheckRunFixture();

    // Starts the server, opens the settings connection and loads the engine holder, with the
    // real engine module unless `engine` makes another.
    bool start(std::function<std::unique_ptr<IVandrelProcess>()> engine = {});

    frmMessage *holder() const { return m_holder; }
    CheckRunController &run() const;
    // Starts a run (of account `onlyAccount` alone, when given) and waits for its end.
    CheckRunController::RunEnd runToEnd(std::optional<qint16> onlyAccount = std::nullopt);

    void setAccountStatus(int seqNumber, int status);

    TestProgramFolder folder;
    ScriptedMessageSeam seam;
    RecordingHost host;

private:
    frmMessage *m_holder = nullptr;
};
