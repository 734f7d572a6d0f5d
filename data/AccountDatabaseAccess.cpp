#include "data/AccountDatabaseAccess.h"

#include "data/ArchiveStore.h"
#include "data/CountedMessageStore.h"
#include "data/InstallSettings.h"
#include "data/Query.h"
#include "data/RemovalStore.h"
#include "data/VandrelError.h"
#include "data/YieldEvents.h"

#include <QtGlobal>

namespace AccountDatabaseAccess {

namespace {

// Columns of tblAddresses that earlier versions did not have, with their definitions.
const std::pair<const char *, const char *> kAddressColumns[] = {
    {"BounceClass", "VARCHAR(10)"},
    {"LastStatus", "VARCHAR(10)"},
    {"LastDiagnostic", "VARCHAR(200)"},
    {"FirstBounced", "VARCHAR(19)"},
    {"LastBounced", "VARCHAR(19)"},
    {"HardCount", "INTEGER NOT NULL DEFAULT 0"},
    {"SoftCount", "INTEGER NOT NULL DEFAULT 0"},
    {"PolicyCount", "INTEGER NOT NULL DEFAULT 0"},
    {"ComplaintCount", "INTEGER NOT NULL DEFAULT 0"},
    {"UnknownCount", "INTEGER NOT NULL DEFAULT 0"},
};

// Indexes that give the address list its orders (each column, ties by Email, both directions)
// without sorting, with their definitions.
const std::pair<const char *, const char *> kAddressIndexes[] = {
    {"idxAddressesAccountRate", "(AccountName, Rate, Email)"},
    {"idxAddressesAccountClass", "(AccountName, BounceClass, Email)"},
    {"idxAddressesAccountStatus", "(AccountName, LastStatus, Email)"},
};

QStringList indexesOf(const QSqlDatabase &db, const QString &table)
{
    QStringList names;
    const Snapshot list = selectSnapshot(
        db, QStringLiteral("Select name from sqlite_master where type = 'index' and tbl_name = ?"), {table});
    for (int row = 0; row < list.rowCount(); ++row)
        names << list.value(row, 0).toString();
    return names;
}

QStringList columnsOf(const QSqlDatabase &db, const QString &table)
{
    QStringList names;
    const Snapshot info = selectSnapshot(db, QStringLiteral("PRAGMA table_info(%1)").arg(table));
    for (int row = 0; row < info.rowCount(); ++row)
        names << info.value(row, QStringLiteral("name")).toString();
    return names;
}

} // namespace

void upgrade(const QSqlDatabase &db)
{
    const QStringList present = columnsOf(db, QStringLiteral("tblAddresses"));
    if (present.isEmpty())
        return;   // not an account database
    QStringList missing;
    for (const auto &[name, definition] : kAddressColumns)
        if (!present.contains(QLatin1String(name), Qt::CaseInsensitive))
            missing << QStringLiteral("ALTER TABLE tblAddresses ADD COLUMN %1 %2")
                           .arg(QLatin1String(name), QLatin1String(definition));
    const QStringList indexes = indexesOf(db, QStringLiteral("tblAddresses"));
    for (const auto &[name, columns] : kAddressIndexes)
        if (!indexes.contains(QLatin1String(name), Qt::CaseInsensitive))
            missing << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON tblAddresses %2")
                           .arg(QLatin1String(name), QLatin1String(columns));
    missing << CountedMessageStore::upgradeStatements(columnsOf(db, QStringLiteral("tblCountedMessages")));
    missing << ArchiveStore::columnStatements(columnsOf(db, QStringLiteral("tblArchive")));
    // The archive's tables, or the indexes they got later.
    const QStringList archiveIndexes = indexesOf(db, QStringLiteral("tblArchive"));
    const bool archiveMissing = !archiveIndexes.contains(QLatin1String("idxArchiveServerId"), Qt::CaseInsensitive)
        || !archiveIndexes.contains(QLatin1String("idxArchiveReceivedSize"), Qt::CaseInsensitive);
    const bool bouncesMissing = columnsOf(db, QStringLiteral("tblBounces")).isEmpty();
    if (missing.isEmpty() && !archiveMissing && !bouncesMissing)
        return;
    inTransaction(db, [&] {
        for (const QString &statement : missing)
            executeStatement(db, statement);
        for (const QString &statement : ArchiveStore::schemaStatements())
            executeStatement(db, statement);
        // After the archive's tables: the bounces it holds start the history.
        if (bouncesMissing)
            for (const QString &statement : RemovalStore::upgradeStatements())
                executeStatement(db, statement);
    });
}

void upgradeIfPossible(const QSqlDatabase &db) noexcept
{
    try {
        upgrade(db);
    } catch (...) {
    }
}

bool hasClassColumns(const QSqlDatabase &db)
{
    return columnsOf(db, QStringLiteral("tblAddresses")).contains(QLatin1String("BounceClass"), Qt::CaseInsensitive);
}

namespace {

// True for the error of a statement that gave up waiting for another program's lock.
bool isBusyError(const QString &description)
{
    return description.contains(QLatin1String("locked"), Qt::CaseInsensitive)
        || description.contains(QLatin1String("busy"), Qt::CaseInsensitive);
}

// While it lives, the driver's warning that an attempt found the database locked is dropped: a
// wait expects it at every attempt, and a console run (cron mails what it prints) says once,
// in its own words, what the wait came to. Every other message goes on as before.
class QuietLockWarnings
{
public:
    QuietLockWarnings() { s_previous = qInstallMessageHandler(&QuietLockWarnings::handle); }
    ~QuietLockWarnings() { qInstallMessageHandler(s_previous); }
    QuietLockWarnings(const QuietLockWarnings &) = delete;
    QuietLockWarnings &operator=(const QuietLockWarnings &) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg && isBusyError(message))
            return;
        s_previous(type, context, message);
    }
    // A message handler has no context of its own: the one it hands on to.
    static inline QtMessageHandler s_previous = nullptr;
};

