#include "AccountFiles.h"

#include "CDBConnection.h"
#include "DataSources.h"
#include "InstallSettings.h"
#include "ProgramFolder.h"
#include "Query.h"

#include <QFileInfo>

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
