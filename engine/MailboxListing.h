#pragma once

#include "data/MessageIdentity.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVector>

class CPop3Component;

// What the server listed at the start of a session (LIST and UIDL), as a scan reads it.
class MailboxListing
{
public:
    explicit MailboxListing(const CPop3Component &pop3);

    QString serverId(qint32 n) const;   // "uidl:" and the id, or empty without one
    qint64 size(qint32 n) const;        // -1 when not listed
    QStringList serverIds() const;      // of every message listed with an id
    // False only when the listing shows the server no longer holds that message: its id, or
    // for a message without one its size, is not listed. A listing the server did not give
    // shows nothing.
    bool mayHold(const MessageIdentity &message) const;

private:
    void index() const;

    const CPop3Component &m_pop3;
    mutable bool m_indexed = false;
    mutable QHash<QString, QVector<qint64>> m_sizesById;
    mutable QSet<qint64> m_sizes;
};
