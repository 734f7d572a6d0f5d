#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// What tells one message on a POP3 server from another: the id the server gave it, and what the
// message is. A server may give a new message the id of an earlier one (an id made from the
// message number or its size), so the id alone never makes two messages the same.
struct MessageIdentity
{
    QString serverId;          // "uidl:..." from UIDL, or "sha256:..." of the message without one
    qint64 listedSize = -1;    // octets as LIST gave them; -1 unknown
    QByteArray digest;         // SHA-256 of the message as received; empty before it is read
    qint64 receivedBytes = -1; // of the message as received; -1 unknown

    // The same message as `stored` (a record of an earlier run): the same id, and everything
    // both know of the message agrees. Before the message is read, only the id and the listed
    // size are known; a record that does not know its size then never matches.
    bool sameAs(const MessageIdentity &stored) const;
    // Before the message is read: the same id and the same listed size, both known.
    bool sameListing(const MessageIdentity &stored) const;
};

// How a size and a digest are stored: Null when unknown, the digest as hex.
namespace StoredIdentity {
QVariant size(qint64 size);
QVariant digest(const QByteArray &digest);
// Read back from the columns of the id, the listed size and the digest.
MessageIdentity from(const QVariant &serverId, const QVariant &listedSize, const QVariant &digest);
}
