/*
 * Test helpers that open an account's database through its DSN<n>.dsn file, using the admin login
 * and the installation's database password, and fill it with addresses, log lines or an address
 * table of the earlier layout. They also list the files the account has on disk. Each helper that
 * takes a sequence number opens the database only for the length of the call, so its connection is
 * closed again before the test goes on. The overloads that take a QSqlDatabase work on a
 * connection the caller keeps open.
 */
#include "tests/admin/AccountFiles.h"

#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/ProgramFolder.h"
#include "data/Query.h"

#include <QFileInfo>

// The connection string comes from the data-source file in the program folder, for example
// DSN7.dsn for sequence number 7, not from the .mdb path.
OpenAccountDatabase::OpenAccountDatabase(int seqNumber)
    : db(openFileDataSource(
          fileDsnConnectionString(programPath(QStringLiteral("DSN%1.dsn").arg(seqNumber))),
          QStringLiteral("admin"), InstallSettings::databasePassword()))
{
}

OpenAccountDatabase::~OpenAccountDatabase()
{
    closeDatabase(db);
}

// Counts every row of tblAddresses, whatever account it belongs to, since the query has no where
// clause; value(0, 0) is the single Count(*) cell.
int OpenAccountDatabase::addressCount()
{
    return selectSnapshot(db, QStringLiteral("Select Count(*) from tblAddresses")).value(0, 0).toInt();
}

int OpenAccountDatabase::logLineCount()
{
    return selectSnapshot(db, QStringLiteral("Select Count(*) from tblLogFile")).value(0, 0).toInt();
}

void addAddresses(int seqNumber, const QString &accountName, const QVector<AddressRow> &rows)
{
    OpenAccountDatabase account(seqNumber);
    BouncedAddressStore::addAddresses(account.db, accountName, rows);
}

QVector<AddressRow> numberedAddresses(int count, qint16 rate)
{
    QVector<AddressRow> rows;
    rows.reserve(count);
    for (int i = 1; i <= count; ++i)
        rows.push_back({QStringLiteral("a%1@example.org").arg(i, 6, 10, QLatin1Char('0')), rate});
    return rows;
}

void addLogLines(int seqNumber, const QVector<LogLine> &lines)
{
    OpenAccountDatabase account(seqNumber);
    LogStore::appendLines(account.db, lines);
}

// Every step runs in one transaction. tblAddresses must already exist, because it is dropped
// without IF EXISTS; it is then recreated with only AccountName, Email, Domain and Rate and its
// three indexes.
void makeEarlierVersionAddresses(const QSqlDatabase &db, const QString &accountName, const QVector<AddressRow> &rows)
{
    inTransaction(db, [&] {
        for (const char *statement :
             {"DROP TABLE IF EXISTS tblCountedMessages", "DROP TABLE tblAddresses",
              "CREATE TABLE tblAddresses (AccountName VARCHAR(50) COLLATE NOCASE, Email VARCHAR(100) COLLATE NOCASE, "
              "Domain VARCHAR(100), Rate SMALLINT NOT NULL DEFAULT 1)",
              "CREATE UNIQUE INDEX idxAddressesAccountEmail ON tblAddresses (AccountName, Email)",
              "CREATE INDEX idxAddressesEmail ON tblAddresses (Email)",
              "CREATE INDEX idxAddressesRate ON tblAddresses (Rate)"})
            executeStatement(db, QLatin1String(statement));
        for (const AddressRow &row : rows)
            insertRow(db, QStringLiteral("tblAddresses"),
                      {{QStringLiteral("AccountName"), accountName},
                       {QStringLiteral("Email"), row.Email},
                       {QStringLiteral("Domain"), row.Email.section(QLatin1Char('@'), 1)},
                       {QStringLiteral("Rate"), int(row.Rate)}});
    });
}

void makeEarlierVersionAddresses(int seqNumber, const QString &accountName, const QVector<AddressRow> &rows)
{
    OpenAccountDatabase account(seqNumber);
    makeEarlierVersionAddresses(account.db, accountName, rows);
}

QStringList addressColumns(const QSqlDatabase &db)
{
    const Snapshot info = selectSnapshot(db, QStringLiteral("Select name from pragma_table_info('tblAddresses')"));
    QStringList names;
    for (int row = 0; row < info.rowCount(); ++row)
        names << info.value(row, 0).toString();
    return names;
}

// Only the two names Account<n>.mdb and DSN<n>.dsn are looked for, in that order, so side files
// such as a -wal file are never listed.
QStringList accountFiles(int seqNumber)
{
    QStringList found;
    for (const QString &name : {QStringLiteral("Account%1.mdb"), QStringLiteral("DSN%1.dsn")}) {
        const QString file = name.arg(seqNumber);
        if (QFileInfo::exists(programPath(file)))
            found << file;
    }
    return found;
}
