#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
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

struct ArchiveRetention
{
    int days = 90;                              // older messages go; 0 keeps them by age
    qint64 maxBytes = 500LL * 1024 * 1024;      // of stored (compressed) text; 0: no limit
};

namespace ArchiveStore {

// The tables and indexes, for the account database's migration. Safe to run again.
QStringList schemaStatements();

// Compresses and stores `entry` with its addresses. Runs in whatever transaction the caller
// has open.
void store(const QSqlDatabase &db, const ArchiveEntry &entry);
// The same, and the new row's id.
qint64 add(const QSqlDatabase &db, const ArchiveEntry &entry);

// Removes messages received before `now` - days, then the oldest until the stored text fits
// maxBytes. The number of messages removed.
int prune(const QSqlDatabase &db, const ArchiveRetention &retention, const QDateTime &now);

// The outcome each message of `serverIds` was archived with, by server id; ids never archived
// are not in it. Any number of ids, a few hundred a statement.
QHash<QString, QString> outcomesOf(const QSqlDatabase &db, const QStringList &serverIds);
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

enum class Period { Day, Week };
// Addresses bounced per day or week by class, for messages received from `from` to `to`
// (both days included), in date order.
QVector<ArchivePeriodCount> bouncesPerPeriod(const QSqlDatabase &db, Period period, const QDate &from,
                                             const QDate &to);
// The domains with the most hard bounces over the same span, most first.
QVector<ArchiveDomainCount> topHardBounceDomains(const QSqlDatabase &db, const QDate &from, const QDate &to,
                                                 int limit = 10);

// The compression used for the stored text, exposed for tests.
QByteArray compress(const QByteArray &text);
// Empty and false when `stored` is not a complete compressed text.
bool decompress(const QByteArray &stored, QByteArray &text);

} // namespace ArchiveStore
