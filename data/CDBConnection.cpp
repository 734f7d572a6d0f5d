#include "CDBConnection.h"

#include "MessageSeam.h"
#include "ProgramFolder.h"
#include "Query.h"
#include "VandrelError.h"

#include <QAtomicInt>
#include <QFile>
#include <QSqlError>

namespace {

const QString kSource = QStringLiteral("Microsoft OLE DB Provider for ODBC Drivers");

QString odbcValue(const QString &value)
{
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{'))
        && !value.contains(QLatin1Char('}')))
        return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

// DRIVER=...;key=value;... from the [ODBC] section of a data-source file.
QString connectionStringFromFile(const QString &dsnPath)
{
    QFile file(dsnPath);
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(ErrorCodes::FileNotFound, QStringLiteral("Data source file not found: ") + dsnPath,
                        kSource);
    QString driver;
    QStringList options;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        if (line.isEmpty() || line.startsWith(QLatin1Char('[')) || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // User and password are given when opening, never taken from the file.
        if (key.compare(QStringLiteral("UID"), Qt::CaseInsensitive) == 0
            || key.compare(QStringLiteral("PWD"), Qt::CaseInsensitive) == 0)
            continue;
        if (key.compare(QStringLiteral("DRIVER"), Qt::CaseInsensitive) == 0)
            driver = value;
        else
            options << key + QLatin1Char('=') + odbcValue(value);
    }
    if (driver.isEmpty())
        throw databaseError(QStringLiteral("Data source file names no driver: ") + dsnPath, kSource);
    options.prepend(QStringLiteral("DRIVER={") + driver + QLatin1Char('}'));
    return options.join(QLatin1Char(';'));
}

QString uniqueConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("vandrel-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

} // namespace

QSqlDatabase openFileDataSource(const QString &connectionString, const QString &user,
                                const QString &password)
{
    const QString prefix = QStringLiteral("FILEDSN=");
    if (!connectionString.startsWith(prefix, Qt::CaseInsensitive))
        throw databaseError(QStringLiteral("Not a file data source: ") + connectionString, kSource);
    const QString odbc = connectionStringFromFile(connectionString.mid(prefix.size()).trimmed());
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
    return openFileDataSource(QStringLiteral("FILEDSN=") + dsnPath, user, password);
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

void reportOpenFailure(const QString &title, const VandrelError &error)
{
    if (!error.isError() || error.helpContext == ErrorCodes::HelpContextBase + ErrorCodes::InvalidUseOfNull)
        return;
    messageSeam().showMessage(MsgIcon::None, MsgButtons::Ok, title,
                              runtimeErrorNumberText(error) + QLatin1Char('\r') + error.description);
}

CDBConnection &SettingsConnection()
{
    static CDBConnection holder;
    return holder;
}

CDBConnection &DisplayConnection()
{
    static CDBConnection holder;
    return holder;
}
