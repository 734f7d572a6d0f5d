#pragma once

#include "data/ArchiveStore.h"
#include "data/BouncedAddressStore.h"

#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <functional>

class IMessageRecogniser;

// One address the recount would change.
struct RecountDifference
{
    enum class Kind {
        Added,          // no row yet: the archive now names it
        Removed,        // every bounce it had came from the archive, and none is left
        ChangedClass,   // its latest bounce reads as another class
        ChangedCount,   // as many bounces more or fewer
        ChangedStatus,  // its latest bounce's status code reads otherwise
    };
    Kind kind = Kind::Added;
    QString address;
    QString oldClass;
    QString newClass;
    int oldCount = 0;
    int newCount = 0;
    QString oldStatus;
    QString newStatus;
};

// What reading an account's archive again would change; nothing is written until applied.
struct RecountPlan
{
    QString accountName;
    int messages = 0;        // archived messages looked at
    int damaged = 0;         // could not be read again: kept as the scan read them
    int truncated = 0;       // stored without their whole text: kept as the scan read them
    int readDifferently = 0; // messages whose outcome or addresses change
    QVector<RecountDifference> differences;   // in address order

    // What applying writes.
    struct Rewrite
    {
        qint64 messageId = 0;
        QString outcome;
        QVector<ArchivedAddress> addresses;
    };
    QVector<Rewrite> rewrites;
    QVector<RecountedRow> rows;   // added and changed rows, as they are to be stored
    QStringList removed;
    // The archive as it was read: applying refuses when a scan added to it since.
    qint64 lastMessageId = 0;

    int count(RecountDifference::Kind kind) const;
    // Nothing to write.
    bool isEmpty() const { return rewrites.isEmpty() && rows.isEmpty() && removed.isEmpty(); }
};

// Reads every archived message of one account again with the current recogniser and mode, and
// works out the addresses, counts and classes the archive implies against tblAddresses. Each
// address keeps the bounces the archive does not hold (older than the archive, or counted while
// it was off): only the archive's share of its count is replaced, so an address no archived
// message names stays as it is.
class ArchiveRecount
{
public:
    // Told after each message: done of total. Returning false stops the reading.
    using Progress = std::function<bool(int done, int total)>;

    ArchiveRecount(QSqlDatabase accountDb, QString accountName, QString ownAddress,
                   IMessageRecogniser &recogniser, bool precise);

    // Throws VandrelException when the database cannot be read. A stop leaves `stopped` set
    // and returns an empty plan.
    RecountPlan compute(const Progress &progress = {});
    bool stopped() const { return m_stopped; }

    // Writes every change of `plan` in one transaction, or nothing. Throws VandrelException
    // when a write fails, or when the archive grew since the plan was made.
    void apply(const RecountPlan &plan);

    // The kind's short name for lists: "added", "removed", "class", "count", "status".
    static QString kindName(RecountDifference::Kind kind);

private:
    struct Tally;
    void readAll(Tally &tally, RecountPlan &plan, const Progress &progress);
    void compare(const Tally &tally, RecountPlan &plan) const;

    QSqlDatabase m_db;
    QString m_accountName;
    QString m_ownAddress;
    IMessageRecogniser &m_recogniser;
    bool m_precise = true;
    bool m_stopped = false;
};
