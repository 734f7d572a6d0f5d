#pragma once

#include "data/ArchiveStore.h"
#include "engine/ArchivedBefore.h"
#include "engine/AddressStore.h"
#include "engine/CountedBefore.h"
#include "engine/MailboxListing.h"
#include "engine/recognition/PreciseRecognition.h"
#include "data/VandrelProcessInterface.h"

#include <QSet>
#include <QSqlDatabase>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

class CPop3Component;
class CPop3Message;

// One walk over the waiting messages of a logged-in POP3 session: download, classify, store,
// mark, log out. It owns the transaction that holds the addresses and log lines of the walk
// until they are on disk.
class MailboxScan
{
public:
    // Waits before a download is tried again after the server refused it; events run meanwhile.
    using RetryPause = std::function<void(int milliseconds)>;
    static constexpr int RetryPauseMilliseconds = 2000;

    // What the scan uses of the engine object that runs it.
    struct Engine
    {
        CPop3Component *pop3Client = nullptr;  // logged in; none makes the scan fail at once
        QSqlDatabase processDb;                // the account's database, open
        bool *cancelFlag = nullptr;            // cleared at the start, read before each message
        StatusSink sendStatus;                 // ProcessStatusReady
        std::function<void()> releasePop3Client;
        int timeoutSeconds = 30;               // for the reachability probe
        RetryPause retryPause;
        // How long the scan waits in all for another program that writes to the account's
        // database before it leaves the mailbox as it is.
        int databaseWaitSeconds = 30;
        // Standard reports and the text of known mail systems are read before the older rules,
        // and each failed recipient is stored with its class; off, only the older rules run.
        bool preciseRecognition = true;
        // Each message processed is stored with what it produced before it is marked; off,
        // nothing is stored.
        struct Archive
        {
            bool enabled = false;
            qint64 maxMessageBytes = 1024 * 1024;   // a larger one keeps its recognised parts only
            ArchiveRetention retention;             // applied at the end of the scan
        };
        Archive archive;
        // A message that counts no failed recipient (a reply, a report naming no failure, one
        // not recognised) is archived but left on the server; off, it is deleted.
        bool leaveNonBounces = false;
    };

    explicit MailboxScan(Engine engine);
    MailboxScan(const MailboxScan &) = delete;   // its store relays through `this`
    MailboxScan &operator=(const MailboxScan &) = delete;

    // Walks the mailbox and logs out; returns Ok, Cancel, NotOk (the walk's work is not on disk;
    // the server keeps every message) or Failed (the account's database stayed in another
    // program's hands; nothing was read).
    EngineOutcome GetVandrels(const QString &accountName, const QString &email, const QString &pop3Server);
    // Why the scan did not check the whole mailbox (the first reason it met), in one line for a
    // person; empty when it did, or when it was cancelled.
    QString problem() const { return m_problem; }

    // What becomes of a message once it was read.
    enum class MessageOutcome {
        MarkCounted,  // its addresses are stored: recorded as counted, then marked
        Mark,         // what the scan records about it is stored
        Keep,         // something about it could not be stored: the next run reads it again
    };

    // A stop was requested during the walk: commits what the walk wrote so far, so that whoever
    // cancelled can write to the account's database at once. Throws when the commit fails.
    void CommitForCancel();

private:
    enum class Ending { Finished, Cancelled, NetworkFailure, SkipRest };
    struct Download
    {
        qint32 index = -1;        // into the component's Messages, or the last error code
        bool gaveUp = false;      // every attempt failed while the network was up
        bool networkDown = false; // neither the server nor the internet answered
    };

    Ending WalkMessages();
    Ending VisitMessages();
    Download DownloadMessage(qint32 n);
    void HandleMessage(qint32 index, qint32 n);
    MessageOutcome ClassifyMessage(qint32 index, qint32 n);
    // The precise stage; nullopt when it recognised nothing and the older rules decide.
    std::optional<MessageOutcome> RecognisePrecisely(const CPop3Message &message, qint32 n);
    MessageOutcome StoreRecipients(const QVector<FailedRecipient> &recipients);
    MessageOutcome ClassifyByRules(const CPop3Message &message, qint32 n);
    // Stores the message with its outcome and the addresses it produced; false (reported) when
    // it could not be stored.
    bool ArchiveMessage(qint32 index, const MessageIdentity &identity);
    void PruneArchive();
    // The server's id and listed size, and once read what the message is.
    MessageIdentity Identity(qint32 n) const;
    MessageIdentity Identity(qint32 index, qint32 n) const;
    // What earlier scans left: the messages they archived, the records of those they counted.
    void LookUpEarlierRuns();
    // Left on the server as no bounce by an earlier scan, known before it is read again.
    bool LeftBefore(qint32 n);
    // Archived by an earlier scan: left or marked, but not archived or counted again.
    bool SettleArchived(qint32 n, const MessageIdentity &identity);
    // An earlier message had this one's id: says so, once the message is known to be another.
    void ReportReusedId(qint32 n, const MessageIdentity &identity);
    void ReportLeft();
    // `record`: of the counted message, released when the DELE fails; 0 for none.
    void MarkForDeletion(qint32 n, qint64 record);
    // Tells the answers to DELE that have come (all: waits for every one still under way).
    void ReportDeletions(bool all);
    void ReportDeletion(qint32 n, qint64 record, qint16 code);
    bool ReportNoAddress(qint32 n);
    void ReportRateAtLimit(const QString &email);
    bool TakeDatabase();
    void ForgetDeletedMessages();
    EngineOutcome EndScan(Ending ending);
    void LogOut();

    void NoteProblem(const QString &why);   // keeps the first
    void SendStatus(const QString &message, qint32 colour);
    void LetEventsRun();   // a yield point of the walk
    bool StoreInLogFile(const QString &message, const QString &colour);
    void CommitScanTransaction();

    Engine m_engine;
    StoreContext m_storeContext;   // the recognisers' store, its events counted as events
    CPop3Component *m_pop3 = nullptr;
    QString m_accountName;
    QString m_email;
    QString m_pop3Server;
    qint32 m_total = 0;
    int m_givenUp = 0;   // messages abandoned after all their attempts
    int m_unread = 0;    // messages not read (too large, abandoned); left ones aside
    bool m_scanTransactionOpen = false;
    bool m_syncedCommits = false;   // every commit of this scan reaches the disk before it returns
    bool m_commitFailed = false;    // a commit of this scan failed: some addresses are not stored
    qint64 m_session = 0;           // marks the counted messages this session marked for deletion
    std::optional<MailboxListing> m_listing;
    CountedBefore m_countedBefore;
    QSet<QString> m_atLimit;        // addresses whose rate stopped at its limit, told once
    ArchivedBefore m_archivedBefore;
    int m_leftNow = 0;              // messages of this scan left on the server as no bounce
    int m_leftBefore = 0;           // those left by an earlier scan, not read again
    QString m_outcome;              // of the message under way, for its archive row
    QVector<ArchivedAddress> m_produced;   // the addresses it stored
    struct SentDeletion
    {
        qint32 number;
        qint64 record;              // of its counted message, released when the DELE fails
    };
    std::deque<SentDeletion> m_deletions;   // DELEs whose answers are not told yet
    QString m_problem;              // see problem()
    bool m_sessionEndTold = false;  // a line said what ended the session
};
