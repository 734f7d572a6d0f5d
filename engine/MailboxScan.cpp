#include "MailboxScan.h"

#include "BounceRecognition.h"
#include "CInterface.h"
#include "EngineLog.h"
#include "Pop3Component.h"
#include "Query.h"
#include "Reachability.h"
#include "StageClock.h"
#include "VandrelError.h"
#include "YieldEvents.h"

namespace {

constexpr int MaxDownloadAttempts = 3;
// Undownloadable messages tolerated per scan; the next one ends the account.
constexpr int MaxGivenUp = 2;
constexpr qint32 MaxChunk = 65534;

CPop3Component &component(CPop3Component *client)
{
    if (!client)
        throw VandrelException(91, QStringLiteral("Object variable or With block variable not set"),
                               QStringLiteral("VandrelProcess"), ErrorCodes::HelpContextBase + 91);
    return *client;
}

// The first part whose subtype contains `kind`, or 0.
qint16 findPart(const CMimeParts &parts, const QString &kind)
{
    // The counter is wider than the count, so a message with the most parts still ends.
    const int count = parts.Count();
    for (int k = 1; k <= count; ++k)
        if (parts(qint16(k)).ContentSubType.contains(kind, Qt::CaseInsensitive))
            return qint16(k);
    return 0;
}

} // namespace

MailboxScan::MailboxScan(Engine engine) : m_engine(std::move(engine))
{
    m_storeContext.processDb = m_engine.processDb;
    if (m_engine.sendStatus)
        m_storeContext.sendStatus = [this](const QString &message, const QString &account, qint32 colour) {
            StageClock::Scope events(EngineStage::Events);
            m_engine.sendStatus(message, account, colour);
        };
}

QString MailboxScan::GetVandrels(const QString &accountName, const QString &email,
                                 const QString &pop3Server)
{
    m_accountName = accountName;
    m_email = email;
    m_pop3Server = pop3Server;
    try {
        *m_engine.cancelFlag = false;
        LetEventsRun();
        m_pop3 = &component(m_engine.pop3Client);
        m_total = m_pop3->GetDownloadableCount();
        LetEventsRun();
        StoreInLogFile(QStringLiteral("Total Number of Emails in ") + accountName + QStringLiteral(" is ")
                           + QString::number(m_total),
                       QStringLiteral("blue"));
        BeginScanTransaction();
        const QString result = EndScan(WalkMessages());
        LogOut();
        return result;
    } catch (...) {
        CurrentErrorScope scope(errorFromCurrentException());
        // No log-out: the server keeps every message of this run. Keep the log lines.
        try {
            CommitScanTransaction();
        } catch (...) {
        }
        m_engine.releasePop3Client();
        ShowRuntimeError(QStringLiteral("Error in  GetVandrels"));
        return QStringLiteral("NOTOK");
    }
}

void MailboxScan::CommitForCancel()
{
    CommitScanTransaction();
}

MailboxScan::Ending MailboxScan::WalkMessages()
{
    m_givenUp = 0;
    for (qint32 n = 1;; ++n) {
        if (n > m_total)
            return Ending::Finished;
        if (*m_engine.cancelFlag)
            return Ending::Cancelled;
        const Download download = DownloadMessage(n);
        if (download.networkDown)
            return Ending::NetworkFailure;
        if (download.index == -Pop3Cancelled)
            return Ending::Cancelled;
        if (download.index == -Pop3TooLarge) {
            SendStatus(m_pop3->LastError, StatusColour::Red);
            StoreInLogFile(m_pop3->LastError, QStringLiteral("red"));
            continue;
        }
        if (download.gaveUp) {
            if (m_givenUp > MaxGivenUp)
                return Ending::SkipRest;
            ++m_givenUp;
            // Never read, so never deleted: the next run tries it again.
            const QString text = QStringLiteral("Could not download Mail No:") + QString::number(n)
                + QStringLiteral(", left on the server");
            SendStatus(text, StatusColour::Red);
            StoreInLogFile(text, QStringLiteral("red"));
        } else if (ClassifyMessage(download.index, n) == MessageOutcome::Mark) {
            MarkForDeletion(n);
        }
        m_pop3->Messages.DeleteAll();
    }
}

