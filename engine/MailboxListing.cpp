/*
 * Reads the session's LIST and UIDL answers through the POP3 component and gives server ids as
 * "uidl:" plus the unique id. mayHold builds its size index lazily, only once, in mutable members,
 * so later changes to the component's listing are not seen.
 */
#include "engine/MailboxListing.h"

#include "engine/pop3/Pop3Component.h"

namespace {

const QString kUidlPrefix = QStringLiteral("uidl:");

} // namespace

MailboxListing::MailboxListing(const CPop3Component &pop3) : m_pop3(pop3) {}

QString MailboxListing::serverId(qint32 n) const
{
    const QString unique = m_pop3.UniqueId(n);
    return unique.isEmpty() ? QString() : kUidlPrefix + unique;
}

qint64 MailboxListing::size(qint32 n) const
{
    return m_pop3.ListedOctets(n);
}

QStringList MailboxListing::serverIds() const
{
    QStringList ids;
    for (const qint32 n : m_pop3.ListedNumbers()) {
        QString id = serverId(n);
        if (!id.isEmpty())
            ids << std::move(id);
    }
    return ids;
}

void MailboxListing::index() const
{
    if (m_indexed)
        return;
    m_indexed = true;
    // Every listed number adds its size to m_sizes. An id listed twice keeps each of its sizes in
    // its vector.
    for (const qint32 n : m_pop3.ListedNumbers()) {
        const qint64 listed = size(n);
        m_sizes.insert(listed);
        const QString id = serverId(n);
        if (!id.isEmpty())
            m_sizesById[id] << listed;
    }
}

bool MailboxListing::mayHold(const MessageIdentity &message) const
{
    const bool sizesKnown = m_pop3.SizesListed() && message.listedSize >= 0;
    // A UIDL id is matched by id, and also by size when both sizes are known. An id without the
    // prefix can only be matched by size. Example: a record sized 2048 may be held when the listed
    // sizes are {1000, 2048}, and is gone when they are {1000}.
    if (message.serverId.startsWith(kUidlPrefix)) {
        if (!m_pop3.UniqueIdsListed())
            return true;
        index();
        const auto found = m_sizesById.constFind(message.serverId);
        return found != m_sizesById.cend() && (!sizesKnown || found->contains(message.listedSize));
    }
    if (!sizesKnown)
        return true;
    index();
    return m_sizes.contains(message.listedSize);
}
