#include "checking/CheckRunController.h"

#include "data/AccountStore.h"
#include "data/CDBConnection.h"
#include "checking/CheckRunHost.h"
#include "data/DataSources.h"
#include "data/OwnerOnlyFiles.h"
#include "data/ProgramFolder.h"
#include "checking/UnattendedReports.h"
#include "data/VandrelError.h"
#include "data/YieldEvents.h"

#include <QFile>
#include <QLockFile>

namespace {

constexpr int kConnectAttempts = 3;

// Why a file cannot be written next to `path` ("No space left on device", ...): QLockFile
// says only that it failed.
QString whyFileCannotBeWritten(const QString &path)
{
    QFile probe(path + QStringLiteral(".probe"));
    QString why;
    const QByteArray bytes(64, '\n');
    if (!probe.open(QIODevice::WriteOnly) || probe.write(bytes) != bytes.size() || !probe.flush())
        why = probe.errorString();
    probe.close();
    probe.remove();
    return why.isEmpty() ? QStringLiteral("it cannot be written") : why;
}

// Marks a step under way for as long as it runs; nested steps leave the mark as they found it.
class StepScope
{
public:
    explicit StepScope(bool &underWay) : m_underWay(underWay), m_previous(underWay) { m_underWay = true; }
    ~StepScope() { m_underWay = m_previous; }
    StepScope(const StepScope &) = delete;
    StepScope &operator=(const StepScope &) = delete;

private:
    bool &m_underWay;
    bool m_previous;
};

} // namespace

CheckRunController::CheckRunController(CheckRunHost &host, QObject *parent) : QObject(parent), m_host(host)
{
    // First of the run's end: whatever the run's end starts reports as usual again.
    connect(this, &CheckRunController::runEnded, this, [this] {
        m_unattendedReports.reset();
        m_unattended = false;
        m_onlyAccount.reset();
    });
}

CheckRunController::~CheckRunController() = default;

QString CheckRunController::folderLockPath()
{
    return programPath(QStringLiteral("CheckRun.lock"));
}

bool CheckRunController::holdFolder()
{
    const QString path = folderLockPath();
    if (m_folderLock && m_folderLockPath == path)
        return true;
    m_folderLock.reset();   // the lock of a folder this program no longer uses
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0);   // only the lock of a program that has died is stale
    m_folderLockError.clear();
    if (!lock->tryLock(0)) {
        m_folderLockPath = path;
        if (lock->error() != QLockFile::LockFailedError)
            m_folderLockError = whyFileCannotBeWritten(path);
        return false;
    }
    // What the program writes is its user's alone.
    restrictToOwner(path);
    m_folderLock = std::move(lock);
    m_folderLockPath = path;
    return true;
}

QString CheckRunController::folderBusyText() const
{
    if (!m_folderLockError.isEmpty())
        return QStringLiteral("The check-run lock ") + m_folderLockPath + QStringLiteral(" cannot be made: ")
            + m_folderLockError;
    qint64 pid = 0;
    QString hostName, appName;
    QLockFile lock(m_folderLockPath.isEmpty() ? folderLockPath() : m_folderLockPath);
    if (!lock.getLockInfo(&pid, &hostName, &appName) || appName.isEmpty())
        appName = QStringLiteral("Another program");
    QString text = appName;
    if (pid > 0)
        text += QStringLiteral(" (process ") + QString::number(pid) + QLatin1Char(')');
    return text + QStringLiteral(" is checking the accounts of this program folder");
}

IVandrelProcess &CheckRunController::engine() const
{
    if (!m_engine)
        throw objectNotSetError(QStringLiteral("Vandrel"));
    return *m_engine;
}

// --- the run ---------------------------------------------------------------------------------

void CheckRunController::CancelCheckingMail()
{
    guardedRun(QStringLiteral("Error in CancelCheckingMail"), [&] {
        m_cancelRequested = true;
        guardedRun(QStringLiteral("Error in CancelCheckingMail"), [&] { engine().CancelProcess(); });
    });
}

void CheckRunController::StartCheckingVandrelUsingDLL()
{
    guardedRun(QStringLiteral("Error in StartCheckingVandrelUsingDLL"), [&] { startRun(std::nullopt); });
}

void CheckRunController::StartCheckingOneAccount(qint16 seqNumber)
{
    guardedRun(QStringLiteral("Error in StartCheckingOneAccount"), [&] { startRun(seqNumber); });
}

