/*
 * Keeps every message a scan processed in tblArchive, compressed with zstd, and keeps each address
 * it produced as one row of tblArchiveAddresses, then reads them back for lookups, reports,
 * re-reading and pruning. store writes the message row and then its addresses, which name that row
 * through last_insert_rowid(), so both must run on one connection with no other insert between
 * them; add reads the same id back afterwards. Received times are fixed-width text, so comparing
 * the strings orders them by time. prune gathers ids by age and then by running size, and deletes
 * them in one transaction. decompress checks the size a frame declares before it allocates
 * anything.
 */
#include "data/ArchiveStore.h"

#include "data/Query.h"
#include "data/VandrelError.h"

#include <zstd.h>

#include <QHash>

#include <memory>

namespace {

// The source named in every VandrelException thrown from this file.
const QString kSource = QStringLiteral("Vandrel Archive");
// Each part is zero-padded to a fixed width, so the text order of stored times is their time
// order; the Received < ?, >= ? and between ? and ? conditions depend on that.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// The fastest level short of the fast modes: on the bounces measured it takes a fifth less time
// than level 3 and stores 2% more.
constexpr int kCompressionLevel = 1;
// A stored text never unpacks to more than this: a damaged size field cannot ask for more.
constexpr unsigned long long kLargestText = 256ULL * 1024 * 1024;
// Address rows one insert writes; a message with more takes several. Few sizes of statement
// stay prepared side by side.
constexpr qsizetype kAddressesPerInsert = 4;

// An invalid time is stored as the current time, so the NOT NULL Received column always gets a
// value in kTimeFormat.
QString storedTime(const QDateTime &when)
{
    return (when.isValid() ? when : QDateTime::currentDateTime()).toString(kTimeFormat);
}

// NULL, such as Min over an empty table, or text in any other form gives an invalid QDateTime.
QDateTime readTime(const QVariant &value)
{
    return QDateTime::fromString(value.toString(), kTimeFormat);
}

// The span's first and last moment as stored texts, both days included.
QVariantList span(const QDate &from, const QDate &to)
{
    // The first bound is the bare day, which sorts before every time on that day. The second is
    // the last day's final second. So a span from day D to day E takes every message from D
    // 00:00:00 through E 23:59:59.
    return {from.toString(kDateFormat), to.toString(kDateFormat) + QStringLiteral(" 23:59:59")};
}

// Within each group of ids that inLists hands over, the address rows go first and then the
// messages they belong to, both selected by the same ids.
void deleteMessages(const QSqlDatabase &db, const QVector<qint64> &ids)
{
    inLists(ids, [&db](const QVariantList &values, const QString &marks) {
        executeStatement(db, QStringLiteral("Delete from tblArchiveAddresses where ArchiveId in (%1)").arg(marks),
                         values);
        executeStatement(db, QStringLiteral("Delete from tblArchive where Id in (%1)").arg(marks), values);
    });
}

// The bytes stored by the messages received at or after `since`: a sum costs less than the
// running one that finds the messages over the limit, and is all a scan usually needs.
qint64 storedBytesSince(const QSqlDatabase &db, const QString &since)
{
    // Coalesce turns the NULL sum over no rows into 0.
    return selectSnapshot(db, QStringLiteral("Select Coalesce(Sum(StoredBytes), 0) from tblArchive where Received >= ?"),
                          {since})
        .value(0, 0)
        .toLongLong();
}

// `id` below 0: the message the last insert on this connection added. The address rows' own
// inserts leave that id as it is (their table has no row ids).
void insertAddresses(const QSqlDatabase &db, qint64 id, const QVector<ArchivedAddress> &addresses)
{
    // When id is below 0, the SQL supplies each row's ArchiveId, so four values are bound per
    // address. Otherwise id is bound as the first of five.
    const QString row = id < 0 ? QStringLiteral("(last_insert_rowid(), ?, ?, ?, ?)") : QStringLiteral("(?, ?, ?, ?, ?)");
    // Each statement holds at most four rows. For example, 10 addresses give inserts of 4, 4 and 2
    // rows, so only statements of one to four rows are ever built.
    for (qsizetype first = 0; first < addresses.size(); first += kAddressesPerInsert) {
        const qsizetype count = qMin<qsizetype>(kAddressesPerInsert, addresses.size() - first);
        QVariantList values;
        values.reserve(count * 5);
        for (qsizetype i = first; i < first + count; ++i) {
            const ArchivedAddress &address = addresses[i];
            if (id >= 0)
                values << id;
            // The diagnostic is cut to the 200 characters declared for the Diagnostic column.
            values << address.address << address.bounceClass << address.status << address.diagnostic.left(200);
        }
        // Insert or Ignore drops a second row with the same Email and ArchiveId instead of failing
        // the whole statement. The Email part of the key compares under NOCASE, so addresses that
        // differ only in case also count as the same row.
        selectFromRepeatedChange(db,
                                 QStringLiteral("Insert or Ignore into tblArchiveAddresses (ArchiveId, Email, "
                                                "BounceClass, Status, Diagnostic) Values %1")
                                     .arg(QStringList(count, row).join(QLatin1Char(','))),
                                 values);
    }
}

} // namespace

