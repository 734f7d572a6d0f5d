/*
 * Drives the check of one account from the engine's side. The constructor makes a single-shot
 * timer; ActivateChecking stores the run and starts that timer; the tick opens the account's
 * settings and process databases, reads the account's details, runs a MailboxScan and reports the
 * outcome to the sink. ConnectToPOP3 builds the POP3 client that the scan uses and signs it in by
 * password or access token, recording why a log-in failed. CancelFlag is shared: the retry pause,
 * the client's stop test and the scan all read it, and CancelProcess sets it and commits what the
 * running scan has written.
 */
#include "engine/CInterface.h"

#include "data/AccessTokenSource.h"
#include "data/AccountDatabaseAccess.h"
#include "data/AccountStore.h"
#include "data/CDBConnection.h"
#include "data/InstallSettings.h"
#include "engine/MailboxScan.h"
#include "engine/pop3/Pop3Component.h"
#include "data/Query.h"
#include "data/SettingsStore.h"
#include "data/VandrelError.h"
#include "data/YieldEvents.h"

#include <QScopeGuard>
#include <QTimer>
#include <optional>

CInterface::CInterface(QObject *parent) : QObject(parent)
{
    guardedRun(QStringLiteral("Error in Class_Initialize"), [this] {
        CancelFlag = false;
        ConnectedFlag = false;
        frmTimer = new QObject(this);
        frmTimer->setObjectName(QStringLiteral("frmTimer"));
        tmrProcessTimer = new QTimer(frmTimer);
        tmrProcessTimer->setObjectName(QStringLiteral("tmrProcess"));
        // An interval of 1 ms on a single-shot timer makes start() run the tick once, soon after
        // control returns to the event loop.
        tmrProcessTimer->setInterval(1);
        tmrProcessTimer->setSingleShot(true);
        tmrProcessTimer->stop();
        connect(tmrProcessTimer, &QTimer::timeout, this, &CInterface::tmrProcess_Timer);
        // Retry pauses end early once CancelFlag is set, so a wait never holds up a cancel.
        m_retryPause = [this](int milliseconds) {
            waitWithEvents(milliseconds, [this] { return CancelFlag; });
        };
    });
}

CInterface::~CInterface()
{
    guardedRun(QStringLiteral("Error in Class_Terminate"), [this] {
        // Released without logging out: unsent deletions are not committed.
        Pop3Client.reset();
        if (tmrProcessTimer)
            tmrProcessTimer->stop();
        closeDatabase(ProcessDbConnection);
        closeDatabase(SettingsDbConnection);
    });
}

bool CInterface::isArmed() const
{
    // Armed means a tick is queued but has not yet run; the tick stops the timer first thing.
    return tmrProcessTimer && tmrProcessTimer->isActive();
}

namespace {

// Why a log-in failed, as one line a user may read: a server that echoes what it was sent
// never puts the password on the screen or into the log.
QString loginFailureReason(QString why, const QString &password)
{
    // Line breaks become spaces so the reason stays on one line, and the password is masked before
    // trimming.
    why.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (!password.isEmpty())
        why.replace(password, QStringLiteral("********"));
    return why.trimmed();
}

RequestResult requestResult(const std::optional<QString> &failure)
{
    // A failure description becomes NotOk with that text; no failure gives the default result.
    if (failure)
        return {EngineOutcome::NotOk, *failure};
    return {};
}

} // namespace

RequestResult CInterface::CancelProcess()
{
    return requestResult(guardedDescription(QStringLiteral("Error in CancelProcess"), [this] {
        // Only a scan in progress has writes to commit: m_runningScan is set only while
        // GetVandrels runs.
        CancelFlag = true;
        // Whoever cancels may write to the account's database at once (delete addresses,
        // clear the log): what the scan wrote so far must not keep it waiting.
        if (m_runningScan)
            m_runningScan->CommitForCancel();
    }));
}

void CInterface::resetRemembered()
{
    ConnectedFlag = false;
    CurrentRun = AccountRun();
}

void CInterface::setAccessTokenSource(std::unique_ptr<AccessTokenSource> source)
{
    m_tokenSource = std::move(source);
}

AccessTokenSource &CInterface::tokenSource()
{
    // The token source is created on first use unless one was set earlier with
    // setAccessTokenSource.
    if (!m_tokenSource)
        m_tokenSource = newAccessTokenSource();
    return *m_tokenSource;
}

