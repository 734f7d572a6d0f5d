#include "engine/MailboxScan.h"

#include "data/AccountDatabaseAccess.h"
#include "engine/BounceRecognition.h"
#include "engine/CInterface.h"
#include "data/CountedMessageStore.h"
#include "engine/EngineLog.h"
#include "engine/MessageDate.h"
#include "engine/MessageParts.h"
#include "engine/MessageReading.h"
#include "engine/pop3/Pop3Component.h"
#include "data/Query.h"
#include "engine/Reachability.h"
#include "engine/StageClock.h"
#include "data/VandrelError.h"
#include "data/YieldEvents.h"

#include <QDateTime>

#include <algorithm>

namespace {

constexpr int MaxDownloadAttempts = 3;
// Undownloadable messages tolerated per scan; the next one ends the account.
constexpr int MaxGivenUp = 2;
using MessageParts::MaxChunk;

CPop3Component &component(CPop3Component *client)
{
    if (!client)
        throw VandrelException(91, QStringLiteral("Object variable or With block variable not set"),
                               QStringLiteral("VandrelProcess"), ErrorCodes::HelpContextBase + 91);
    return *client;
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
    m_storeContext.rateAtLimit = [this](const QString &email) { ReportRateAtLimit(email); };
    m_storeContext.stored = [this](const QString &email, const BounceDetails &details) {
        m_produced.push_back({email, details.bounceClass, details.status, details.diagnostic});
    };
}

EngineOutcome MailboxScan::GetVandrels(const QString &accountName, const QString &email,
                                 const QString &pop3Server)
{
    m_accountName = accountName;
    m_email = email;
    m_pop3Server = pop3Server;
    m_session = QDateTime::currentMSecsSinceEpoch();
    try {
        *m_engine.cancelFlag = false;
        LetEventsRun();
        m_pop3 = &component(m_engine.pop3Client);
        m_pop3->KeepMessageText = m_engine.archive.enabled;
        m_total = m_pop3->GetDownloadableCount();
        LetEventsRun();
        if (!TakeDatabase()) {
            m_engine.releasePop3Client();   // no log-out: the server keeps every message
            return *m_engine.cancelFlag ? EngineOutcome::Cancel : EngineOutcome::Failed;
        }
        StoreInLogFile(QStringLiteral("Total Number of Emails in ") + accountName + QStringLiteral(" is ")
                           + QString::number(m_total),
                       QStringLiteral("blue"));
        const EngineOutcome result = EndScan(WalkMessages());
        PruneArchive();
        LogOut();
        return result;
    } catch (...) {
        const VandrelError error = errorFromCurrentException();
        CurrentErrorScope scope(error);
        // A stop that cut a wait of the server before anything was written is a cancel.
        const bool stopped = *m_engine.cancelFlag && !m_scanTransactionOpen && !m_commitFailed;
        // No log-out: the server keeps every message of this run. Keep the log lines.
        try {
            CommitScanTransaction();
        } catch (...) {
        }
        m_engine.releasePop3Client();
        if (stopped) {
            SendStatus(QStringLiteral("Cancelled Checking  : ") + accountName, StatusColour::Blue);
            return EngineOutcome::Cancel;
        }
        NoteProblem(error.description);
        ShowRuntimeError(QStringLiteral("Error in  GetVandrels"));
        return EngineOutcome::NotOk;
    }
}

void MailboxScan::CommitForCancel()
{
    CommitScanTransaction();
}

MailboxScan::Ending MailboxScan::WalkMessages()
{
    const Ending ending = VisitMessages();
    // Every message the server holds was read, and none was an earlier session's counted one
    // that is left unclaimed: the server no longer holds those.
    if (ending == Ending::Finished && m_unread == 0)
        m_countedBefore.forgetUnclaimed(m_engine.processDb);
    // Every deletion under way is answered, and told, before the walk's last line.
    ReportDeletions(true);
    ReportLeft();
    return ending;
}

MailboxScan::Ending MailboxScan::VisitMessages()
{
    m_givenUp = 0;
    for (qint32 n = 1;; ++n) {
        ReportDeletions(false);
        if (n > m_total)
            return Ending::Finished;
        if (*m_engine.cancelFlag)
            return Ending::Cancelled;
        if (LeftBefore(n))
            continue;
        const Download download = DownloadMessage(n);
        if (download.networkDown)
            return Ending::NetworkFailure;
        if (download.index == -Pop3Cancelled)
            return Ending::Cancelled;
        if (download.index == -Pop3TooLarge) {
            ++m_unread;
            SendStatus(m_pop3->LastError, StatusColour::Red);
            StoreInLogFile(m_pop3->LastError, QStringLiteral("red"));
            continue;
        }
        if (download.gaveUp) {
            if (m_givenUp > MaxGivenUp)
                return Ending::SkipRest;
            ++m_givenUp;
            ++m_unread;
            // Never read, so never deleted: the next run tries it again.
            const QString text = QStringLiteral("Could not download Mail No:") + QString::number(n)
                + QStringLiteral(", left on the server");
            NoteProblem(QStringLiteral("Mail No:%1 could not be downloaded: %2").arg(n).arg(m_pop3->LastError));
            SendStatus(text, StatusColour::Red);
            StoreInLogFile(text, QStringLiteral("red"));
        } else {
            HandleMessage(download.index, n);
        }
        m_pop3->Messages.DeleteAll();
    }
}

// A message whose addresses an earlier run stored, but whose deletion that run could not see
// through, is deleted without counting it again.
void MailboxScan::HandleMessage(qint32 index, qint32 n)
{
    const MessageIdentity identity = Identity(index, n);
    if (const qint64 record = m_countedBefore.claim(m_engine.processDb, identity, m_session)) {
        // Its archived copy, if any, stands for this message too.
        m_archivedBefore.take(m_engine.processDb, identity, !m_listing->serverId(n).isEmpty());
        SendStatus(QStringLiteral("Counted in an earlier run: Mail No:") + QString::number(n), StatusColour::Blue);
        MarkForDeletion(n, record);
        return;
    }
    if (SettleArchived(n, identity))
        return;
    ReportReusedId(n, identity);
    MessageOutcome outcome = MessageOutcome::Keep;
    if (m_engine.archive.enabled) {
        m_outcome = ArchiveOutcome::Unrecognised;
        m_produced.clear();
        // The message is stored with its addresses, or neither is: one that could not be
        // stored stays on the server, and its addresses count when it is read again.
        beginTransaction(m_engine.processDb);
        bool archived = false;
        try {
            outcome = ClassifyMessage(index, n);
            archived = outcome == MessageOutcome::Keep || ArchiveMessage(index, identity);
        } catch (...) {
            rollbackTransaction(m_engine.processDb);
            throw;
        }
        if (!archived) {
            rollbackTransaction(m_engine.processDb);
            const QString text = QStringLiteral("Could not archive Mail No:") + QString::number(n)
                + QStringLiteral(", left on the server");
            NoteProblem(QStringLiteral("Mail No:%1 could not be archived; it stays on the server").arg(n));
            SendStatus(text, StatusColour::Red);
            StoreInLogFile(text, QStringLiteral("red"));
            return;
        }
        commitTransaction(m_engine.processDb);
    } else {
        outcome = ClassifyMessage(index, n);
    }
    switch (outcome) {
    case MessageOutcome::MarkCounted:
        // In the transaction that holds its addresses: both are on disk, or neither.
        MarkForDeletion(n, CountedMessageStore::recordCounted(m_engine.processDb, identity, m_session));
        break;
    case MessageOutcome::Mark:
        if (m_engine.leaveNonBounces)
            ++m_leftNow;
        else
            MarkForDeletion(n, 0);
        break;
    case MessageOutcome::Keep:
        break;
    }
}

MessageIdentity MailboxScan::Identity(qint32 n) const
{
    MessageIdentity identity;
    identity.serverId = m_listing->serverId(n);
    identity.listedSize = m_listing->size(n);
    return identity;
}

// Without an id from the server, the message's digest stands in: the same each time the same
// message is read, and another for any other message.
MessageIdentity MailboxScan::Identity(qint32 index, qint32 n) const
{
    const CPop3Message &message = m_pop3->Messages(index);
    MessageIdentity identity = Identity(n);
    identity.digest = message.Digest;
    identity.receivedBytes = message.ReceivedBytes;
    if (identity.serverId.isEmpty())
        identity.serverId = QStringLiteral("sha256:") + QString::fromLatin1(message.Digest.toHex());
    return identity;
}

// Once a scan, before the first message is read.
void MailboxScan::LookUpEarlierRuns()
{
    m_listing.emplace(*m_pop3);
    m_archivedBefore.lookUp(m_engine.processDb, m_listing->serverIds());
    m_countedBefore.lookUp(m_engine.processDb, *m_listing);
}

bool MailboxScan::LeftBefore(qint32 n)
{
    if (!m_engine.leaveNonBounces)
        return false;
    const MessageIdentity identity = Identity(n);
    if (identity.serverId.isEmpty())
        return false;
    if (!m_archivedBefore.takeLeftAsNoBounce(identity))
        return false;
    ++m_leftBefore;
    return true;
}

// Its addresses counted then, if any; with the switch turned off since, or a deletion that did
// not go through, it is marked now.
bool MailboxScan::SettleArchived(qint32 n, const MessageIdentity &identity)
{
    const std::optional<ArchivedBefore::Archived> archived =
        m_archivedBefore.take(m_engine.processDb, identity, !m_listing->serverId(n).isEmpty());
    if (!archived)
        return false;
    // Archived before the size and digest were kept: from now on it is known before it is read.
    if (archived->identity.listedSize < 0 || archived->identity.digest.isEmpty())
        ArchiveStore::completeIdentity(m_engine.processDb, archived->messageId, identity.listedSize, identity.digest);
    if (m_engine.leaveNonBounces && ArchiveOutcome::isNoBounce(archived->outcome)) {
        ++m_leftBefore;
        return true;
    }
    SendStatus(QStringLiteral("Archived in an earlier run: Mail No:") + QString::number(n), StatusColour::Blue);
    MarkForDeletion(n, 0);
    return true;
}

void MailboxScan::ReportReusedId(qint32 n, const MessageIdentity &identity)
{
    if (m_listing->serverId(n).isEmpty()
        || (!m_countedBefore.knowsId(identity.serverId) && !m_archivedBefore.knowsId(identity.serverId)))
        return;
    const QString text = QStringLiteral("the server gave Mail No:") + QString::number(n)
        + QStringLiteral(" the id of an earlier message; read as a new one");
    SendStatus(text, StatusColour::Blue);
    StoreInLogFile(text, QStringLiteral("blue"));
}

void MailboxScan::ReportLeft()
{
    if (m_leftNow + m_leftBefore == 0)
        return;
    const QString text = QStringLiteral("Left on the server as no bounce: %1 (%2 of them archived in an earlier run)")
                             .arg(m_leftNow + m_leftBefore)
                             .arg(m_leftBefore);
    SendStatus(text, StatusColour::Blue);
    StoreInLogFile(text, QStringLiteral("blue"));
}

// The DELE goes out with the next commands; its answer is told when it comes, while the walk
// goes on (ReportDeletions).
void MailboxScan::MarkForDeletion(qint32 n, qint64 record)
{
    m_deletions.push_back({n, record});
    m_pop3->sendDeletion(n);
    ReportDeletions(false);
}

void MailboxScan::ReportDeletions(bool all)
{
    if (all)
        m_pop3->collectDeletions();
    for (const CPop3Component::DeletionResult &result : m_pop3->takeDeletionResults()) {
        // One result a deletion, in the order they were sent.
        const auto sent = std::find_if(m_deletions.begin(), m_deletions.end(),
                                       [&result](const SentDeletion &d) { return d.number == result.number; });
        qint64 record = 0;
        if (sent != m_deletions.end()) {
            record = sent->record;
            m_deletions.erase(sent);
        }
        ReportDeletion(result.number, record, result.code);
    }
}

void MailboxScan::ReportDeletion(qint32 n, qint64 record, qint16 code)
{
    const QString ofTotal = QString::number(n) + QStringLiteral(" of ") + QString::number(m_total);
    if (code == 0) {
        SendStatus(QStringLiteral("Marked for deletion message ") + ofTotal, StatusColour::Blue);
        return;
    }
    // Still on the server: this session's log-out must not drop its record.
    if (record != 0)
        CountedMessageStore::release(m_engine.processDb, record);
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
        SendStatus(QStringLiteral("Checking message ") + QString::number(n) + QStringLiteral(" of ")
                       + QString::number(m_total) + QStringLiteral(", attempt ") + QString::number(attempt),
                   StatusColour::Blue);
        LetEventsRun();
        download.index = m_pop3->DownloadSingleMessage(n);
        ReportDeletions(false);
        LetEventsRun();
        LetEventsRun();
        // Neither is worth another attempt: one is left on the server, the other stops.
        if (download.index >= 0 || download.index == -Pop3TooLarge || download.index == -Pop3Cancelled)
            break;
        const QString failed = QStringLiteral("Error Occured in checking the message. ")
            + QString::number(download.index);
        SendStatus(failed, StatusColour::Red);
        StoreInLogFile(failed, QStringLiteral("red"));
        // The session is gone: what ended it, in words, once.
        if (!m_pop3->isConnected() && !m_sessionEndTold) {
            m_sessionEndTold = true;
            SendStatus(m_pop3->LastError, StatusColour::Red);
            StoreInLogFile(m_pop3->LastError, QStringLiteral("red"));
        }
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

namespace {

// A message is deleted only once what the scan records about it is stored: its address, or its
// log line when it has none.
MailboxScan::MessageOutcome logged(bool stored)
{
    return stored ? MailboxScan::MessageOutcome::Mark : MailboxScan::MessageOutcome::Keep;
}

} // namespace

MailboxScan::MessageOutcome MailboxScan::ClassifyMessage(qint32 index, qint32 n)
{
    StageClock::Scope classify(EngineStage::ClassifyAndStore);
    const CPop3Message &message = m_pop3->Messages(index);
    m_storeContext.messageDate = messageDate(message.Headers);
    if (m_engine.preciseRecognition) {
        if (const std::optional<MessageOutcome> outcome = RecognisePrecisely(message, n))
            return *outcome;
    }
    return ClassifyByRules(message, n);
}

std::optional<MailboxScan::MessageOutcome> MailboxScan::RecognisePrecisely(const CPop3Message &message, qint32 n)
{
    const PreciseVerdict verdict =
        recognisePrecisely(message.Headers, message.BodyText, MessageParts::texts(message.MIMEPARTS), m_email);
    const QString outcome = MessageReading::preciseOutcome(verdict);
    if (outcome.isEmpty())
        return std::nullopt;
    m_outcome = outcome;
    if (outcome == ArchiveOutcome::Reply) {
        // Not a bounce: logged and not counted, as a reply is.
        const QString text = QStringLiteral("Automatic reply found for Mail No:") + QString::number(n);
        SendStatus(text, StatusColour::Red);
        return logged(StoreInLogFile(text, QStringLiteral("red")));
    }
    if (outcome == ArchiveOutcome::Report) {
        const QString text = QStringLiteral("Delivery report without a failed recipient for Mail No:") + QString::number(n);
        SendStatus(text, StatusColour::Red);
        return logged(StoreInLogFile(text, QStringLiteral("red")));
    }
    return StoreRecipients(verdict.recipients);
}

// Every failed recipient of a report counts. They are stored together or not at all: when one
// cannot be stored the message stays for the next run, which must not count the others twice.
MailboxScan::MessageOutcome MailboxScan::StoreRecipients(const QVector<FailedRecipient> &recipients)
{
    QSqlDatabase db = m_engine.processDb;
    // One store is all or nothing by itself; several share a savepoint.
    const bool together = recipients.size() > 1;
    if (together)
        beginTransaction(db);
    bool allStored = true;
    const QDateTime now = QDateTime::currentDateTime();
    for (const FailedRecipient &recipient : recipients) {
        BounceDetails details = MessageReading::detailsOf(recipient);
        details.when = now;
        if (!StoreBouncedAddress(m_storeContext, m_accountName, recipient.address, details)) {
            allStored = false;
            break;
        }
    }
    if (!allStored) {
        if (together)
            rollbackTransaction(db);
        return MessageOutcome::Keep;
    }
    if (together)
        commitTransaction(db);
    return MessageOutcome::MarkCounted;
}

MailboxScan::MessageOutcome MailboxScan::ClassifyByRules(const CPop3Message &message, qint32 n)
{
    using MessageReading::RulesReading;
    const RulesReading reading =
        MessageReading::readByRules(m_storeContext, m_accountName, message, m_email, m_engine.preciseRecognition);
    if (!reading.refused.isEmpty())
        SendStatus(QStringLiteral("Not stored for Mail No:") + QString::number(n) + QStringLiteral(", ") + reading.refused,
                   StatusColour::Red);
    if (reading.stage == RulesReading::Reply) {
        m_outcome = ArchiveOutcome::Reply;
        SendStatus(QStringLiteral("Reply email found for Mail No: ") + QString::number(n), StatusColour::Red);
        return logged(StoreInLogFile(QStringLiteral("Reply email found for Mail No:") + QString::number(n),
                                     QStringLiteral("red")));
    }
    const MessageOutcome outcome = reading.found == RecognitionResult::NoAddress ? logged(ReportNoAddress(n))
        : reading.found == RecognitionResult::StoreFailed                       ? MessageOutcome::Keep
                                                                                 : MessageOutcome::MarkCounted;
    // The attached message is the longest text the rules read.
    if (reading.stage == RulesReading::AttachedMessage)
        LetEventsRun();
    return outcome;
}

namespace {

// What is kept of a message over the archive's cap: its headers, the parts the recognisers
// read (an attached message by its headers only), then as much of its text as still fits.
QByteArray recognisedParts(const CPop3Message &message, qint64 cap)
{
    QString text = message.Headers + QStringLiteral("\r\n");
    const int count = message.MIMEPARTS.Count();
    for (int k = 1; k <= count; ++k) {
        const CMimePart &part = message.MIMEPARTS(qint16(k));
        const QString &subtype = part.ContentSubType;
        if (!subtype.contains(QLatin1String("delivery")) && !subtype.contains(QLatin1String("feedback"))
            && !subtype.contains(QLatin1String("rfc822")))
            continue;
        QString content = part.GetChunk(MaxChunk, 0);
        if (subtype == QLatin1String("rfc822"))
            content.truncate(qMax<qsizetype>(0, content.indexOf(QLatin1String("\r\n\r\n"))));
        text += QStringLiteral("\r\n--- ") + subtype + QStringLiteral(" ---\r\n") + content;
    }
    text += QStringLiteral("\r\n--- text ---\r\n") + message.BodyText.left(MaxChunk);
    return text.toUtf8().left(qsizetype(cap));
}

} // namespace

bool MailboxScan::ArchiveMessage(qint32 index, const MessageIdentity &identity)
{
    StageClock::Scope archive(EngineStage::Archive);
    try {
        const CPop3Message &message = m_pop3->Messages(index);
        ArchiveEntry entry;
        entry.received = QDateTime::currentDateTime();
        entry.serverId = identity.serverId;
        entry.listedSize = identity.listedSize;
        entry.digest = identity.digest;
        entry.outcome = m_outcome == ArchiveOutcome::Unrecognised && !m_produced.isEmpty() ? ArchiveOutcome::Bounce
                                                                                             : m_outcome;
        entry.addresses = m_produced;
        if (!m_produced.isEmpty()) {
            entry.bounceClass = m_produced.first().bounceClass;
            entry.status = m_produced.first().status;
            entry.diagnostic = m_produced.first().diagnostic;
        }
        // Without the text as received (a component that does not keep it) the parsed texts stand in.
        const QByteArray whole = message.Text.isEmpty()
            ? (message.Headers + QStringLiteral("\r\n\r\n") + message.BodyText).toUtf8()
            : message.Text;
        entry.size = whole.size();
        entry.truncated = whole.size() > m_engine.archive.maxMessageBytes;
        entry.text = entry.truncated ? recognisedParts(message, m_engine.archive.maxMessageBytes) : whole;
        ArchiveStore::store(m_engine.processDb, entry);
        return true;
    } catch (...) {
        CurrentErrorScope scope(errorFromCurrentException());
        ShowRuntimeError(QStringLiteral("Error in  ArchiveMessage"));
    }
    return false;
}

// Oldest first, what is past the retention's age or over its size goes with the scan's commit.
void MailboxScan::PruneArchive()
{
    if (!m_engine.archive.enabled)
        return;
    StageClock::Scope archive(EngineStage::Archive);
    guardedRun(QStringLiteral("Error in  PruneArchive"), [this] {
        ArchiveStore::prune(m_engine.processDb, m_engine.archive.retention, QDateTime::currentDateTime());
    });
}

bool MailboxScan::ReportNoAddress(qint32 n)
{
    const QString text = QStringLiteral("No Email Address for  Mail No:") + QString::number(n);
    SendStatus(text, StatusColour::Red);
    return StoreInLogFile(text, QStringLiteral("red"));
}

void MailboxScan::ReportRateAtLimit(const QString &email)
{
    if (m_atLimit.contains(email))
        return;
    m_atLimit.insert(email);
    const QString text = QStringLiteral("Rate of ") + email + QStringLiteral(" stays at its limit of 32767");
    SendStatus(text, StatusColour::Red);
    StoreInLogFile(text, QStringLiteral("red"));
}

EngineOutcome MailboxScan::EndScan(Ending ending)
{
    switch (ending) {
    case Ending::Finished: {
        const QString text = QStringLiteral("Finished Checking Account ") + m_accountName;
        SendStatus(text, StatusColour::Red);
        StoreInLogFile(text, QStringLiteral("red"));
        return EngineOutcome::Ok;
    }
    case Ending::Cancelled: {
        m_pop3->Messages.DeleteAll();
        const QString text = QStringLiteral("Cancelled Checking  : ") + m_accountName;
        SendStatus(text, StatusColour::Blue);
        StoreInLogFile(text, QStringLiteral("red"));
        return EngineOutcome::Cancel;
    }
    case Ending::NetworkFailure:
        NoteProblem(QStringLiteral("the server or the network was lost: %1; the messages not read stay on the server")
                        .arg(m_pop3->LastError));
        m_pop3->Messages.DeleteAll();
        StoreInLogFile(QStringLiteral("Server-Internet Connection failed! "), QStringLiteral("red"));
        SendStatus(QStringLiteral("Server-Internet Connection failed!"), StatusColour::Red);
        return EngineOutcome::Ok;
    case Ending::SkipRest:
        NoteProblem(QStringLiteral("messages could not be downloaded: %1; the rest stay on the server")
                        .arg(m_pop3->LastError));
        m_pop3->Messages.DeleteAll();
        StoreInLogFile(QStringLiteral("Skipping Rest of the Account! "), QStringLiteral("red"));
        SendStatus(QStringLiteral("Skipping Rest of the Account!"), StatusColour::Red);
        return EngineOutcome::Ok;
    }
    return EngineOutcome::NotOk;
}

void MailboxScan::LogOut()
{
    // The log-out deletes the marked messages for good: every address of this scan must be on
    // disk first, or the server keeps everything for the next run; a deletion refused must
    // have released its record.
    ReportDeletions(true);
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
    const bool quitSent = m_pop3->isConnected();
    const qint16 code = m_pop3->Disconnect();
    if (code == 0) {
        ForgetDeletedMessages();
    } else {
        const QString notOut = QStringLiteral("Could not Disconnect from ") + m_accountName;
        // Only a refusal says the server kept the marks; without an answer it may have acted on
        // them, and the records of counted messages stay for the next run to find.
        const QString marks = quitSent && code != Pop3ServerError
            ? QStringLiteral("No answer to the log-out; the server may have removed the messages marked for deletion for:")
                + m_accountName
            : QStringLiteral("Messages Marked for deletion will be unmarked for:") + m_accountName;
        NoteProblem(QStringLiteral("the log-out was not confirmed: %1").arg(m_pop3->LastError));
        SendStatus(notOut, StatusColour::Red);
        SendStatus(marks, StatusColour::Red);
        StoreInLogFile(notOut, QStringLiteral("red"));
        StoreInLogFile(marks, QStringLiteral("red"));
    }
    m_engine.releasePop3Client();
}

// The server has removed what this session marked: their records are no longer needed.
void MailboxScan::ForgetDeletedMessages()
{
    guardedRun(QStringLiteral("Error in  ForgetDeletedMessages"),
               [this] { CountedMessageStore::forgetSession(m_engine.processDb, m_session); });
}

void MailboxScan::NoteProblem(const QString &why)
{
    if (m_problem.isEmpty())
        m_problem = why;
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

bool MailboxScan::StoreInLogFile(const QString &message, const QString &colour)
{
    StageClock::Scope log(EngineStage::Log);
    return ::StoreInLogFile(m_engine.processDb, message, colour);
}

// One transaction holds the scan's addresses and log lines: committing each one alone costs
// more than downloading its message. It takes the database's write lock at once, so that a
// database another program writes to costs one bounded wait, not one wait a statement.
// False (nothing written, the mailbox left as it is) when the lock stayed taken or a stop came.
bool MailboxScan::TakeDatabase()
{
    // Each commit of the scan is synced before it returns, whatever other connections read at
    // the time: a checkpoint would have to wait for them, and the log-out cannot.
    m_syncedCommits = AccountDatabaseAccess::syncEveryCommit(m_engine.processDb);
    AccountDatabaseAccess::prepareForScan(m_engine.processDb);
    using AccountDatabaseAccess::WriteAccess;
    const WriteAccess access = AccountDatabaseAccess::beginWriteTransaction(
        m_engine.processDb, QDeadlineTimer(qint64(m_engine.databaseWaitSeconds) * 1000),
        [this] { return *m_engine.cancelFlag; });
    if (access == WriteAccess::Held) {
        m_scanTransactionOpen = true;
        AccountDatabaseAccess::upgrade(m_engine.processDb);
        LookUpEarlierRuns();
        return true;
    }
    if (access == WriteAccess::Busy) {
        NoteProblem(QStringLiteral("its database (%1) is in use by another program; its messages stay on the server")
                        .arg(AccountDatabaseAccess::fileName(m_engine.processDb)));
        SendStatus(AccountDatabaseAccess::notWrittenReason(access, m_engine.processDb, m_accountName)
                       + QStringLiteral("; its messages stay on the server"),
                   StatusColour::Red);
    } else {
        SendStatus(QStringLiteral("Cancelled Checking  : ") + m_accountName, StatusColour::Blue);
    }
    return false;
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