namespace ArchiveStore {

// Every statement carries IF NOT EXISTS or IF EXISTS, so running the whole list again changes
// nothing. The address table leads its key with Email so lookups by address use the key. It has a
// second index on ArchiveId for deleting and reading a message's rows.
QStringList schemaStatements()
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS tblArchive ("
                       "Id INTEGER PRIMARY KEY AUTOINCREMENT, Received VARCHAR(19) NOT NULL, "
                       "ServerId VARCHAR(100), Size INTEGER NOT NULL DEFAULT 0, ListedSize INTEGER, Digest VARCHAR(64), "
                       "Outcome VARCHAR(12) NOT NULL, "
                       "BounceClass VARCHAR(10), Status VARCHAR(10), Diagnostic VARCHAR(200), "
                       "Truncated SMALLINT NOT NULL DEFAULT 0, StoredBytes INTEGER NOT NULL DEFAULT 0, "
                       "Message BLOB)"),
        // By the time received, with the bytes each message stores: pruning reads this index
        // alone, not the messages, whose texts make up nearly all of the table. It replaces an
        // index of the times alone.
        QStringLiteral("DROP INDEX IF EXISTS idxArchiveReceived"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idxArchiveReceivedSize ON tblArchive (Received, Id, StoredBytes)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idxArchiveOutcome ON tblArchive (Outcome, Received)"),
        // A scan finds the messages it archived before by the server's ids.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idxArchiveServerId ON tblArchive (ServerId)"),
        // The key serves the lookup of an address's bounces.
        QStringLiteral("CREATE TABLE IF NOT EXISTS tblArchiveAddresses ("
                       "Email VARCHAR(100) NOT NULL COLLATE NOCASE, ArchiveId INTEGER NOT NULL, "
                       "BounceClass VARCHAR(10), Status VARCHAR(10), Diagnostic VARCHAR(200), "
                       "PRIMARY KEY (Email, ArchiveId)) WITHOUT ROWID"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idxArchiveAddressesMessage ON tblArchiveAddresses (ArchiveId)"),
    };
}

// Only ListedSize and Digest are checked. Each is matched by its first word against the present
// column names, ignoring case. For example, a table that has ListedSize but not Digest gets one
// ALTER adding Digest. An empty list means the table does not exist yet, and schemaStatements
// creates it with both columns.
QStringList columnStatements(const QStringList &presentColumns)
{
    QStringList statements;
    if (presentColumns.isEmpty())
        return statements;   // made whole by schemaStatements
    for (const char *column : {"ListedSize INTEGER", "Digest VARCHAR(64)"}) {
        const QString definition = QLatin1String(column);
        if (!presentColumns.contains(definition.section(QLatin1Char(' '), 0, 0), Qt::CaseInsensitive))
            statements << QStringLiteral("ALTER TABLE tblArchive ADD COLUMN ") + definition;
    }
    return statements;
}

// The buffer is sized by ZSTD_compressBound, so a single call always has room; it is then cut to
// the bytes actually written. A one-shot compression records the content size in the frame by
// default, and decompress relies on that size.
QByteArray compress(const QByteArray &text)
{
    // One context for every message: making one each time costs more than compressing a bounce.
    static const std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx *)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    QByteArray stored(qsizetype(ZSTD_compressBound(size_t(text.size()))), Qt::Uninitialized);
    const size_t size = ZSTD_compressCCtx(context.get(), stored.data(), size_t(stored.size()), text.constData(),
                                          size_t(text.size()), kCompressionLevel);
    // Error 7 carries zstd's own error name.
    if (ZSTD_isError(size))
        throw VandrelException(7, QStringLiteral("The message could not be compressed: %1")
                                      .arg(QString::fromLatin1(ZSTD_getErrorName(size))),
                               kSource, 0);
    stored.truncate(qsizetype(size));
    return stored;
}

