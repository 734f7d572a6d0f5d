#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// tblCountedMessages of an account database: the messages whose addresses were counted while
// the message itself may still be on the server. Failures throw VandrelException.
namespace CountedMessageStore {

bool isCounted(const QSqlDatabase &db, const QString &messageId);
void recordCounted(const QSqlDatabase &db, const QString &messageId);
// Drops the records of messages the server has removed, in one transaction.
void forget(const QSqlDatabase &db, const QStringList &messageIds);
int count(const QSqlDatabase &db);

} // namespace CountedMessageStore
