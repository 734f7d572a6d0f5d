#include "CountedMessageStore.h"

#include "Query.h"

namespace CountedMessageStore {

bool isCounted(const QSqlDatabase &db, const QString &messageId)
{
    return !selectSnapshot(db, QStringLiteral("Select 1 from tblCountedMessages where MessageId = ?"), {messageId})
                .isEmpty();
}

void recordCounted(const QSqlDatabase &db, const QString &messageId)
{
    executeStatement(db, QStringLiteral("Insert or Ignore into tblCountedMessages (MessageId) Values (?)"),
                     {messageId});
}

void forget(const QSqlDatabase &db, const QStringList &messageIds)
{
    inTransaction(db, [&] {
        for (const QString &id : messageIds)
            executeStatement(db, QStringLiteral("Delete from tblCountedMessages where MessageId = ?"), {id});
    });
}

int count(const QSqlDatabase &db)
{
    return toInt32(selectSnapshot(db, QStringLiteral("Select Count(*) from tblCountedMessages")).value(0, 0));
}

} // namespace CountedMessageStore
