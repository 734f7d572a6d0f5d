#include "engine/ArchivedBefore.h"

void ArchivedBefore::lookUp(const QSqlDatabase &db, const QStringList &listedIds)
{
    m_listed.clear();
    m_taken.clear();
    m_lastBefore = ArchiveStore::lastMessageId(db);
    if (m_lastBefore == 0)
        return;
    for (const Archived &archived : ArchiveStore::identitiesOf(db, listedIds))
        m_listed.insert(archived.identity.serverId, archived);
}

template <typename Same>
std::optional<ArchivedBefore::Archived> ArchivedBefore::takeFirst(const QVector<Archived> &candidates, Same &&same)
{
    for (const Archived &archived : candidates) {
        if (archived.messageId > m_lastBefore || m_taken.contains(archived.messageId) || !same(archived.identity))
            continue;
        m_taken.insert(archived.messageId);
        return archived;
    }
    return std::nullopt;
}

std::optional<ArchivedBefore::Archived> ArchivedBefore::takeSameListing(const MessageIdentity &message)
{
    return takeFirst(m_listed.values(message.serverId),
                     [&message](const MessageIdentity &stored) { return message.sameListing(stored); });
}

std::optional<ArchivedBefore::Archived> ArchivedBefore::take(const QSqlDatabase &db, const MessageIdentity &message,
                                                             bool listed)
{
    if (m_lastBefore == 0)
        return std::nullopt;
    const QVector<Archived> candidates =
        listed ? QVector<Archived>(m_listed.values(message.serverId)) : ArchiveStore::identitiesOf(db, {message.serverId});
    return takeFirst(candidates, [&message](const MessageIdentity &stored) { return message.sameAs(stored); });
}