qint16 CInterface::connectWithAccessToken(qint16 seq)
{
    using Status = AccessTokenAnswer::Status;
    AccessTokenAnswer answer = tokenSource().current(SettingsDbConnection, seq);
    // The loop runs at most twice: renewed is false on the first pass and true after one renewal,
    // after which any code is returned.
    for (bool renewed = false;; renewed = true) {
        if (answer.status != Status::Ok) {
            // A failed token answer returns Pop3LoginRejected without contacting the server, and
            // the reason kept in m_tokenFailure is what ConnectToPOP3 reports in place of the
            // client's LastError.
            m_needsSignIn = answer.status == Status::NeedsSignIn;
            m_tokenFailure = answer.reason;
            return Pop3LoginRejected;
        }
        Pop3Client->AccessToken = answer.token;
        const qint16 code = Pop3Client->Connect();
        // A token may be refused before its time (revoked, or the server's clock): one new one.
        if (code != Pop3TokenRefused || renewed || CancelFlag)
            return code;
        answer = tokenSource().renewed(SettingsDbConnection, seq);
    }
}

bool CInterface::ConnectToPOP3(const AccountRun &run)
{
    // Held for the whole call so that, as in tmrProcess_Timer, a failure repeated during it is
    // reported once.
    const RepeatedReportFilter onceEach;
    // The outcome fields are cleared first, so each call reports only its own failure.
    m_needsSignIn = false;
    m_loginRefused = false;
    m_tokenFailure.clear();
    m_accountProblem.clear();
    try {
        CancelFlag = false;
        if (ConnectedFlag) {
            // A connection already open for the same process database is reused; one for another
            // account is logged out before the new log-in.
            if (run.processDsn == CurrentRun.processDsn)
                return true;
            Pop3Client->Disconnect();
        }
        if (CancelFlag) {
            resetRemembered();
            return false;
        }
        OpenSettingsAndProcessConnection(run);
        GetAccountDetailsForChecking(run.seqNumber);

        Pop3Client = std::make_unique<CPop3Component>();
        Pop3Client->MailServer = Details.Pop3Server;
        Pop3Client->Account = Details.Login;
        Pop3Client->Password = Details.Password;
        // The component reads the port as unsigned 16 bits.
        Pop3Client->MailPort = Details.Pop3Port > 0 ? qint16(quint16(Details.Pop3Port)) : m_context.pop3Port;
        Pop3Client->Timeout = m_context.pop3Timeout;
        Pop3Client->Secure = Details.Secure;
        // The client polls CancelFlag, so a cancel can break off a slow log-in.
        Pop3Client->StopRequested = [this] { return CancelFlag; };
        // Events run here, so a cancel clicked while the client was set up is seen by the next
        // test.
        yieldEvents();

        if (CancelFlag) {
            resetRemembered();
            CloseAllConnections();
            return false;
        }
        const QString account = Details.AccountName;
        SendStatusMessage(QStringLiteral("Connecting to POP3 Server...:") + account, account,
                          StatusColour::Magenta);
        // 0 means signed in; the token path can also give Pop3LoginRejected from the token source
        // alone.
        const qint16 connected = Details.OAuth ? connectWithAccessToken(run.seqNumber) : Pop3Client->Connect();
        yieldEvents();

        if (m_needsSignIn) {
            // Nothing to retry until someone signs in: one line, and the run goes on.
            const QString line = QStringLiteral("Account %1 needs a new sign-in: %2")
                                     .arg(account, loginFailureReason(m_tokenFailure, {}));
            m_accountProblem = QStringLiteral("it needs a new sign-in: ") + loginFailureReason(m_tokenFailure, {});
            SendStatusMessage(line, account, StatusColour::Red);
            StoreInLogFile(line, QStringLiteral("red"));
            ConnectedFlag = false;
            CloseAllConnections();
            return false;
        }
        if (connected != 0) {
            // A refusal the server gave, unlike a broken connection, comes again on every try.
            m_loginRefused = m_tokenFailure.isEmpty() && (connected == Pop3LoginRejected || connected == Pop3TokenRefused);
            const QString failed = QStringLiteral("Connection to POP3 Server failed");
            // The secret masked in the server's text is the token for OAuth accounts and the
            // password otherwise.
            const QString reason = !m_tokenFailure.isEmpty()
                ? loginFailureReason(m_tokenFailure, {})
                : loginFailureReason(Pop3Client->LastError, Details.OAuth ? Pop3Client->AccessToken : Details.Password);
            // The user watching the run sees why, not only that, the attempt failed.
            SendStatusMessage(reason.isEmpty() ? failed : failed + QStringLiteral(": ") + reason, account,
                              StatusColour::Red);
            m_accountProblem = QStringLiteral("no log-in: ") + (reason.isEmpty() ? failed : reason);
            StoreInLogFile(failed, QStringLiteral("red"));
            if (!reason.isEmpty())
                StoreInLogFile(reason, QStringLiteral("red"));
            ConnectedFlag = false;
            CloseAllConnections();
            return false;
        }
        const QString done = QStringLiteral("Connected to Account ") + account;
        SendStatusMessage(done, account, StatusColour::Magenta);
        StoreInLogFile(done, QStringLiteral("red"));
        ConnectedFlag = true;
        bool result = true;
        // A cancel that arrived during the log-in undoes it: the client is logged out and
        // released, and the call returns false.
        if (CancelFlag) {
            Pop3Client->Disconnect();
            Pop3Client.reset();
            const QString gone = QStringLiteral("Disconnected from Account:") + account;
            SendStatusMessage(gone, account, StatusColour::Magenta);
            StoreInLogFile(gone, QStringLiteral("red"));
            ConnectedFlag = false;
            result = false;
        }
        // The databases opened to read the account's details are closed on every path; the POP3
        // client stays connected when the result is true.
        CloseAllConnections();
        return result;
    } catch (...) {
        // The catch also releases the POP3 client, which leaves ConnectedFlag false.
        const VandrelError error = errorFromCurrentException();
        CurrentErrorScope scope(error);
        m_accountProblem = QStringLiteral("no log-in: ") + error.description;
        StoreInLogFile(QStringLiteral("Error in connecting to account: ") + Details.AccountName,
                       QStringLiteral("red"));
        CloseAllConnections();
        ReleasePop3Client();
        ShowRuntimeError(QStringLiteral("Error in  ConnectToPOP3"));
        return false;
    }
}