void MailboxScan::MarkForDeletion(qint32 n)
{
    const QString ofTotal = QString::number(n) + QStringLiteral("of ") + QString::number(m_total);
    const qint16 code = m_pop3->DeleteSingleMessage(n);
    if (code == 0) {
        SendStatus(QStringLiteral("Marked for deletion message ") + ofTotal, StatusColour::Blue);
        return;
    }
    const QString text = QStringLiteral("Not marked for deletion message ") + ofTotal
        + QStringLiteral(", error ") + QString::number(code);
    SendStatus(text, StatusColour::Red);
    StoreInLogFile(text, QStringLiteral("red"));
}

MailboxScan::Download MailboxScan::DownloadMessage(qint32 n)
{
    Download download;
    int attempt = 0;
    while (download.index < 0 && attempt < MaxDownloadAttempts) {
        // A refusal may be passing (a locked mailbox): give the server a moment.
        if (download.index == -Pop3ServerError)
            m_engine.retryPause(RetryPauseMilliseconds);
        ++attempt;
        SendStatus(QStringLiteral("Checking message ") + QString::number(n) + QStringLiteral("of ")
                       + QString::number(m_total) + QStringLiteral("Attempt: ") + QString::number(attempt),
                   StatusColour::Blue);
        LetEventsRun();
        download.index = m_pop3->DownloadSingleMessage(n);
        LetEventsRun();
        LetEventsRun();
        // Neither is worth another attempt: one is left on the server, the other stops.
        if (download.index >= 0 || download.index == -Pop3TooLarge || download.index == -Pop3Cancelled)
            break;
        const QString failed = QStringLiteral("Error Occured in checking the message. ")
            + QString::number(download.index);
        SendStatus(failed, StatusColour::Red);
        StoreInLogFile(failed, QStringLiteral("red"));
        LetEventsRun();
        if (!IsConnectionAvailable(m_pop3Server, m_engine.timeoutSeconds)) {
            download.networkDown = true;
            return download;
        }
        if (attempt == MaxDownloadAttempts)
            download.gaveUp = true;
    }
    return download;
}

MailboxScan::MessageOutcome MailboxScan::ClassifyMessage(qint32 index, qint32 n)
{
    StageClock::Scope classify(EngineStage::ClassifyAndStore);
    const CPop3Message &message = m_pop3->Messages(index);
    if (IsReplyMail(message.Headers)) {
        SendStatus(QStringLiteral("Reply email found for Mail No: ") + QString::number(n), StatusColour::Red);
        StoreInLogFile(QStringLiteral("Reply email found for Mail No:") + QString::number(n), QStringLiteral("red"));
        return MessageOutcome::Mark;
    }
    const StoreContext &ctx = m_storeContext;
    // A found address that could not be stored keeps its message on the server for the next run.
    const auto outcomeOf = [](RecognitionResult r) {
        return r == RecognitionResult::StoreFailed ? MessageOutcome::Keep : MessageOutcome::Mark;
    };

    RecognitionResult found = CheckForMailAddressInBodyAndStoreIfAny(ctx, m_accountName, message.BodyText, m_email);
    if (found != RecognitionResult::NoAddress)
        return outcomeOf(found);

    const CMimeParts &parts = message.MIMEPARTS;
    if (parts.Count() == 0) {
        ReportNoAddress(n);
        return MessageOutcome::Mark;
    }
    if (const qint16 delivery = findPart(parts, QStringLiteral("delivery"))) {
        found = CheckMailInMIMEDeliveryAndStoreIfAny(ctx, m_accountName, parts(delivery).GetChunk(MaxChunk, 0),
                                                     m_email);
        if (found != RecognitionResult::NoAddress)
            return outcomeOf(found);
    }
    const qint16 rfc = findPart(parts, QStringLiteral("rfc"));
    if (!rfc) {
        ReportNoAddress(n);
        return MessageOutcome::Mark;
    }
    found = CheckMailInMIMERFCAndStoreIfAny(ctx, m_accountName, parts(rfc).GetChunk(MaxChunk, 0), m_email);
    if (found == RecognitionResult::NoAddress)
        ReportNoAddress(n);
    LetEventsRun();
    return outcomeOf(found);
}

void MailboxScan::ReportNoAddress(qint32 n)
{
    const QString text = QStringLiteral("No Email Address for  Mail No:") + QString::number(n);
    SendStatus(text, StatusColour::Red);
    StoreInLogFile(text, QStringLiteral("red"));
}