// text is cleared first, so every failure leaves it empty. A frame of unknown size, or one larger
// than kLargestText, is refused before any allocation. got != size refuses a frame that unpacks to
// a different length than it declared.
bool decompress(const QByteArray &stored, QByteArray &text)
{
    text.clear();
    const unsigned long long size = ZSTD_getFrameContentSize(stored.constData(), size_t(stored.size()));
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > kLargestText)
        return false;
    QByteArray unpacked(qsizetype(size), Qt::Uninitialized);
    const size_t got = ZSTD_decompress(unpacked.data(), size_t(unpacked.size()), stored.constData(),
                                       size_t(stored.size()));
    if (ZSTD_isError(got) || got != size)
        return false;
    text = std::move(unpacked);
    return true;
}

// Compression runs before any statement, so a compression failure throws before anything is
// written. StoredBytes records the compressed length, which is what prune's sums add up.
void store(const QSqlDatabase &db, const ArchiveEntry &entry)
{
    const QByteArray stored = compress(entry.text);
    // Each statement through the driver costs more than the rows it writes: the addresses go in
    // a few at a time and name their message by the row id the insert left, which their own
    // inserts (the table has no row ids) leave as it is; no id is asked for in a statement.
    selectFromRepeatedChange(
        db,
        QStringLiteral("Insert into tblArchive (Received, ServerId, Size, ListedSize, Digest, Outcome, BounceClass, "
                       "Status, Diagnostic, Truncated, StoredBytes, Message) Values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {storedTime(entry.received), entry.serverId, entry.size, StoredIdentity::size(entry.listedSize),
         StoredIdentity::digest(entry.digest), entry.outcome,
         entry.bounceClass, entry.status, entry.diagnostic.left(200), entry.truncated ? 1 : 0, qint64(stored.size()),
         stored});
    // -1 binds the address rows to the message row inserted just above.
    insertAddresses(db, -1, entry.addresses);
}

// The address inserts go into a table without row ids, so last_insert_rowid() still names the
// message row.
qint64 add(const QSqlDatabase &db, const ArchiveEntry &entry)
{
    store(db, entry);
    return selectSnapshot(db, QStringLiteral("Select last_insert_rowid()")).value(0, 0).toLongLong();
}

// With no age limit, kept is "0000", which sorts before every stored time, so the size step
// considers all messages. With an age limit, the size step only sees messages newer than the
// cutoff, so no id is gathered twice. Example: maxBytes 100 and newest-first sizes 40, 50, 30, 20
// give running totals 40, 90, 120, 140, so the two oldest go.
int prune(const QSqlDatabase &db, const ArchiveRetention &retention, const QDateTime &now)
{
    QVector<qint64> ids;
    const QString kept = retention.days > 0 ? storedTime(now.addDays(-retention.days)) : QStringLiteral("0000");
    if (retention.days > 0) {
        const Snapshot old = selectSnapshot(db, QStringLiteral("Select Id from tblArchive where Received < ?"), {kept});
        for (int r = 0; r < old.rowCount(); ++r)
            ids << old.value(r, 0).toLongLong();
    }
    // The plain sum is a cheaper test; the windowed query runs only when the limit is actually
    // exceeded.
    if (retention.maxBytes > 0 && storedBytesSince(db, kept) > retention.maxBytes) {
        // Newest first, each with the bytes up to and including it: what runs over the limit goes.
        const Snapshot over = selectSnapshot(
            db,
            QStringLiteral("Select Id from (Select Id, Sum(StoredBytes) Over (Order by Received Desc, Id Desc) "
                           "as Running from tblArchive where Received >= ?) where Running > ?"),
            {kept, retention.maxBytes});
        for (int r = 0; r < over.rowCount(); ++r)
            ids << over.value(r, 0).toLongLong();
    }
    if (!ids.isEmpty())
        inTransaction(db, [&] { deleteMessages(db, ids); });
    return int(ids.size());
}

