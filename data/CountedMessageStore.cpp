#include "data/CountedMessageStore.h"

#include "data/Query.h"

namespace CountedMessageStore {

void recordCounted(const QSqlDatabase &db, const QString &messageId, qint64 session)
{
    executeRepeatedChange(db, QStringLiteral("Insert or Replace into tblCountedMessages (MessageId, Session) Values (?, ?)"),
                          {messageId, session});
}

bool claimIfCounted(const QSqlDatabase &db, const QString &messageId, qint64 session)
{
    return executeRepeatedChange(db, QStringLiteral("Update tblCountedMessages Set Session = ? where MessageId = ?"),
                                 {session, messageId})
        > 0;
}

void release(const QSqlDatabase &db, const QString &messageId)
{
    executeStatement(db, QStringLiteral("Update tblCountedMessages Set Session = 0 where MessageId = ?"), {messageId});
}

void forgetSession(const QSqlDatabase &db, qint64 session)
{
    executeStatement(db, QStringLiteral("Delete from tblCountedMessages where Session = ?"), {session});
}

int count(const QSqlDatabase &db)
{
    return toInt32(selectSnapshot(db, QStringLiteral("Select Count(*) from tblCountedMessages")).value(0, 0));
}

} // namespace CountedMessageStore
