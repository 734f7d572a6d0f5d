/*
 * Keeps the table of counted messages, where each row holds a message's server id, listed size and
 * digest and the session that claimed it, 0 meaning none. Rows are added with a session and read
 * back all at once. claim and release move rows between sessions, and rows are deleted by id or by
 * session. upgradeStatements gives the statements that create the table or rebuild an older form
 * into the current one.
 */
#include "data/CountedMessageStore.h"

#include "data/Query.h"

namespace CountedMessageStore {

namespace {

const QString kCreate = QStringLiteral("CREATE TABLE IF NOT EXISTS tblCountedMessages ("
                                       "Id INTEGER PRIMARY KEY, MessageId VARCHAR(100) NOT NULL, ListedSize INTEGER, "
                                       "Digest VARCHAR(64), Session INTEGER NOT NULL DEFAULT 0)");

} // namespace

// Returning Id hands back the new row's key from the insert itself, read from the first row's
// first column.
qint64 recordCounted(const QSqlDatabase &db, const MessageIdentity &identity, qint64 session)
{
    return selectFromRepeatedChange(db,
                                    QStringLiteral("Insert into tblCountedMessages (MessageId, ListedSize, Digest, "
                                                   "Session) Values (?, ?, ?, ?) Returning Id"),
                                    {identity.serverId, StoredIdentity::size(identity.listedSize), StoredIdentity::digest(identity.digest),
                                     session})
        .value(0, 0)
        .toLongLong();
}

QVector<Record> all(const QSqlDatabase &db)
{
    const Snapshot rows =
        selectSnapshot(db, QStringLiteral("Select Id, MessageId, ListedSize, Digest, Session from tblCountedMessages"));
    QVector<Record> records;
    records.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r) {
        Record record;
        record.id = rows.value(r, 0).toLongLong();
        record.identity = StoredIdentity::from(rows.value(r, 1), rows.value(r, 2), rows.value(r, 3));
        record.session = rows.value(r, 4).toLongLong();
        records << record;
    }
    return records;
}

// Only the row's session changes; its identity stays, and release sets the session back to 0, the
// unclaimed value.
void claim(const QSqlDatabase &db, qint64 id, qint64 session)
{
    executeRepeatedChange(db, QStringLiteral("Update tblCountedMessages Set Session = ? where Id = ?"), {session, id});
}

void release(const QSqlDatabase &db, qint64 id)
{
    executeStatement(db, QStringLiteral("Update tblCountedMessages Set Session = 0 where Id = ?"), {id});
}

void forget(const QSqlDatabase &db, const QVector<qint64> &ids)
{
    // Each call deletes the ids in values, whose placeholders marks lists, so no id is pasted into
    // the SQL text.
    inLists(ids, [&db](const QVariantList &values, const QString &marks) {
        executeStatement(db, QStringLiteral("Delete from tblCountedMessages where Id in (%1)").arg(marks), values);
    });
}

void forgetSession(const QSqlDatabase &db, qint64 session)
{
    executeStatement(db, QStringLiteral("Delete from tblCountedMessages where Session = ?"), {session});
}

int count(const QSqlDatabase &db)
{
    return toInt32(selectSnapshot(db, QStringLiteral("Select Count(*) from tblCountedMessages")).value(0, 0));
}

QStringList upgradeStatements(const QStringList &presentColumns)
{
    const QString index =
        QStringLiteral("CREATE INDEX IF NOT EXISTS idxCountedMessagesSession ON tblCountedMessages (Session)");
    // No columns means there is no table yet: the table is created together with its index.
    if (presentColumns.isEmpty())
        return {kCreate, index};
    // A Digest column marks the current form, so nothing is left to do. Otherwise the table is
    // rebuilt. Its index is dropped after the rename because SQLite keeps an index with a renamed
    // table, and CREATE INDEX IF NOT EXISTS would then find the name taken and leave the new table
    // without one.
    if (presentColumns.contains(QLatin1String("Digest"), Qt::CaseInsensitive))
        return {};
    // The older form keyed a record by the id alone. A digest there was made of fewer parts
    // of the message than now and would match nothing again: only the server's ids are kept.
    return {QStringLiteral("ALTER TABLE tblCountedMessages RENAME TO tblCountedMessagesOlder"),
            QStringLiteral("DROP INDEX IF EXISTS idxCountedMessagesSession"),
            kCreate,
            QStringLiteral("INSERT INTO tblCountedMessages (MessageId, Session) "
                           "SELECT MessageId, Session FROM tblCountedMessagesOlder WHERE MessageId LIKE 'uidl:%'"),
            QStringLiteral("DROP TABLE tblCountedMessagesOlder"),
            index};
}

} // namespace CountedMessageStore