// Each matching row gives one entry, so an id stored on several messages appears several times.
// The query sets no order. The stored Size is set as the identity's received bytes, apart from
// what StoredIdentity::from builds.
QVector<ArchivedIdentity> identitiesOf(const QSqlDatabase &db, const QStringList &serverIds)
{
    QVector<ArchivedIdentity> found;
    inLists(serverIds, [&](const QVariantList &values, const QString &marks) {
        const Snapshot rows = selectSnapshot(
            db,
            QStringLiteral("Select Id, ServerId, ListedSize, Digest, Size, Outcome from tblArchive where ServerId in (%1)")
                .arg(marks),
            values);
        for (int r = 0; r < rows.rowCount(); ++r) {
            ArchivedIdentity archived;
            archived.messageId = rows.value(r, 0).toLongLong();
            archived.identity = StoredIdentity::from(rows.value(r, 1), rows.value(r, 2), rows.value(r, 3));
            archived.identity.receivedBytes = rows.value(r, 4).toLongLong();
            archived.outcome = rows.value(r, 5).toString();
            found << archived;
        }
    });
    return found;
}

// Coalesce keeps a value already recorded. Only a column that is still NULL takes the new value.
void completeIdentity(const QSqlDatabase &db, qint64 messageId, qint64 listedSize, const QByteArray &digest)
{
    executeStatement(db,
                     QStringLiteral("Update tblArchive Set ListedSize = Coalesce(ListedSize, ?), "
                                    "Digest = Coalesce(Digest, ?) where Id = ?"),
                     {StoredIdentity::size(listedSize), StoredIdentity::digest(digest), messageId});
}

// Limit 1 stops at the first row found.
bool isEmpty(const QSqlDatabase &db)
{
    return selectSnapshot(db, QStringLiteral("Select Id from tblArchive Limit 1")).isEmpty();
}

Totals totals(const QSqlDatabase &db)
{
    const Snapshot row =
        selectSnapshot(db, QStringLiteral("Select Count(*), Coalesce(Sum(StoredBytes), 0) from tblArchive"));
    return {toInt32(row.value(0, 0)), row.value(0, 1).toLongLong()};
}

// a.Email = ? compares under the column's NOCASE collation. Ties on Received fall back to Id
// descending, so messages stored in the same second keep a fixed order.
QVector<ArchivedBounce> bouncesOf(const QSqlDatabase &db, const QString &address)
{
    const Snapshot rows = selectSnapshot(
        db,
        QStringLiteral("Select m.Id, m.Received, m.Outcome, a.BounceClass, a.Status, a.Diagnostic "
                       "from tblArchiveAddresses a join tblArchive m on m.Id = a.ArchiveId "
                       "where a.Email = ? Order by m.Received Desc, m.Id Desc"),
        {address});
    QVector<ArchivedBounce> bounces;
    bounces.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r)
        bounces.push_back({rows.value(r, 0).toLongLong(), readTime(rows.value(r, 1)), rows.value(r, 2).toString(),
                           rows.value(r, 3).toString(), rows.value(r, 4).toString(), rows.value(r, 5).toString()});
    return bounces;
}

// A missing row throws MessageGone; a stored text that does not decompress throws MessageDamaged.
QByteArray messageText(const QSqlDatabase &db, qint64 messageId)
{
    const Snapshot row = selectSnapshot(db, QStringLiteral("Select Message from tblArchive where Id = ?"), {messageId});
    if (row.isEmpty())
        throw VandrelException(MessageGone, QStringLiteral("Message %1 is no longer in the archive").arg(messageId),
                               kSource, 0);
    QByteArray text;
    if (!decompress(row.value(0, 0).toByteArray(), text))
        throw VandrelException(MessageDamaged, QStringLiteral("The archived message %1 is damaged and cannot be read")
                                         .arg(messageId),
                               kSource, 0);
    return text;
}

