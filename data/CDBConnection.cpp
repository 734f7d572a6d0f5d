#include "data/CDBConnection.h"

#include "data/AccountDatabaseAccess.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/MessageSeam.h"
#include "data/ProgramFolder.h"
#include "data/Query.h"
#include "data/ServerDataSource.h"
#include "data/VandrelError.h"

#include <QAtomicInt>
#include <QFile>
#include <QSqlError>
#include <QUrl>

namespace {

const QString kSource = QStringLiteral("Microsoft OLE DB Provider for ODBC Drivers");

struct DataSourceEntry
{
    QString key;
    QString value;
};

// The key=value lines of a data-source file, without user and password: those are given when
// opening, never taken from the file.
QList<DataSourceEntry> readDataSourceFile(const QString &dsnPath)
{
    QFile file(dsnPath);
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(ErrorCodes::FileNotFound, QStringLiteral("Data source file not found: ") + dsnPath,
                        kSource);
    QList<DataSourceEntry> entries;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        if (line.isEmpty() || line.startsWith(QLatin1Char('[')) || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key.compare(QStringLiteral("UID"), Qt::CaseInsensitive) == 0
            || key.compare(QStringLiteral("PWD"), Qt::CaseInsensitive) == 0)
            continue;
        entries.append({key, line.mid(eq + 1).trimmed()});
    }
    return entries;
}

QString entryValue(const QList<DataSourceEntry> &entries, const QString &key)
{
    for (const DataSourceEntry &entry : entries) {
        if (entry.key.compare(key, Qt::CaseInsensitive) == 0)
            return entry.value;
    }
    return {};
}

// The options of the SQLite3 driver that the data-source files carry. Other lines (DefaultDir,
// DBQ) are kept in the files for their readers, but the driver does not know them.
const char *const kFileDriverKeys[] = {"NoCreat", "Timeout", "JournalMode", "SyncPragma",
                                       "StepAPI", "NoWCHAR", "FKSupport"};

// The SQLite3 driver has only the narrow entry point, so unixODBC turns the wide connection
// string into single bytes that cannot carry letters outside ASCII; and the driver reads a
// value up to the next ";", without braces. An SQLite "file:" URI with the path percent-encoded
// is plain ASCII without ";", "{" or "}", so every path reaches SQLite unchanged.
QString fileDatabaseConnectionString(const QString &driver, const QList<DataSourceEntry> &entries,
                                     const QString &dsnPath, int lockWaitMilliseconds)
{
    QString database = entryValue(entries, QStringLiteral("Database"));
    if (database.isEmpty())
        database = entryValue(entries, QStringLiteral("DBQ"));
    if (database.isEmpty())
        throw databaseError(QStringLiteral("Data source file names no database: ") + dsnPath, kSource);
    QStringList parts{QStringLiteral("DRIVER={") + driver + QLatin1Char('}'),
                      QStringLiteral("Database=file:")
                          + QString::fromLatin1(QUrl::toPercentEncoding(database, "/"))};
    for (const char *key : kFileDriverKeys) {
        QString value = entryValue(entries, QLatin1String(key));
        if (lockWaitMilliseconds > 0 && qstrcmp(key, "Timeout") == 0)
            value = QString::number(lockWaitMilliseconds);
        if (value.isEmpty())
            continue;
        if (value.contains(QLatin1Char(';')))
            throw databaseError(QStringLiteral("Data source file holds a value the driver cannot read: ")
                                    + QLatin1String(key) + QStringLiteral(" in ") + dsnPath,
                                kSource);
        parts << QLatin1String(key) + QLatin1Char('=') + value;
    }
    return parts.join(QLatin1Char(';'));
}

