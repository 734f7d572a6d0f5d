#pragma once

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QString>

#include <functional>

// How the engine works on an account database (Account<n>.mdb). Failures throw
// VandrelException.
namespace AccountDatabaseAccess {

// Brings a database made by an earlier version up to the tables and columns of this one,
// keeping every row: the class columns of tblAddresses, the indexes of the address list's
// orders, tblCountedMessages, the archive's tables and the bounces the removal rule reads
// (tblBounces). Cheap when
// nothing is missing; safe to run on every open.
void upgrade(const QSqlDatabase &db);
// The same, for a screen that opens the database: a failure (another program writing) leaves
// it for the next open, and the screen reads what there is.
void upgradeIfPossible(const QSqlDatabase &db) noexcept;
// True once tblAddresses has the class columns. A screen may read a database of an earlier
// version whose upgrade could not run yet (another program writing).
bool hasClassColumns(const QSqlDatabase &db);

// How long one statement of the engine waits for a lock another program holds, so that no
// single statement keeps a run from seeing a stop (openFileDataSource's lock wait).
constexpr int StatementWaitMilliseconds = 250;

enum class WriteAccess {
    Held,     // a transaction is open and holds the write lock
    Busy,     // another program held the write lock until the deadline
    Stopped,  // `stopped` said so before the lock was free
};
// Opens a transaction that holds the database's write lock, so that none of its statements
// waits for another writer. While another program writes, tries again until `deadline`,
// letting events run and asking `stopped` in between (at least every StatementWaitMilliseconds).
WriteAccess beginWriteTransaction(QSqlDatabase &db, QDeadlineTimer deadline, const std::function<bool()> &stopped);

// What a write outside a scan is told while another program holds the database.
struct WriteWait
{
    std::function<bool()> stopped;   // asked between attempts; true ends the wait
    std::function<void()> waiting;   // called once, when the first attempt found the lock taken
};
// Runs `write` in one transaction that holds the write lock, taken as a scan takes it
// (beginWriteTransaction) within [Database] BusyWaitSeconds of vandrel.ini, and commits it. Busy
// or Stopped: `write` did not run and nothing was written. What `write` or the commit throws is
// rethrown after the rollback. The connection must let a statement wait briefly only
// (StatementWaitMilliseconds), or one attempt holds the program for the whole of its wait.
WriteAccess writeWhenFree(QSqlDatabase &db, const std::function<void()> &write, const WriteWait &wait = {});

// Why a write found the database held: "The database of <account> (<file>) is in use by another
// program", without an account name "The database of this account (<file>) ...", and for
// Stopped the cancelled wait. For a message that goes on to say what was left undone.
QString notWrittenReason(WriteAccess access, const QSqlDatabase &db, const QString &accountName = {});
// What a write says while it waits: the database is in use, and how long it waits at most.
QString waitingText(const QSqlDatabase &db, const QString &accountName = {});

// Has every commit on `db` synced to disk before it returns, whatever other connections read at
// the time. False when the database does not confirm it (or refuses).
bool syncEveryCommit(const QSqlDatabase &db);

// Sets `db` up for a scan's long transaction, which must begin after it: what SQLite holds to
// undo a savepoint stays in memory (a scan opens one a message; on a file its undo records
// cost two system calls a page), and the page cache holds 16 MB, so that most pages an
// archiving scan changes are written once, at its commit, not also each time the default 2 MB
// are full. Speed only: a refusal leaves SQLite's defaults.
void prepareForScan(const QSqlDatabase &db) noexcept;

// The database file `db` is open on, for messages.
QString fileName(const QSqlDatabase &db);

} // namespace AccountDatabaseAccess