// Only the listing columns are read; the compressed Message blob is left alone.
QVector<ArchivedMessage> messagesWithOutcome(const QSqlDatabase &db, const QString &outcome)
{
    const Snapshot rows = selectSnapshot(
        db,
        QStringLiteral("Select Id, Received, ServerId, Size, Truncated from tblArchive where Outcome = ? "
                       "Order by Received Desc, Id Desc"),
        {outcome});
    QVector<ArchivedMessage> messages;
    messages.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r)
        messages.push_back({rows.value(r, 0).toLongLong(), readTime(rows.value(r, 1)), rows.value(r, 2).toString(),
                            rows.value(r, 3).toLongLong(), rows.value(r, 4).toInt() != 0});
    return messages;
}

// On an empty table, date(Min(...)) is NULL, which reads back as empty text and so gives invalid
// dates.
ReceivedSpan receivedSpan(const QSqlDatabase &db)
{
    const Snapshot row =
        selectSnapshot(db, QStringLiteral("Select date(Min(Received)), date(Max(Received)) from tblArchive"));
    return {QDate::fromString(row.value(0, 0).toString(), kDateFormat),
            QDate::fromString(row.value(0, 1).toString(), kDateFormat)};
}

// text is reused for every row, and decompress clears it each time. The block stops before the
// first CRLF CRLF, or else before the first LF LF. For example, a CRLF CRLF at offset 500 keeps
// 500 bytes. A text with neither keeps at most 16 KB. A message that does not decompress is
// skipped and gets no entry.
QHash<qint64, QByteArray> headerBlocks(const QSqlDatabase &db, const QString &outcome)
{
    constexpr qsizetype kLongestHeader = 16 * 1024;
    const Snapshot rows =
        selectSnapshot(db, QStringLiteral("Select Id, Message from tblArchive where Outcome = ?"), {outcome});
    QHash<qint64, QByteArray> blocks;
    blocks.reserve(rows.rowCount());
    QByteArray text;
    for (int r = 0; r < rows.rowCount(); ++r) {
        if (!decompress(rows.value(r, 1).toByteArray(), text))
            continue;
        qsizetype end = text.indexOf("\r\n\r\n");
        if (end < 0)
            end = text.indexOf("\n\n");
        blocks.insert(rows.value(r, 0).toLongLong(), text.left(end < 0 ? kLongestHeader : qMin(end, kLongestHeader)));
    }
    return blocks;
}

// The join makes one row per address, so addresses are counted, not messages, and a NULL class
// counts as 'unknown'. 'weekday 0' moves a date forward to the next Sunday, or keeps it if it is
// already a Sunday; '-6 days' then gives that week's Monday. For example, a Wednesday goes to the
// Sunday after it and then back to the Monday before it.
QVector<ArchivePeriodCount> bouncesPerPeriod(const QSqlDatabase &db, Period period, const QDate &from,
                                             const QDate &to)
{
    // A week is counted from its Monday.
    const QString start = period == Period::Day ? QStringLiteral("date(m.Received)")
                                                : QStringLiteral("date(m.Received, 'weekday 0', '-6 days')");
    const Snapshot rows = selectSnapshot(
        db,
        QStringLiteral("Select %1 as Start, Coalesce(a.BounceClass, 'unknown'), Count(*) "
                       "from tblArchive m join tblArchiveAddresses a on a.ArchiveId = m.Id "
                       "where m.Received between ? and ? Group by 1, 2 Order by 1, 2")
            .arg(start),
        span(from, to));
    QVector<ArchivePeriodCount> counts;
    counts.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r)
        counts.push_back({QDate::fromString(rows.value(r, 0).toString(), kDateFormat), rows.value(r, 1).toString(),
                          toInt32(rows.value(r, 2))});
    return counts;
}

