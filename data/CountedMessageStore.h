#pragma once

#include "data/MessageIdentity.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QVector>

// tblCountedMessages of an account database: the messages whose addresses were counted while
// the message itself may still be on the server, one row a message (two copies of a message
// are two rows). Each record carries the session (a number the scan chose) that marked its
// message for deletion, so that once the server confirms the log-out the records of that
// session go in one statement, whatever their number. Failures throw VandrelException.
namespace CountedMessageStore {

struct Record
{
    qint64 id = 0;
    MessageIdentity identity;
    qint64 session = 0;
};

// Records a message whose addresses were just counted, as marked by `session`; returns its row.
qint64 recordCounted(const QSqlDatabase &db, const MessageIdentity &identity, qint64 session);
// Every record, for a scan to find its messages among them.
QVector<Record> all(const QSqlDatabase &db);
// The message of record `id` was found again: it is now marked by `session`.
void claim(const QSqlDatabase &db, qint64 id, qint64 session);
// The message stays on the server after all (its deletion was refused): no session's log-out
// removes its record.
void release(const QSqlDatabase &db, qint64 id);
// The server no longer holds these messages.
void forget(const QSqlDatabase &db, const QVector<qint64> &ids);
// The server removed what `session` marked.
void forgetSession(const QSqlDatabase &db, qint64 session);
int count(const QSqlDatabase &db);

// What creates the table, or brings an older one (one row an id, the id alone known) to this
// form, given the columns it has now (none: no table); empty when it is as it should be.
QStringList upgradeStatements(const QStringList &presentColumns);

} // namespace CountedMessageStore
