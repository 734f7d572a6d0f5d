/*
 * Compares a message seen on the server with a stored record of it, and converts sizes and digests
 * to and from column values, where Null means unknown and the digest is hex text.
 */
#include "data/MessageIdentity.h"

namespace {

// Two sizes agree when either is unknown (negative) or both are equal.
bool agrees(qint64 a, qint64 b)
{
    return a < 0 || b < 0 || a == b;
}

} // namespace

bool MessageIdentity::sameAs(const MessageIdentity &stored) const
{
    // A stored record without a digest matches any digest: an id "uidl:7" listed at 900 octets
    // matches a stored "uidl:7" of unknown size.
    if (digest.isEmpty())
        return sameListing(stored);
    return serverId == stored.serverId && agrees(listedSize, stored.listedSize)
        && (stored.digest.isEmpty() || digest == stored.digest) && agrees(receivedBytes, stored.receivedBytes);
}

bool MessageIdentity::sameListing(const MessageIdentity &stored) const
{
    return serverId == stored.serverId && listedSize >= 0 && listedSize == stored.listedSize;
}

namespace StoredIdentity {

QVariant size(qint64 size)
{
    return size >= 0 ? QVariant(size) : QVariant();
}

QVariant digest(const QByteArray &digest)
{
    return digest.isEmpty() ? QVariant() : QVariant(QString::fromLatin1(digest.toHex()));
}

MessageIdentity from(const QVariant &serverId, const QVariant &listedSize, const QVariant &digest)
{
    MessageIdentity identity;
    identity.serverId = serverId.toString();
    // receivedBytes is not read back, so a restored identity leaves it at -1.
    identity.listedSize = listedSize.isNull() ? -1 : listedSize.toLongLong();
    // A Null digest reads as an empty string and decodes to an empty digest.
    identity.digest = QByteArray::fromHex(digest.toString().toLatin1());
    return identity;
}

} // namespace StoredIdentity