// A write that changes nothing but takes the write lock, as every write does when it starts.
void takeWriteLock(const QSqlDatabase &db)
{
    const QuietLockWarnings quiet;
    executeStatement(db, QStringLiteral("Update tblLogFile Set SeqNumber = SeqNumber where 0 = 1"));
}

} // namespace

WriteAccess beginWriteTransaction(QSqlDatabase &db, QDeadlineTimer deadline, const std::function<bool()> &stopped)
{
    for (;;) {
        if (stopped && stopped())
            return WriteAccess::Stopped;
        beginTransaction(db);
        try {
            takeWriteLock(db);
            return WriteAccess::Held;
        } catch (const VandrelException &e) {
            rollbackTransaction(db);
            if (!isBusyError(e.error().description))
                throw;
        }
        if (deadline.hasExpired())
            return WriteAccess::Busy;
        // The failed attempt waited as long as the connection lets a statement wait; the
        // program's events get their turn before the next one.
        yieldEvents();
    }
}

WriteAccess writeWhenFree(QSqlDatabase &db, const std::function<void()> &write, const WriteWait &wait)
{
    bool attempted = false;
    bool told = false;
    const auto stoppedOrWaiting = [&] {
        // Asked before each attempt: from the second on, the lock was taken at the last one.
        if (attempted && !told) {
            told = true;
            if (wait.waiting)
                wait.waiting();
        }
        attempted = true;
        return wait.stopped && wait.stopped();
    };
    const WriteAccess access = beginWriteTransaction(
        db, QDeadlineTimer(qint64(InstallSettings::accountDatabaseWaitSeconds()) * 1000), stoppedOrWaiting);
    if (access != WriteAccess::Held)
        return access;
    try {
        write();
    } catch (...) {
        rollbackTransaction(db);
        throw;
    }
    commitTransaction(db);
    return WriteAccess::Held;
}

QString notWrittenReason(WriteAccess access, const QSqlDatabase &db, const QString &accountName)
{
    const QString account = accountName.isEmpty() ? QStringLiteral("this account") : accountName;
    QString reason = QStringLiteral("The database of ") + account + QStringLiteral(" (") + fileName(db)
        + QStringLiteral(") is in use by another program");
    if (access == WriteAccess::Stopped)
        reason += QStringLiteral(", and the wait for it was cancelled");
    return reason;
}

QString waitingText(const QSqlDatabase &db, const QString &accountName)
{
    return notWrittenReason(WriteAccess::Busy, db, accountName)
        + QStringLiteral(". Waiting up to %1 seconds for it to be free...")
              .arg(InstallSettings::accountDatabaseWaitSeconds());
}

void prepareForScan(const QSqlDatabase &db) noexcept
{
    try {
        executeStatement(db, QStringLiteral("PRAGMA temp_store=MEMORY"));
        executeStatement(db, QStringLiteral("PRAGMA cache_size=-16384"));
    } catch (const VandrelException &) {
    }
}

QString fileName(const QSqlDatabase &db)
{
    const Snapshot list = selectSnapshot(db, QStringLiteral("PRAGMA database_list"));
    for (int row = 0; row < list.rowCount(); ++row)
        if (list.value(row, 1).toString() == QLatin1String("main"))
            return list.value(row, 2).toString();
    return db.databaseName();
}

bool syncEveryCommit(const QSqlDatabase &db)
{
    constexpr int Full = 2;   // the level at which SQLite syncs at every commit
    try {
        executeStatement(db, QStringLiteral("PRAGMA synchronous=FULL"));
        return toInt32(selectSnapshot(db, QStringLiteral("PRAGMA synchronous")).value(0, 0)) >= Full;
    } catch (const VandrelException &) {
        return false;
    }
}

} // namespace AccountDatabaseAccess
