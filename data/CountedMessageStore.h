#pragma once

#include <QSqlDatabase>
#include <QString>

// tblCountedMessages of an account database: the messages whose addresses were counted while
// the message itself may still be on the server. Each record carries the session (a number the
// scan chose) that marked its message for deletion, so that once the server confirms the
// log-out the records of that session go in one statement, whatever their number. Failures
// throw VandrelException.
namespace CountedMessageStore {

// Records a message whose addresses were just counted, as marked by `session`.
void recordCounted(const QSqlDatabase &db, const QString &messageId, qint64 session);
// True when the message was counted before; it is then marked by `session`.
bool claimIfCounted(const QSqlDatabase &db, const QString &messageId, qint64 session);
// The message stays on the server after all (its deletion was refused): no session's log-out
// removes its record.
void release(const QSqlDatabase &db, const QString &messageId);
// The server removed what `session` marked.
void forgetSession(const QSqlDatabase &db, qint64 session);
int count(const QSqlDatabase &db);

} // namespace CountedMessageStore