void CheckRunController::startRun(std::optional<qint16> onlyAccount)
{
    m_cancelRequested = false;
    m_retried.reset();
    m_accountUnderWay.clear();
    m_pending.reset();
    m_onlyAccount = onlyAccount;
    m_results = RunResults();
    m_results.unattended = m_unattended;
    if (!holdFolder()) {
        // Two runs never work on one mailbox at once.
        m_host.EnableToolBarControls();
        m_host.EnableCheckingInIntervals();
        m_running = false;
        m_host.showFolderBusy(folderBusyText());
        emit runEnded(folderUnusable() ? RunEnd::FolderUnusable : RunEnd::FolderBusy);
        return;
    }
    if (m_unattended)
        m_unattendedReports = std::make_unique<UnattendedReports>(m_host);
    StepScope underWay(m_stepUnderWay);
    if (CheckVandrelOnAccountsUsingDLL(0, false) == StepOutcome::Finished) {
        m_host.EnableToolBarControls();
        m_host.EnableCheckingInIntervals();
        m_running = false;
        emit runEnded(RunEnd::NoAccount);
        return;
    }
    runPendingSteps();
}

CheckRunController::StepOutcome CheckRunController::CheckVandrelOnAccountsUsingDLL(qint16 nSeq, bool retry)
{
    try {
        StepOutcome result = StepOutcome::NotFinished;
        m_running = true;
        AccountRun run;
        run.settingsDsn = fileDsnConnectionString(programPath(QStringLiteral("Settings.dsn")));
        run.seqNumber = nSeq;
        // A retry is of the account under way.
        QString name = retry ? m_accountUnderWay : QString();
        if (!retry && !CollectAccountsForChecking(nSeq, run.seqNumber, name)) {
            result = StepOutcome::Finished;
        } else {
            run.processDsn = fileDsnConnectionString(
                programPath(GetProcessDSNForAccount(QString::number(run.seqNumber))));
            yieldEvents();
            if (CallProcess(run, name) == EngineOutcome::Cancel)
                endCancelled(false);
            yieldEvents();
        }
        UnsetRunningAccountInAdmin();
        return result;
    } catch (...) {
        m_running = false;
        CurrentErrorScope scope(errorFromCurrentException());
        ShowRuntimeError(QStringLiteral("Error in CheckVandrelOnAccountsUsingDLL"));
        return StepOutcome::NotFinished;
    }
}

bool CheckRunController::CollectAccountsForChecking(qint16 nSeq, qint16 &nFoundSeq, QString &strFoundName)
{
    return guarded(QStringLiteral("Error in CollectAccountsForChecking"), false, [&] {
        const QSqlDatabase &settings = SettingsConnection().ConnBounce;
        std::optional<AccountToCheck> next;
        if (!m_onlyAccount)
            next = nextAccountToCheck(settings, nSeq);
        else if (nSeq < *m_onlyAccount)   // the one account, switched on or not, and none after it
            next = accountToCheck(settings, *m_onlyAccount);
        if (!next)
            return false;
        nFoundSeq = next->SeqNumber;
        strFoundName = next->AccountName;
        return true;
    });
}

EngineOutcome CheckRunController::CallProcess(const AccountRun &run, const QString &strNextAccName)
{
    m_accountUnderWay = strNextAccName;
    try {
        bool connected = false;
        bool needsSignIn = false;
        // The engine forgets a cancel at every log-in, so the run's own request is asked first.
        for (int attempt = 0; attempt < kConnectAttempts && !connected; ++attempt) {
            if (m_cancelRequested)
                return EngineOutcome::Cancel;
            SetRunningAccountInAdmin(strNextAccName);
            connected = engine().ConnectToPOP3(run);
            needsSignIn = !connected && engine().lastConnectNeedsSignIn();
            if (needsSignIn)
                break;
            // Only a broken connection is worth another try: three refused log-ins in a row
            // lock the mailbox at providers with a lockout.
            if (!connected && engine().lastConnectRefused())
                break;
        }
        if (connected) {
            if (m_cancelRequested)
                return EngineOutcome::Cancel;
            engine().ActivateChecking(run);
            return EngineOutcome::Ok;
        }
        if (m_cancelRequested)
            return EngineOutcome::Cancel;
        UnsetRunningAccountInAdmin();
        // Skipped: the run goes on with the next account.
        QString why = engine().lastAccountProblem();
        if (why.isEmpty())
            why = needsSignIn ? QStringLiteral("it needs a new sign-in") : QStringLiteral("the log-in failed");
        accountEnded(EngineOutcome::Ok, run, why);
        return EngineOutcome::NotOk;
    } catch (...) {
        const VandrelError error = errorFromCurrentException();
        {
            CurrentErrorScope scope(error);
            ShowRuntimeError(QStringLiteral("Error in CallProcess"));
        }
        UnsetRunningAccountInAdmin();
        accountEnded(EngineOutcome::Ok, run, error.description);
        return EngineOutcome::NotOk;
    }
}

void CheckRunController::objConn_FinalProcessStatus(EngineOutcome result, const AccountRun &run)
{
    accountEnded(result, run, engineShortfall(result));
}

QString CheckRunController::engineShortfall(EngineOutcome result) const
{
    if (result == EngineOutcome::Cancel)
        return QString();
    const QString told = m_engine ? m_engine->lastAccountProblem() : QString();
    if (!told.isEmpty())
        return told;
    if (result == EngineOutcome::NotOk)
        return QStringLiteral("its work was not saved; its messages stay on the server");
    if (result == EngineOutcome::Failed)
        return QStringLiteral("it could not be worked on");
    return QString();
}

