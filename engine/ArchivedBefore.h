#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// What earlier scans of the account archived among the messages waiting on the server: a message
// read before (left there as no bounce, or not deleted after all) is neither archived nor counted
// again. Failures throw VandrelException.
class ArchivedBefore
{
public:
    // Looks up, in a few statements, the messages the server listed with unique ids.
    void lookUp(const QSqlDatabase &db, const QStringList &listedIds);
    // The outcome a message given to lookUp was archived with; empty when it was not.
    QString listedOutcome(const QString &listedId) const { return m_outcomes.value(listedId); }
    // The same for any other id (a digest of a message the server gave no id), in a statement.
    QString outcomeOf(const QSqlDatabase &db, const QString &serverId) const;

private:
    QHash<QString, QString> m_outcomes;   // of the listed messages found
    bool m_archiveEmpty = true;           // nothing to find: no statement a message
};
