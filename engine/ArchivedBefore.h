#pragma once

#include "data/ArchiveStore.h"

#include <QMultiHash>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// What earlier scans of the account archived among the messages waiting on the server: a message
// read before (left there as no bounce, or not deleted after all) is neither archived nor counted
// again. Failures throw VandrelException.
class ArchivedBefore
{
public:
    using Archived = ArchiveStore::ArchivedIdentity;

    // Looks up, in a few statements, the messages the server listed with unique ids.
    void lookUp(const QSqlDatabase &db, const QStringList &listedIds);
    // Each archived message stands for one message of the server: once taken, it is not found
    // again in this scan, so that each of several copies of a message is one of its own.
    //
    // Before a listed message is read: left on the server as no bounce, archived under its id
    // with the same listed size.
    std::optional<Archived> takeLeftAsNoBounce(const MessageIdentity &message);
    // Once the message is read: the one archived before this scan that it is. A message that
    // was not `listed` with an id is looked for in a statement.
    std::optional<Archived> take(const QSqlDatabase &db, const MessageIdentity &message, bool listed);
    // Something was archived under this listed id, whatever message it was.
    bool knowsId(const QString &serverId) const { return m_listed.contains(serverId); }

private:
    template <typename Matches>
    std::optional<Archived> takeFirst(const QVector<Archived> &candidates, Matches &&matches);

    QMultiHash<QString, Archived> m_listed;   // the listed messages found, by server id
    qint64 m_lastBefore = 0;   // the newest row before this scan; 0: nothing archived
    QSet<qint64> m_taken;
};
