#include "engine/ArchivedBefore.h"

#include "data/ArchiveStore.h"

void ArchivedBefore::lookUp(const QSqlDatabase &db, const QStringList &listedIds)
{
    m_archiveEmpty = ArchiveStore::isEmpty(db);
    m_outcomes = m_archiveEmpty ? QHash<QString, QString>() : ArchiveStore::outcomesOf(db, listedIds);
}

QString ArchivedBefore::outcomeOf(const QSqlDatabase &db, const QString &serverId) const
{
    if (m_archiveEmpty)
        return QString();
    return ArchiveStore::outcomesOf(db, {serverId}).value(serverId);
}