QString MailboxScan::EndScan(Ending ending)
{
    switch (ending) {
    case Ending::Finished: {
        const QString text = QStringLiteral("Finished Checking Account ") + m_accountName;
        SendStatus(text, StatusColour::Red);
        StoreInLogFile(text, QStringLiteral("red"));
        return QStringLiteral("OK");
    }
    case Ending::Cancelled: {
        m_pop3->Messages.DeleteAll();
        const QString text = QStringLiteral("Cancelled Checking  : ") + m_accountName;
        SendStatus(text, StatusColour::Blue);
        StoreInLogFile(text, QStringLiteral("red"));
        return QStringLiteral("CANCEL");
    }
    case Ending::NetworkFailure:
        m_pop3->Messages.DeleteAll();
        StoreInLogFile(QStringLiteral("Server-Internet Connection failed! "), QStringLiteral("red"));
        SendStatus(QStringLiteral("Server-Internet Connection failed!"), StatusColour::Red);
        return QStringLiteral("OK");
    case Ending::SkipRest:
        m_pop3->Messages.DeleteAll();
        StoreInLogFile(QStringLiteral("Skipping Rest of the Account! "), QStringLiteral("red"));
        SendStatus(QStringLiteral("Skipping Rest of the Account!"), StatusColour::Red);
        return QStringLiteral("OK");
    }
    return QStringLiteral("NOTOK");
}

void MailboxScan::LogOut()
{
    // The log-out deletes the marked messages for good: every address of this scan must be on
    // disk first, or the server keeps everything for the next run.
    CommitScanTransaction();
    if (m_scanTransactionOpen)
        throw databaseError(QStringLiteral("The addresses of this run are not committed; "
                                           "the messages stay on the server"),
                            QStringLiteral("VandrelProcess"));
    if (m_commitFailed)
        throw databaseError(QStringLiteral("The addresses of this run could not be saved; "
                                           "the messages stay on the server"),
                            QStringLiteral("VandrelProcess"));
    if (!m_syncedCommits)
        throw databaseError(QStringLiteral("The addresses of this run could not be synced to disk; "
                                           "the messages stay on the server"),
                            QStringLiteral("VandrelProcess"));
    if (m_pop3->Disconnect() != 0) {
        const QString notOut = QStringLiteral("Could not Disconnect from ") + m_accountName;
        const QString unmarked = QStringLiteral("Messages Marked for deletion will be unmarked for:") + m_accountName;
        SendStatus(notOut, StatusColour::Red);
        SendStatus(unmarked, StatusColour::Red);
        StoreInLogFile(notOut, QStringLiteral("red"));
        StoreInLogFile(unmarked, QStringLiteral("red"));
    }
    m_engine.releasePop3Client();
}

void MailboxScan::SendStatus(const QString &message, qint32 colour)
{
    StageClock::Scope events(EngineStage::Events);
    m_engine.sendStatus(message, m_accountName, colour);
}

void MailboxScan::LetEventsRun()
{
    StageClock::Scope events(EngineStage::Events);
    yieldEvents();
}

void MailboxScan::StoreInLogFile(const QString &message, const QString &colour)
{
    StageClock::Scope log(EngineStage::Log);
    ::StoreInLogFile(m_engine.processDb, message, colour);
}

void MailboxScan::BeginScanTransaction()
{
    // Each commit of the scan is synced before it returns, whatever other connections read at
    // the time: a checkpoint would have to wait for them, and the log-out cannot.
    m_syncedCommits = SyncEveryCommit();
    // One transaction for the scan's addresses and log lines: committing each one alone costs
    // more than downloading its message. Without it the scan still works, one commit a line.
    try {
        beginTransaction(m_engine.processDb);
        m_scanTransactionOpen = true;
    } catch (const VandrelException &) {
        m_scanTransactionOpen = false;
    }
}

bool MailboxScan::SyncEveryCommit()
{
    constexpr int Full = 2;   // the level at which SQLite syncs at every commit
    try {
        executeStatement(m_engine.processDb, QStringLiteral("PRAGMA synchronous=FULL"));
        return toInt32(selectSnapshot(m_engine.processDb, QStringLiteral("PRAGMA synchronous")).value(0, 0)) >= Full;
    } catch (const VandrelException &) {
        return false;
    }
}

void MailboxScan::CommitScanTransaction()
{
    // Reached from a cancel inside a statement group of the scan, it waits for the log-out.
    if (!m_scanTransactionOpen || transactionDepth(m_engine.processDb) != 1)
        return;
    m_scanTransactionOpen = false;
    StageClock::Scope store(EngineStage::ClassifyAndStore);
    try {
        commitTransaction(m_engine.processDb);
    } catch (...) {
        // What the scan stored is lost; the connection goes on in autocommit for the rest.
        m_commitFailed = true;
        rollbackTransaction(m_engine.processDb);
        throw;
    }
}