// The domain is the text after the first '@', lowered. Because instr gives 0 when there is no '@',
// an address without one counts whole as its own domain. Equal counts are ordered by domain, and
// the limit is bound after the two span values.
QVector<ArchiveDomainCount> topHardBounceDomains(const QSqlDatabase &db, const QDate &from, const QDate &to,
                                                 int limit)
{
    QVariantList values = span(from, to);
    values << limit;
    const Snapshot rows = selectSnapshot(
        db,
        QStringLiteral("Select lower(substr(a.Email, instr(a.Email, '@') + 1)) as Domain, Count(*) "
                       "from tblArchive m join tblArchiveAddresses a on a.ArchiveId = m.Id "
                       "where m.Received between ? and ? and a.BounceClass = 'hard' "
                       "Group by 1 Order by 2 Desc, 1 Limit ?"),
        values);
    QVector<ArchiveDomainCount> counts;
    counts.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r)
        counts.push_back({rows.value(r, 0).toString(), toInt32(rows.value(r, 1))});
    return counts;
}

// The page runs over consecutive ids after afterId; the caller continues by passing the last id it
// got. Every address row for the page comes in one statement over the page's id range. at maps
// each id to its index in readings, and rows whose id is not in the page are skipped. The query
// sets no order for the addresses within a message.
QVector<StoredReading> readingsAfter(const QSqlDatabase &db, qint64 afterId, int limit)
{
    const Snapshot rows = selectSnapshot(
        db,
        QStringLiteral("Select Id, Received, Outcome, Truncated, Message from tblArchive where Id > ? "
                       "Order by Id Limit ?"),
        {afterId, limit});
    QVector<StoredReading> readings;
    readings.reserve(rows.rowCount());
    QHash<qint64, qsizetype> at;
    for (int r = 0; r < rows.rowCount(); ++r) {
        StoredReading reading;
        reading.messageId = rows.value(r, 0).toLongLong();
        reading.received = readTime(rows.value(r, 1));
        reading.outcome = rows.value(r, 2).toString();
        reading.truncated = rows.value(r, 3).toInt() != 0;
        reading.stored = rows.value(r, 4).toByteArray();
        at.insert(reading.messageId, readings.size());
        readings.push_back(std::move(reading));
    }
    if (readings.isEmpty())
        return readings;
    const Snapshot addresses = selectSnapshot(
        db,
        QStringLiteral("Select ArchiveId, Email, BounceClass, Status, Diagnostic from tblArchiveAddresses "
                       "where ArchiveId between ? and ?"),
        {readings.first().messageId, readings.last().messageId});
    for (int r = 0; r < addresses.rowCount(); ++r) {
        const auto found = at.constFind(addresses.value(r, 0).toLongLong());
        if (found == at.constEnd())
            continue;
        readings[*found].addresses.push_back({addresses.value(r, 1).toString(), addresses.value(r, 2).toString(),
                                              addresses.value(r, 3).toString(), addresses.value(r, 4).toString()});
    }
    return readings;
}

// Min over an empty table is NULL, which gives an invalid time.
QDateTime oldestReceived(const QSqlDatabase &db)
{
    return readTime(selectSnapshot(db, QStringLiteral("Select Min(Received) from tblArchive")).value(0, 0));
}

// Coalesce turns the NULL Max of an empty table into 0.
qint64 lastMessageId(const QSqlDatabase &db)
{
    return selectSnapshot(db, QStringLiteral("Select Coalesce(Max(Id), 0) from tblArchive")).value(0, 0).toLongLong();
}

// value(0) gives a default-constructed ArchivedAddress when the list is empty, so the message's
// class, status and diagnostic become empty. The old address rows are deleted before the new ones
// are inserted under the explicit id, so the same address can be stored again even though the key
// would otherwise ignore it.
void rewriteReading(const QSqlDatabase &db, qint64 messageId, const QString &outcome,
                    const QVector<ArchivedAddress> &addresses)
{
    const ArchivedAddress first = addresses.value(0);
    executeStatement(db,
                     QStringLiteral("Update tblArchive Set Outcome = ?, BounceClass = ?, Status = ?, Diagnostic = ? "
                                    "where Id = ?"),
                     {outcome, first.bounceClass, first.status, first.diagnostic.left(200), messageId});
    executeStatement(db, QStringLiteral("Delete from tblArchiveAddresses where ArchiveId = ?"), {messageId});
    insertAddresses(db, messageId, addresses);
}

} // namespace ArchiveStore