void CheckRunController::accountEnded(EngineOutcome result, const AccountRun &run, const QString &why)
{
    guardedRun(QStringLiteral("Error in objConn_FinalProcessStatus"), [&] {
        const qint16 nSeqNumber = run.seqNumber;
        m_host.accountDataChanged(nSeqNumber);
        if (result == EngineOutcome::Cancel) {
            endCancelled(true);
            return;
        }
        m_results.accountEnded(m_accountUnderWay, why);
        if (result == EngineOutcome::NotOk) {
            // What its lines told as stored was not saved.
            m_results.forgetUnsaved(m_accountUnderWay);
            // The account is handed to the engine once more when a log-in works again, and
            // the run waits for that before it moves on. An account already retried in this
            // run is left for the next run.
            bool reconnected = false;
            if (m_retried != nSeqNumber && !m_cancelRequested) {
                for (int attempt = 0; attempt < kConnectAttempts && !reconnected; ++attempt)
                    reconnected = engine().ConnectToPOP3(run);
            }
            if (reconnected) {
                m_retried = nSeqNumber;
                continueWith(Step{nSeqNumber, true});
                return;
            }
            continueWith(Step{nSeqNumber, false});
            return;
        }
        // Anything else (Ok, Failed) moves on: a result the run does not know must not leave it
        // waiting for ever.
        continueWith(Step{nSeqNumber, false});
    });
}

void CheckRunController::continueWith(Step step)
{
    m_pending = step;
    if (m_stepUnderWay)
        return;   // the step under way runs it when it returns
    StepScope underWay(m_stepUnderWay);
    runPendingSteps();
}

void CheckRunController::runPendingSteps()
{
    while (m_pending) {
        const Step step = *m_pending;
        m_pending.reset();
        if (CheckVandrelOnAccountsUsingDLL(step.nSeq, step.retry) == StepOutcome::Finished)
            endFinished();
    }
}

void CheckRunController::endFinished()
{
    // One line for each account a scheduler's reader has to look at.
    const QVector<RunResults::Shortfall> shortfalls = m_results.shortfalls();
    for (const RunResults::Shortfall &shortfall : shortfalls)
        showLine(QStringLiteral("Account %1 was not fully checked: %2").arg(shortfall.account, shortfall.why),
                 StatusColour::Red, shortfall.account);
    const bool withErrors = !shortfalls.isEmpty();
    ShowStatusInAdmin(withErrors ? QStringLiteral("Finished Checking Mail with errors")
                                 : QStringLiteral("Finished Checking Mail"),
                      StatusColour::Red);
    m_host.EnableToolBarControls();
    m_host.EnableCheckingInIntervals();
    m_running = false;
    UnsetRunningAccountInAdmin();
    emit runEnded(withErrors ? RunEnd::FinishedWithErrors : RunEnd::Finished);
}

// A cancel seen by the account step, or reported by the engine: the same end in the order
// each of them has always shown it.
void CheckRunController::endCancelled(bool fromEngine)
{
    m_pending.reset();
    m_host.EnableToolBarControls();
    m_host.EnableCheckingInIntervals();
    if (fromEngine) {
        m_running = false;
        UnsetRunningAccountInAdmin();
        ShowStatusInAdmin(QStringLiteral("Cancelled Checking Mail"), StatusColour::Red);
    } else {
        ShowStatusInAdmin(QStringLiteral("Cancelled Checking Mail"), StatusColour::Red);
        m_running = false;
    }
    emit runEnded(RunEnd::Cancelled);
}

// --- what the run shows ----------------------------------------------------------------------

void CheckRunController::objConn_ProcessStatusReady(const QString &strMsg, const QString &strCurrentAccount,
                                                    qint32 nType)
{
    guardedRun(QStringLiteral("Error in objConn_ProcessStatusReady"), [&] {
        m_results.noteLine(strMsg, strCurrentAccount);
        showLine(strMsg, nType, strCurrentAccount);
        SetRunningAccountInAdmin(strCurrentAccount);
    });
}

void CheckRunController::ShowStatusInAdmin(const QString &message, qint32 colour)
{
    showLine(message, colour, QString());
}

void CheckRunController::showLine(const QString &message, qint32 colour, const QString &account)
{
    guardedRun(QStringLiteral("Error in ShowStatusInAdmin"), [&] {
        yieldEvents();
        m_host.showStatusLine(message, colour, account);
        emit lineShown(message, colour, account);
    });
}

void CheckRunController::SetRunningAccountInAdmin(const QString &name)
{
    guardedRun(QStringLiteral("Error in SetRunningAccountInAdmin"), [&] { m_host.showRunningAccount(name); });
}

void CheckRunController::UnsetRunningAccountInAdmin()
{
    guardedRun(QStringLiteral("Error in UnsetRunningAccountInAdmin"),
               [&] { m_host.showRunningAccount(QString()); });
}