MailboxSignInAnswer CInterface::TryMailboxSignIn(const MailboxSignIn &mailbox)
{
    using Status = MailboxSignInAnswer::Status;
    MailboxSignInAnswer answer;
    // A separate client on the stack, apart from Pop3Client, tests a mailbox sign-in with an
    // access token and is destroyed on return.
    CPop3Component client;
    client.MailServer = mailbox.server;
    client.Account = mailbox.login;
    client.MailPort = qint16(mailbox.port);
    client.Timeout = mailbox.timeoutSeconds;
    client.AccessToken = mailbox.accessToken;
    const qint16 code = client.Connect();
    if (code == Pop3Ok) {
        client.Disconnect();
        answer.status = Status::Accepted;
        return answer;
    }
    // Only Pop3TokenRefused counts as a refusal; every other failure code is reported as
    // unreachable, with the token masked in the reason.
    answer.status = code == Pop3TokenRefused ? Status::Refused : Status::Unreachable;
    answer.reason = loginFailureReason(client.LastError, mailbox.accessToken);
    return answer;
}

RequestResult CInterface::ActivateChecking(const AccountRun &run)
{
    return requestResult(guardedDescription(QStringLiteral("Error in  ActivateChecking"), [&] {
        CancelFlag = false;
        CurrentRun = run;
        // The scan itself starts from the timer tick, after this call has returned to the event
        // loop.
        yieldEvents();
        tmrProcessTimer->start();
    }));
}

void CInterface::tmrProcess_Timer()
{
    // The timer is stopped before anything else, so isArmed reports false while the account runs.
    tmrProcessTimer->stop();
    m_accountProblem.clear();
    // A failure that recurs at every message of the mailbox is reported once.
    std::optional<RepeatedReportFilter> onceEach(std::in_place);
    // A cancel that came between ActivateChecking and the tick skips the account and reports
    // Cancel.
    const EngineOutcome result = CancelFlag ? EngineOutcome::Cancel : ProcessAccount(CurrentRun);
    CloseAllConnections();
    // The filter is released before the sink is told, so what the handler runs is no longer under
    // it.
    onceEach.reset();
    // The last action of the tick: the handler may start the next account.
    const AccountRun run = CurrentRun;
    if (m_sink)
        m_sink->FinalProcessStatus(result, run);
}

EngineOutcome CInterface::ProcessAccount(const AccountRun &run)
{
    return guarded(QStringLiteral("Error in  ProcessAccount"), EngineOutcome::NotOk, [&] {
        OpenSettingsAndProcessConnection(run);
        GetAccountDetailsForChecking(run.seqNumber);
        // GetVandrels scans with Pop3Client in whatever state ConnectToPOP3 left it.
        return GetVandrels(Details.AccountName, Details.Email, Details.Pop3Server);
    });
}

