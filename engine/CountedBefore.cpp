/*
 * Keeps, for one scan, the unclaimed records of messages that earlier sessions counted, keyed by
 * server id. lookUp must run first, and it drops the records the listing shows are gone. claim
 * then takes at most one record for each matching message, and forgetUnclaimed drops the rest
 * after a full walk.
 */
#include "engine/CountedBefore.h"

#include "engine/MailboxListing.h"

void CountedBefore::lookUp(const QSqlDatabase &db, const MailboxListing &listing)
{
    m_records.clear();
    if (CountedMessageStore::count(db) == 0)
        return;   // the usual case: every earlier log-out was confirmed
    QVector<qint64> gone;
    for (CountedMessageStore::Record &record : CountedMessageStore::all(db)) {
        if (listing.mayHold(record.identity))
            m_records.insert(record.identity.serverId, record);
        else
            gone << record.id;
    }
    CountedMessageStore::forget(db, gone);
}

qint64 CountedBefore::claim(const QSqlDatabase &db, const MessageIdentity &message, qint64 session)
{
    // The multi-hash can hold several records under one id, and iterating from find runs past that
    // id's group, so the key check stops the loop. Only a record that the message is sameAs gets
    // claimed.
    for (auto found = m_records.find(message.serverId); found != m_records.end() && found.key() == message.serverId;
         ++found) {
        if (!message.sameAs(found->identity))
            continue;
        const qint64 id = found->id;
        // The record is removed before returning, so a second message with the same identity gets
        // 0. The iterator is not used after the erase.
        m_records.erase(found);
        CountedMessageStore::claim(db, id, session);
        return id;
    }
    return 0;
}

bool CountedBefore::knowsId(const QString &serverId) const
{
    return m_records.contains(serverId);
}

void CountedBefore::forgetUnclaimed(const QSqlDatabase &db)
{
    if (m_records.isEmpty())
        return;
    QVector<qint64> ids;
    for (const CountedMessageStore::Record &record : std::as_const(m_records))
        ids << record.id;
    CountedMessageStore::forget(db, ids);
    m_records.clear();
}
