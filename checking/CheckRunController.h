#pragma once

#include "checking/RunResults.h"
#include "data/VandrelProcessInterface.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class CheckRunHost;
class QLockFile;
class UnattendedReports;

// One check run over every switched-on account, in SeqNumber order: finds the next account,
// has the engine log in (three attempts; one when the server refuses the log-in) and start,
// relays the engine's progress, moves on at its final status, and ends or cancels the run. It
// shows nothing itself: lines, the running account and the toolbar go to its host.
//
// Moving on to the next account never nests: the step that starts the next account is run by
// the outermost step under way once it returns (or at once, when none is under way), so a
// long row of unreachable accounts is worked through in a loop.
class CheckRunController : public QObject
{
    Q_OBJECT

public:
    enum class RunEnd {
        Finished,     // "Finished Checking Mail"
        FinishedWithErrors,  // "Finished Checking Mail with errors": an account was not fully checked
                             // (no log-in, a sign-in needed, the server lost, its work not saved)
        Cancelled,    // "Cancelled Checking Mail"
        NoAccount,    // no switched-on account: ended at once
        FolderBusy,   // another program checks this program folder: not started
        FolderUnusable,  // the folder's check-run lock cannot be made (a full disk): not started
    };
    Q_ENUM(RunEnd)

    explicit CheckRunController(CheckRunHost &host, QObject *parent = nullptr);
    ~CheckRunController() override;

    // The engine (not owned); nullptr while there is none, and then every call on it fails.
    void setEngine(IVandrelProcess *engine) { m_engine = engine; }
    // The engine, for a sign-in to try on its mailbox; nullptr while there is none.
    IVandrelProcess *engineObject() const { return m_engine; }

    // Takes the program folder's check-run lock, unless this controller holds it already.
    // False while another program holds it, or when the lock cannot be made; folderBusyText()
    // then names that program or tells why.
    bool holdFolder();
    QString folderBusyText() const;
    bool folderUnusable() const { return !m_folderLockError.isEmpty(); }
    // The lock file in the program folder.
    static QString folderLockPath();

    // The next run is one nobody watches (an automatic check): its runtime-error reports go to
    // the real-time display instead of modal boxes. Cleared when that run ends.
    void setUnattended(bool unattended) { m_unattended = unattended; }

    // A run is under way: from its first account step to its end.
    bool CheckingRunning() const { return m_running; }
    // The run was asked to stop (CancelCheckingMail since it started).
    bool CancelRequested() const { return m_cancelRequested; }
    // Marks a run under way or over without starting one; the run itself keeps it otherwise
    // (tests pretend a run with it).
    void setCheckingRunning(bool running) { m_running = running; }

    // How an account step ended.
    enum class StepOutcome {
        Finished,      // there was no further account
        NotFinished,   // an account was handed on, or the step failed
    };

    void StartCheckingVandrelUsingDLL();
    // A run of account `seqNumber` alone, whether it is switched on or not: the user asked for
    // this one. It ends as a run of all accounts does (NoAccount when the account is gone).
    void StartCheckingOneAccount(qint16 seqNumber);
    // What the run under way, or the last one, stored.
    const RunResults &results() const { return m_results; }
    // Notes the request and asks the engine to end the account under way.
    void CancelCheckingMail();
    // One account step: the first switched-on account after nSeq, or with `retry` nSeq itself.
    StepOutcome CheckVandrelOnAccountsUsingDLL(qint16 nSeq, bool retry);
    bool CollectAccountsForChecking(qint16 nSeq, qint16 &nFoundSeq, QString &strFoundName);
    // Ok (the engine was started), NotOk (skipped) or Cancel.
    EngineOutcome CallProcess(const AccountRun &run, const QString &strNextAccName);

    void ShowStatusInAdmin(const QString &message, qint32 colour);
    void SetRunningAccountInAdmin(const QString &name);
    void UnsetRunningAccountInAdmin();

    // The engine's events.
    void objConn_ProcessStatusReady(const QString &strMsg, const QString &strCurrentAccount, qint32 nType);
    void objConn_FinalProcessStatus(EngineOutcome result, const AccountRun &run);

signals:
    // Every progress line, after the host has shown it.
    void lineShown(const QString &message, qint32 colour, const QString &account);
    // The run is over (after its last line and the toolbar's return to idle).
    void runEnded(CheckRunController::RunEnd how);

private:
    struct Step
    {
        qint16 nSeq = 0;
        bool retry = false;
    };

    IVandrelProcess &engine() const;
    // Starts a run of every switched-on account, or of `onlyAccount` alone.
    void startRun(std::optional<qint16> onlyAccount);
    // The status line with the account it reports on.
    void showLine(const QString &message, qint32 colour, const QString &account);
    // Runs `step` now, or leaves it to the step under way, which runs it when it returns.
    void continueWith(Step step);
    void runPendingSteps();
    // The account under way is done with for this step: `why` it was not fully checked, empty
    // when it was. Moves on to the next account, or retries this one after NotOk.
    void accountEnded(EngineOutcome result, const AccountRun &run, const QString &why);
    // Why the engine did not fully check the account it last worked on, as it tells it or as
    // `result` says; empty when it did.
    QString engineShortfall(EngineOutcome result) const;
    void endFinished();
    void endCancelled(bool fromEngine);

    CheckRunHost &m_host;
    IVandrelProcess *m_engine = nullptr;
    bool m_running = false;
    bool m_cancelRequested = false;
    std::unique_ptr<QLockFile> m_folderLock;
    bool m_unattended = false;
    std::unique_ptr<UnattendedReports> m_unattendedReports;   // while an unattended run goes on
    QString m_folderLockPath;
    QString m_folderLockError;   // why the lock file could not be made; empty when it could
    QString m_accountUnderWay;   // the name of the account last handed to the engine
    std::optional<Step> m_pending;
    bool m_stepUnderWay = false;
    // The account handed to the engine again after NotOk in this run; a second NotOk
    // from it moves on, so a failing account cannot keep the run in a loop.
    std::optional<qint16> m_retried;
    // The one account of a run of a single account.
    std::optional<qint16> m_onlyAccount;
    RunResults m_results;
};
