/*
 * Matches the messages the server lists against rows that earlier scans archived, so each archived
 * row stands for at most one server message per scan. lookUp must run first: it records the newest
 * archived row id as a cut-off and caches the rows of the listed ids by server id.
 * takeLeftAsNoBounce and take then hand out only rows at or below that cut-off, and each row taken
 * is marked.
 */
#include "engine/ArchivedBefore.h"

void ArchivedBefore::lookUp(const QSqlDatabase &db, const QStringList &listedIds)
{
    m_listed.clear();
    m_taken.clear();
    m_lastBefore = ArchiveStore::lastMessageId(db);
    // With nothing archived before, no rows are cached, and take returns nothing at once.
    if (m_lastBefore == 0)
        return;
    for (const Archived &archived : ArchiveStore::identitiesOf(db, listedIds))
        m_listed.insert(archived.identity.serverId, archived);
}

template <typename Matches>
std::optional<ArchivedBefore::Archived> ArchivedBefore::takeFirst(const QVector<Archived> &candidates, Matches &&matches)
{
    for (const Archived &archived : candidates) {
        // Rows newer than the cut-off were written during this scan and are skipped, as are rows
        // already handed out.
        if (archived.messageId > m_lastBefore || m_taken.contains(archived.messageId) || !matches(archived))
            continue;
        m_taken.insert(archived.messageId);
        return archived;
    }
    return std::nullopt;
}

// A bounce found here stays for the reading, which settles it by what it is.
std::optional<ArchivedBefore::Archived> ArchivedBefore::takeLeftAsNoBounce(const MessageIdentity &message)
{
    return takeFirst(m_listed.values(message.serverId), [&message](const Archived &archived) {
        return ArchiveOutcome::isNoBounce(archived.outcome) && message.sameListing(archived.identity);
    });
}

std::optional<ArchivedBefore::Archived> ArchivedBefore::take(const QSqlDatabase &db, const MessageIdentity &message,
                                                             bool listed)
{
    if (m_lastBefore == 0)
        return std::nullopt;
    const QVector<Archived> candidates =
        listed ? QVector<Archived>(m_listed.values(message.serverId)) : ArchiveStore::identitiesOf(db, {message.serverId});
    return takeFirst(candidates, [&message](const Archived &archived) { return message.sameAs(archived.identity); });
}
