#pragma once

#include "data/CountedMessageStore.h"

#include <QSqlDatabase>
#include <QMultiHash>

class MailboxListing;

// The messages earlier sessions counted whose deletion they could not see through (the answer
// to the log-out lost, a DELE refused): found again, such a message is deleted without
// counting it again. Failures throw VandrelException.
class CountedBefore
{
public:
    // Loads the records, first dropping those of messages the server no longer holds, so that
    // the table never outgrows the mailbox.
    void lookUp(const QSqlDatabase &db, const MailboxListing &listing);
    // The record of an earlier session that is this message, now marked by `session`; 0 when
    // the message was not counted before. Each record is claimed once.
    qint64 claim(const QSqlDatabase &db, const MessageIdentity &message, qint64 session);
    // Every message on the server was read: the records none of them claimed are of messages
    // the server no longer holds.
    void forgetUnclaimed(const QSqlDatabase &db);
    // A record of an earlier session has this id, whatever message it was.
    bool knowsId(const QString &serverId) const;

private:
    QMultiHash<QString, CountedMessageStore::Record> m_records;   // not yet claimed, by server id
};
