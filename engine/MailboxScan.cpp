// The mailbox scan: walks every waiting message of the logged-in account once.
#include "CInterface.h"

#include "AddressStore.h"
#include "BounceRecognition.h"
#include "Pop3Component.h"
#include "Query.h"
#include "Reachability.h"
#include "VandrelError.h"
#include "YieldEvents.h"

namespace {

constexpr int MaxDownloadAttempts = 3;
// Undownloadable messages tolerated per scan; the next one ends the account.
constexpr int MaxGivenUp = 2;
constexpr qint32 MaxChunk = 65534;

CPop3Component &component(const std::unique_ptr<CPop3Component> &client)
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

QString CInterface::GetVandrels(const QString &accountName, const QString &email,
                                const QString &pop3Server)
{
    enum class Ending { Finished, Cancelled, NetworkFailure, SkipRest };
    try {
        QString result = QStringLiteral("NOTOK");
        CancelFlag = false;
        yieldEvents();
        CPop3Component &pop3 = component(Pop3Client);
        const qint32 total = pop3.GetDownloadableCount();
        yieldEvents();
        StoreInLogFile(QStringLiteral("Total Number of Emails in ") + accountName + QStringLiteral(" is ")
                           + QString::number(total),
                       QStringLiteral("blue"));
        BeginScanTransaction();
        const QString ofTotal = QStringLiteral("of ") + QString::number(total);

        int givenUp = 0;
        Ending ending = Ending::Finished;
        for (qint32 n = 1;; ++n) {
            if (n > total) {
                ending = Ending::Finished;
                break;
            }
            if (CancelFlag) {
                ending = Ending::Cancelled;
                break;
            }
            qint32 index = -1;
            int attempt = 0;
            bool gaveUp = false, networkDown = false;
            while (index < 0 && attempt < MaxDownloadAttempts) {
                ++attempt;
                SendStatusMessage(QStringLiteral("Checking message ") + QString::number(n) + ofTotal
                                      + QStringLiteral("Attempt: ") + QString::number(attempt),
                                  accountName, StatusColour::Blue);
                yieldEvents();
                index = pop3.DownloadSingleMessage(n);
                yieldEvents();
                yieldEvents();
                // Neither is worth another attempt: one is left on the server, the other stops.
                if (index == -Pop3TooLarge || index == -Pop3Cancelled)
                    break;
                if (index < 0) {
                    const QString failed = QStringLiteral("Error Occured in checking the message. ")
                        + QString::number(index);
                    SendStatusMessage(failed, accountName, StatusColour::Red);
                    StoreInLogFile(failed, QStringLiteral("red"));
                    yieldEvents();
                    if (!IsConnectionAvailable(pop3Server, Pop3Timeout)) {
                        networkDown = true;
                        break;
                    }
                    if (attempt == MaxDownloadAttempts)
                        gaveUp = true;
                }
            }
            if (networkDown) {
                ending = Ending::NetworkFailure;
                break;
            }
            if (index == -Pop3Cancelled) {
                ending = Ending::Cancelled;
                break;
            }
            if (index == -Pop3TooLarge) {
                SendStatusMessage(pop3.LastError, accountName, StatusColour::Red);
                StoreInLogFile(pop3.LastError, QStringLiteral("red"));
                continue;
            }
            MessageOutcome outcome = MessageOutcome::Mark;
            if (gaveUp) {
                if (givenUp > MaxGivenUp) {
                    ending = Ending::SkipRest;
                    break;
                }
                ++givenUp;
            } else {
                outcome = ClassifyMessage(index, n, accountName, email);
            }
            if (outcome == MessageOutcome::Mark) {
                pop3.DeleteSingleMessage(n);
                SendStatusMessage(QStringLiteral("Marked for deletion message ") + QString::number(n) + ofTotal,
                                  accountName, StatusColour::Blue);
            }
            pop3.Messages.DeleteAll();
        }

        switch (ending) {
        case Ending::Finished: {
            result = QStringLiteral("OK");
            const QString text = QStringLiteral("Finished Checking Account ") + accountName;
            SendStatusMessage(text, accountName, StatusColour::Red);
            StoreInLogFile(text, QStringLiteral("red"));
            break;
        }
        case Ending::Cancelled: {
            result = QStringLiteral("CANCEL");
            pop3.Messages.DeleteAll();
            const QString text = QStringLiteral("Cancelled Checking  : ") + accountName;
            SendStatusMessage(text, accountName, StatusColour::Blue);
            StoreInLogFile(text, QStringLiteral("red"));
            break;
        }
        case Ending::NetworkFailure:
            result = QStringLiteral("OK");
            pop3.Messages.DeleteAll();
            StoreInLogFile(QStringLiteral("Server-Internet Connection failed! "), QStringLiteral("red"));
            SendStatusMessage(QStringLiteral("Server-Internet Connection failed!"), accountName, StatusColour::Red);
            break;
        case Ending::SkipRest:
            pop3.Messages.DeleteAll();
            result = QStringLiteral("OK");
            StoreInLogFile(QStringLiteral("Skipping Rest of the Account! "), QStringLiteral("red"));
            SendStatusMessage(QStringLiteral("Skipping Rest of the Account!"), accountName, StatusColour::Red);
            break;
        }

        // The log-out commits the deletions: what this scan stored must be on disk first.
        CommitScanTransaction();
        if (m_scanTransactionOpen)
            throw databaseError(QStringLiteral("The addresses of this run could not be committed"),
                                QStringLiteral("VandrelProcess"));
        MakeScanDurable();
        if (pop3.Disconnect() != 0) {
            const QString notOut = QStringLiteral("Could not Disconnect from ") + accountName;
            const QString unmarked = QStringLiteral("Messages Marked for deletion will be unmarked for:") + accountName;
            SendStatusMessage(notOut, accountName, StatusColour::Red);
            SendStatusMessage(unmarked, accountName, StatusColour::Red);
            StoreInLogFile(notOut, QStringLiteral("red"));
            StoreInLogFile(unmarked, QStringLiteral("red"));
        }
        ReleasePop3Client();
        return result;
    } catch (...) {
        CurrentErrorScope scope(errorFromCurrentException());
        // No log-out: the server keeps every message of this run. Keep the log lines.
        try {
            CommitScanTransaction();
        } catch (...) {
        }
        ReleasePop3Client();
        ShowRuntimeError(QStringLiteral("Error in  GetVandrels"));
        return QStringLiteral("NOTOK");
    }
}

CInterface::MessageOutcome CInterface::ClassifyMessage(qint32 index, qint32 n, const QString &accountName,
                                                       const QString &email)
{
    const CPop3Message &message = Pop3Client->Messages(index);
    if (IsReplyMail(message.Headers)) {
        SendStatusMessage(QStringLiteral("Reply email found for Mail No: ") + QString::number(n), accountName,
                          StatusColour::Red);
        StoreInLogFile(QStringLiteral("Reply email found for Mail No:") + QString::number(n), QStringLiteral("red"));
        return MessageOutcome::Mark;
    }
    const StoreContext ctx{ProcessDbConnection,
                           [this](const QString &m, const QString &a, qint32 c) { SendStatusMessage(m, a, c); }};
    // A found address that could not be stored keeps its message on the server for the next run.
    const auto outcomeOf = [](RecognitionResult r) {
        return r == RecognitionResult::StoreFailed ? MessageOutcome::Keep : MessageOutcome::Mark;
    };

    RecognitionResult found = CheckForMailAddressInBodyAndStoreIfAny(ctx, accountName, message.BodyText, email);
    if (found != RecognitionResult::NoAddress)
        return outcomeOf(found);

    const CMimeParts &parts = message.MIMEPARTS;
    if (parts.Count() == 0) {
        ReportNoAddress(n, accountName);
        return MessageOutcome::Mark;
    }
    if (const qint16 delivery = findPart(parts, QStringLiteral("delivery"))) {
        found = CheckMailInMIMEDeliveryAndStoreIfAny(ctx, accountName, parts(delivery).GetChunk(MaxChunk, 0), email);
        if (found != RecognitionResult::NoAddress)
            return outcomeOf(found);
    }
    const qint16 rfc = findPart(parts, QStringLiteral("rfc"));
    if (!rfc) {
        ReportNoAddress(n, accountName);
        return MessageOutcome::Mark;
    }
    found = CheckMailInMIMERFCAndStoreIfAny(ctx, accountName, parts(rfc).GetChunk(MaxChunk, 0), email);
    if (found == RecognitionResult::NoAddress)
        ReportNoAddress(n, accountName);
    yieldEvents();
    return outcomeOf(found);
}

void CInterface::ReportNoAddress(qint32 n, const QString &accountName)
{
    const QString text = QStringLiteral("No Email Address for  Mail No:") + QString::number(n);
    SendStatusMessage(text, accountName, StatusColour::Red);
    StoreInLogFile(text, QStringLiteral("red"));
}

void CInterface::BeginScanTransaction()
{
    // One transaction for the scan's addresses and log lines: committing each one alone costs
    // more than downloading its message. Without it the scan still works, one commit a line.
    try {
        beginTransaction(ProcessDbConnection);
        m_scanTransactionOpen = true;
    } catch (const VandrelException &) {
        m_scanTransactionOpen = false;
    }
}

void CInterface::CommitScanTransaction()
{
    // Reached from a cancel inside a statement group of the scan, it waits for the log-out.
    if (!m_scanTransactionOpen || transactionDepth(ProcessDbConnection) != 1)
        return;
    m_scanTransactionOpen = false;
    try {
        commitTransaction(ProcessDbConnection);
    } catch (...) {
        rollbackTransaction(ProcessDbConnection);
        throw;
    }
}

void CInterface::MakeScanDurable()
{
    // Addresses and log lines are committed one by one in write-ahead-log mode; a full
    // checkpoint syncs the log and writes it into the database file.
    try {
        executeStatement(ProcessDbConnection, QStringLiteral("PRAGMA wal_checkpoint(FULL)"));
    } catch (const VandrelException &) {
        // Every line is committed already and survives a killed process; only a power cut
        // before the next checkpoint could cost it.
    }
}
