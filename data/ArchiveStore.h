#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include "data/MessageIdentity.h"
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

// tblArchive of an account database: every message a scan processed, compressed (zstd), with
// what the scan made of it; tblArchiveAddresses holds the addresses each message produced, one
// row an address, so that the bounces of one address are found through an index. Failures
// throw VandrelException.

// What the scan made of a message.
namespace ArchiveOutcome {
inline const QString Bounce = QStringLiteral("bounce");
inline const QString Reply = QStringLiteral("reply");         // automatic or human answer
inline const QString Complaint = QStringLiteral("complaint");
inline const QString Report = QStringLiteral("report");       // a delivery report naming no failure
inline const QString Unrecognised = QStringLiteral("unrecognised");
// A message that counted no failed recipient: an account may leave it on the server.
inline bool isNoBounce(const QString &outcome)
{
    return outcome == Reply || outcome == Report || outcome == Unrecognised;
}
}

struct ArchivedAddress
{
    QString address;
    QString bounceClass;   // hard, soft, policy, complaint or unknown
    QString status;        // enhanced status code, or empty
    QString diagnostic;
};

// One message as it is stored.
struct ArchiveEntry
{
    QDateTime received;    // when the scan read it
    QString serverId;      // the counted-message id: "uidl:..." or "sha256:..."
    qint64 size = 0;       // bytes of the message as the server sent it
    QString outcome = ArchiveOutcome::Unrecognised;
    // Of the message as a whole: the first address's, or empty without one.
    QString bounceClass;
    QString status;
    QString diagnostic;
    QVector<ArchivedAddress> addresses;
    QByteArray text;       // the message, or only its headers and recognised parts when truncated
    bool truncated = false;
    qint64 listedSize = -1;  // octets as LIST gave them; -1 unknown
    QByteArray digest;     // SHA-256 of the message as received; empty unknown
};

// One bounce of an address, for the evidence behind it.
struct ArchivedBounce
{
    qint64 messageId = 0;  // tblArchive.Id, for messageText
    QDateTime received;
    QString outcome;
    QString bounceClass;
    QString status;
    QString diagnostic;
};

// A message listed without its text.
struct ArchivedMessage
{
    qint64 messageId = 0;
    QDateTime received;
    QString serverId;
    qint64 size = 0;
    bool truncated = false;
};

// Bounces counted in one day or week, by class.
struct ArchivePeriodCount
{
    QDate start;           // the day, or the Monday of the week
    QString bounceClass;
    int count = 0;
};

struct ArchiveDomainCount
{
    QString domain;
    int count = 0;
};

// A message with what the scan made of it, for reading it again.
struct StoredReading
{
    qint64 messageId = 0;
    QDateTime received;
    QString outcome;
    bool truncated = false;
    QByteArray stored;                   // the compressed text (decompress)
    QVector<ArchivedAddress> addresses;  // as the scan stored them
};

struct ArchiveRetention
{
    int days = 90;                              // older messages go; 0 keeps them by age
    qint64 maxBytes = 500LL * 1024 * 1024;      // of stored (compressed) text; 0: no limit
};

namespace ArchiveStore {

// Error numbers of messageText, for callers that tell the two apart.
constexpr int MessageGone = 3021;      // no such row: pruned since it was listed
constexpr int MessageDamaged = 3022;   // the stored text does not decompress

// The tables and indexes, for the account database's migration. Safe to run again.
QStringList schemaStatements();
// What adds the columns tblArchive got later, given those it has.
QStringList columnStatements(const QStringList &presentColumns);

// Compresses and stores `entry` with its addresses. Runs in whatever transaction the caller
// has open.
void store(const QSqlDatabase &db, const ArchiveEntry &entry);
// The same, and the new row's id.
qint64 add(const QSqlDatabase &db, const ArchiveEntry &entry);

// Removes messages received before `now` - days, then the oldest until the stored text fits
// maxBytes. The number of messages removed.
int prune(const QSqlDatabase &db, const ArchiveRetention &retention, const QDateTime &now);

// A message archived under one of the ids looked for, with what is known of it.
struct ArchivedIdentity
{
    qint64 messageId = 0;
    MessageIdentity identity;
    QString outcome;
};
// The messages archived under any of `serverIds` (several may share one id). Any number of
// ids, a few hundred a statement.
QVector<ArchivedIdentity> identitiesOf(const QSqlDatabase &db, const QStringList &serverIds);
// Fills in what a message archived before these were kept did not record.
void completeIdentity(const QSqlDatabase &db, qint64 messageId, qint64 listedSize, const QByteArray &digest);
bool isEmpty(const QSqlDatabase &db);

// Messages stored, and the bytes of their compressed text.
struct Totals
{
    int messages = 0;
    qint64 storedBytes = 0;
};
Totals totals(const QSqlDatabase &db);

// The archived messages that produced `address` (letter case ignored), newest first.
QVector<ArchivedBounce> bouncesOf(const QSqlDatabase &db, const QString &address);
// The message's text, decompressed. A missing row or a text that does not decompress throws
// with a message that says which.
QByteArray messageText(const QSqlDatabase &db, qint64 messageId);
// Messages whose outcome is `outcome` (by default those not recognised), newest first.
QVector<ArchivedMessage> messagesWithOutcome(const QSqlDatabase &db,
                                             const QString &outcome = ArchiveOutcome::Unrecognised);

// The days the first and the last archived message were received; both invalid when nothing is
// archived.
struct ReceivedSpan
{
    QDate first;
    QDate last;
};
ReceivedSpan receivedSpan(const QSqlDatabase &db);
// The header block (up to the first empty line, at most 16 KB) of each message whose outcome is
// `outcome`, by message id; a message whose text does not decompress has none.
QHash<qint64, QByteArray> headerBlocks(const QSqlDatabase &db,
                                       const QString &outcome = ArchiveOutcome::Unrecognised);

enum class Period { Day, Week };
// Addresses bounced per day or week by class, for messages received from `from` to `to`
// (both days included), in date order.
QVector<ArchivePeriodCount> bouncesPerPeriod(const QSqlDatabase &db, Period period, const QDate &from,
                                             const QDate &to);
// The domains with the most hard bounces over the same span, most first.
QVector<ArchiveDomainCount> topHardBounceDomains(const QSqlDatabase &db, const QDate &from, const QDate &to,
                                                 int limit = 10);

// Up to `limit` messages after the one with id `afterId`, in the order they were stored.
QVector<StoredReading> readingsAfter(const QSqlDatabase &db, qint64 afterId, int limit);
// When the oldest message kept was received; invalid for an empty archive.
QDateTime oldestReceived(const QSqlDatabase &db);
// The id of the newest message; 0 for an empty archive.
qint64 lastMessageId(const QSqlDatabase &db);
// Replaces what the message produced: its outcome, its addresses, and as its own class,
// status and reason those of the first address. Runs in the caller's transaction.
void rewriteReading(const QSqlDatabase &db, qint64 messageId, const QString &outcome,
                    const QVector<ArchivedAddress> &addresses);

// The compression used for the stored text, exposed for tests.
QByteArray compress(const QByteArray &text);
// Empty and false when `stored` is not a complete compressed text.
bool decompress(const QByteArray &stored, QByteArray &text);

} // namespace ArchiveStore