void CInterface::OpenSettingsAndProcessConnection(const AccountRun &run)
{
    try {
        const QString user = QStringLiteral("admin");
        const QString password = InstallSettings::databasePassword();
        // Each connection is closed before it is reopened, so reopening for another run never
        // leaves the previous database open.
        closeDatabase(ProcessDbConnection);
        // A database another program writes to must not hold the engine a statement at a time;
        // the scan waits for it once, with a deadline.
        ProcessDbConnection = openFileDataSource(run.processDsn, user, password,
                                                 AccountDatabaseAccess::StatementWaitMilliseconds);
        closeDatabase(SettingsDbConnection);
        SettingsDbConnection = openFileDataSource(run.settingsDsn, user, password);
    } catch (...) {
        // A failed open is reported through reportOpenFailure rather than thrown, so the caller
        // goes on with whatever connections are open.
        reportOpenFailure(QStringLiteral("Error in OpenSettingsAndProcessConnection"),
                          errorFromCurrentException());
    }
}

bool CInterface::GetAccountDetailsForChecking(qint16 seq)
{
    bool found = true;
    // Details is reset first, so an account that is not found leaves every field empty and returns
    // false.
    Details = AccountDetails();
    guardedRun(QStringLiteral("Error in GetAccountDetailsForChecking"), [&] {
        const Snapshot account = selectAccountByNumber(SettingsDbConnection, seq);
        if (account.isEmpty()) {
            found = false;
        } else {
            Details.AccountName = toText(account.value(0, QStringLiteral("AccountName")));
            Details.Pop3Server = toText(account.value(0, QStringLiteral("Pop3Server")));
            Details.Login = toText(account.value(0, QStringLiteral("Login")));
            Details.Password = passwordForUse(SettingsDbConnection, account);
            Details.Email = toText(account.value(0, QStringLiteral("Email")));
            // Empty (secure, TLS only) when missing: the password stays off the wire unless "NO".
            Details.Secure = account.value(0, QStringLiteral("Secure")).toString();
            Details.Pop3Port = accountPop3Port(account);
            Details.OAuth = accountUsesOAuth(account);
            Details.LeaveNonBounces = accountLeavesNonBounces(account);
        }
        const std::optional<StoredSettings> settings = SettingsStore::readStoredSettings(SettingsDbConnection);
        // Without stored settings the defaults are port 110 and 30 seconds, and the archive limits
        // keep their previous values.
        if (!settings) {
            m_context.pop3Port = 110;
            m_context.pop3Timeout = 30;
        } else {
            m_context.pop3Port = settings->IncommingPOP3();
            m_context.pop3Timeout = settings->ServerTimeOut();
            m_context.archiveDays = settings->ArchiveDays();
            m_context.archiveMegabytes = settings->ArchiveMegabytes();
        }
    });
    return found;
}

void CInterface::CloseAllConnections()
{
    guardedRun(QStringLiteral("Error in CloseAllConnections"), [this] {
        closeDatabase(ProcessDbConnection);
        closeDatabase(SettingsDbConnection);
    });
}

void CInterface::SendStatusMessage(const QString &message, const QString &account, qint32 colour)
{
    if (m_sink)
        m_sink->ProcessStatusReady(message, account, colour);
}

EngineOutcome CInterface::GetVandrels(const QString &accountName, const QString &email, const QString &pop3Server)
{
    // Days and megabytes below 0 become 0, and megabytes are turned into bytes, e.g. 5 becomes
    // 5242880.
    MailboxScan scan({Pop3Client.get(), ProcessDbConnection, &CancelFlag,
                      [this](const QString &m, const QString &a, qint32 c) { SendStatusMessage(m, a, c); },
                      [this] { ReleasePop3Client(); }, m_context.pop3Timeout, m_retryPause,
                      InstallSettings::accountDatabaseWaitSeconds(), InstallSettings::preciseRecognition(),
                      {InstallSettings::archiveEnabled(), InstallSettings::archiveMessageCap(),
                       {qMax(0, int(m_context.archiveDays)), qMax(qint64(0), qint64(m_context.archiveMegabytes)) * 1024 * 1024}},
                      Details.LeaveNonBounces});
    // m_runningScan points at a local, so it must be cleared before the scan is destroyed; the
    // scope guard does this on a return and on an exception alike.
    m_runningScan = &scan;
    const auto scanOver = qScopeGuard([this, &scan] {
        m_runningScan = nullptr;
        // The scan's problem is copied on the way out, so it outlives the scan.
        m_accountProblem = scan.problem();
    });
    return scan.GetVandrels(accountName, email, pop3Server);
}

void CInterface::ReleasePop3Client()
{
    Pop3Client.reset();
    ConnectedFlag = false;
}