// Drivers that read connection strings as ODBC defines them take a value in braces, "}" doubled.
QString bracedWhereNeeded(const QString &value)
{
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{'))
        && !value.contains(QLatin1Char('}')))
        return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

// A server's keys as its driver reads them ("host,port" becomes SERVER and PORT); the file keeps
// what it was written with.
QString serverConnectionString(const QString &driver, const QList<DataSourceEntry> &entries)
{
    DataSourceKeys keys;
    for (const DataSourceEntry &entry : entries) {
        if (entry.key.compare(QStringLiteral("DRIVER"), Qt::CaseInsensitive) != 0)
            keys.push_back({entry.key, entry.value});
    }
    QStringList parts{QStringLiteral("DRIVER={") + driver + QLatin1Char('}')};
    for (const auto &[key, value] : driverConnectionKeys(keys))
        parts << key + QLatin1Char('=') + bracedWhereNeeded(value);
    return parts.join(QLatin1Char(';'));
}

// The driver's connection string for a data-source file: only the keys its driver reads, in
// the form that driver accepts.
QString connectionStringFromFile(const QString &dsnPath, int lockWaitMilliseconds)
{
    const QList<DataSourceEntry> entries = readDataSourceFile(dsnPath);
    const QString driver = entryValue(entries, QStringLiteral("DRIVER"));
    if (driver.isEmpty())
        throw databaseError(QStringLiteral("Data source file names no driver: ") + dsnPath, kSource);
    if (driver.compare(InstallSettings::fileDatabaseDriver(), Qt::CaseInsensitive) == 0)
        return fileDatabaseConnectionString(driver, entries, dsnPath, lockWaitMilliseconds);
    return serverConnectionString(driver, entries);
}

QString uniqueConnectionName()
{
    // The program and the engine library it loads each count with their own copy of this
    // code, but share one registry of connection names: a name in use is skipped.
    static QAtomicInt counter;
    QString name;
    do
        name = QStringLiteral("vandrel-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
    while (QSqlDatabase::contains(name));
    return name;
}

} // namespace

QSqlDatabase openFileDataSource(const QString &connectionString, const QString &user,
                                const QString &password, int lockWaitMilliseconds)
{
    const QString prefix = QStringLiteral("FILEDSN=");
    if (!connectionString.startsWith(prefix, Qt::CaseInsensitive))
        throw databaseError(QStringLiteral("Not a file data source: ") + connectionString, kSource);
    const QString odbc = connectionStringFromFile(connectionString.mid(prefix.size()).trimmed(), lockWaitMilliseconds);
    const QString name = uniqueConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        db.setDatabaseName(odbc);
        db.setUserName(user);
        db.setPassword(password);
        if (db.open())
            return db;
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        QString text = error.text().trimmed();
        if (text.isEmpty())
            text = QStringLiteral("The database could not be opened");
        throw databaseError(text, kSource);
    }
}

QSqlDatabase openAccountDatabase(qint16 seqNumber)
{
    return openFileDataSource(fileDsnConnectionString(programPath(GetProcessDSNForAccount(QString::number(seqNumber)))),
                              QStringLiteral("admin"), InstallSettings::databasePassword());
}

void closeDatabase(QSqlDatabase &db)
{
    if (!db.isValid())
        return;
    const QString name = db.connectionName();
    forgetConnectionState(name);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

CDBConnection::~CDBConnection()
{
    CloseConnection();
}

void CDBConnection::CloseConnection()
{
    closeDatabase(ConnBounce);
    m_open = false;
    strConnDSN.clear();
}

QSqlDatabase CDBConnection::openDatabase(const QString &dsnPath, const QString &user,
                                         const QString &password)
{
    return openFileDataSource(QStringLiteral("FILEDSN=") + dsnPath, user, password, m_lockWait);
}

void CDBConnection::OpenConnection(const QString &strDSN, const QString &strUser,
                                   const QString &strPass)
{
    if (m_open)
        return;
    const QString path = (programFolder() + QLatin1Char('/') + strDSN).trimmed();
    try {
        ConnBounce = openDatabase(path, strUser, strPass);
        m_open = true;
        strConnDSN = strDSN;
    } catch (...) {
        const VandrelError error = errorFromCurrentException();
        closeDatabase(ConnBounce);
        reportOpenFailure(QStringLiteral("Error in Open Connection"), error);
    }
}

QString dataSourceDatabase(const QString &dsnPath)
{
    const QList<DataSourceEntry> entries = readDataSourceFile(dsnPath);
    const QString database = entryValue(entries, QStringLiteral("Database"));
    return database.isEmpty() ? entryValue(entries, QStringLiteral("DBQ")) : database;
}

void reportOpenFailure(const QString &title, const VandrelError &error)
{
    if (!error.isError() || error.helpContext == ErrorCodes::HelpContextBase + ErrorCodes::InvalidUseOfNull)
        return;
    messageSeam().showMessage(MsgIcon::None, MsgButtons::Ok, title,
                              runtimeErrorNumberText(error) + QLatin1Char('\r') + errorDescription(error));
}

CDBConnection &SettingsConnection()
{
    static CDBConnection holder;
    return holder;
}

CDBConnection &DisplayConnection()
{
    static CDBConnection holder(AccountDatabaseAccess::StatementWaitMilliseconds);
    return holder;
}
