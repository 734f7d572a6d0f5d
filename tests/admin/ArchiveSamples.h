#pragma once

#include "data/ArchiveStore.h"

#include <QString>
#include <QVector>

// Archived messages written for the tests and pictures of the evidence views.

// A delivery report received at `when` ("yyyy-MM-dd HH:mm") for `failed`, as a mail server
// writes one: a line naming each address in the human part and a Final-Recipient field each in
// the machine part; the message's own class and status are the first address's.
ArchiveEntry sampleBounce(const QString &when, const QVector<ArchivedAddress> &failed);
// A message nobody recognised, from `from` with `subject`, its body `body` (lines joined CR LF).
ArchiveEntry sampleUnrecognised(const QString &when, const QString &from, const QString &subject,
                                const QStringList &body);

// Stores `entries` in the archive of account <seqNumber>'s database; their ids, in order.
QVector<qint64> addArchived(int seqNumber, const QVector<ArchiveEntry> &entries);
