/*
 * Finds the installed ODBC drivers that talk to a database server, picks the driver the server
 * export opens with, and rewrites a data-source file's keys so that a "host,port" or "host:port"
 * SERVER reaches drivers as separate SERVER and PORT keys. installedServerDrivers walks the driver
 * manager's list and runs each entry through reachesFilesOnly, which reads the attribute texts
 * that driverAttributes splits out. driverConnectionKeys relies on splitServerAndPort for each
 * SERVER value.
 */
#include "data/ServerDataSource.h"

#include "data/InstallSettings.h"
#include "data/UserChoices.h"

#include <sql.h>
#include <sqlext.h>

namespace {

bool isKey(const QString &key, const char *name)
{
    // Key names match without regard to case, so "fileusage" and "FileUsage" count alike.
    return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Keys of a driver's entry as SQLDrivers gives them: "key=value" texts, each ended by a NUL.
QStringList driverAttributes(const SQLCHAR *attributes, SQLSMALLINT length)
{
    QStringList result;
    const char *text = reinterpret_cast<const char *>(attributes);
    // The loop stops at the first empty text, which ends the list, or at `length`, whichever comes
    // first; each step moves past one text and its NUL.
    for (SQLSMALLINT at = 0; at < length && text[at] != '\0';) {
        const QString entry = QString::fromLocal8Bit(text + at);
        result << entry;
        at += SQLSMALLINT(qstrlen(text + at) + 1);
    }
    return result;
}

bool reachesFilesOnly(const QString &name, const QStringList &attributes)
{
    // A name containing "sqlite", or equal to the installation's file database driver, is judged
    // by its name alone, before any attribute is read.
    if (name.contains(QLatin1String("sqlite"), Qt::CaseInsensitive)
        || name.compare(InstallSettings::fileDatabaseDriver(), Qt::CaseInsensitive) == 0)
        return true;
    for (const QString &attribute : attributes) {
        const qsizetype equals = attribute.indexOf(QLatin1Char('='));
        const QString key = attribute.left(equals).trimmed();
        const QString value = attribute.mid(equals + 1).trimmed();
        // FileUsage 1 and 2: the driver reads files (tables or whole databases), not a server.
        if (isKey(key, "FileUsage") && (value == QLatin1String("1") || value == QLatin1String("2")))
            return true;
        if (isKey(key, "Driver") && value.contains(QLatin1String("sqlite"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

QStringList installedServerDrivers()
{
    QStringList drivers;
    SQLHENV environment = SQL_NULL_HENV;
    // Without an environment handle there is nothing to ask, so the result is an empty list.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
        return drivers;
    // The environment declares ODBC 3 before SQLDrivers is called on it.
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[256];
    SQLCHAR attributes[4096];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // The first call asks for the head of the list and every later call for the next entry; the
    // loop ends when SQLDrivers stops succeeding, such as when no entry is left.
    while (SQL_SUCCEEDED(SQLDrivers(environment, direction, name, sizeof name, &nameLength, attributes,
                                    sizeof attributes, &attributesLength))) {
        direction = SQL_FETCH_NEXT;
        const QString driver = QString::fromLocal8Bit(reinterpret_cast<const char *>(name));
        // attributesLength can report more than the buffer took, so the scan is held inside the
        // buffer, one byte short of its end.
        const SQLSMALLINT filled = qMin<SQLSMALLINT>(attributesLength, SQLSMALLINT(sizeof attributes - 1));
        // A name listed twice is kept once, at its first place.
        if (!driver.isEmpty() && !drivers.contains(driver)
            && !reachesFilesOnly(driver, driverAttributes(attributes, filled)))
            drivers << driver;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return drivers;
}

QString startingServerExportDriver()
{
    const QString chosen = UserChoices::serverExportDriver();
    // An empty stored choice, as when the user never picked one, falls back to the installation's
    // setting.
    return chosen.isEmpty() ? InstallSettings::serverExportDriver() : chosen;
}

std::pair<QString, quint16> splitServerAndPort(const QString &server)
{
    const QString text = server.trimmed();
    // A comma wins over a colon: "db,1433" gives host "db" and port 1433.
    qsizetype separator = text.lastIndexOf(QLatin1Char(','));
    if (separator < 0) {
        separator = text.lastIndexOf(QLatin1Char(':'));
        // "[::1]:5432" has its port after the bracket; "::1" alone is an address, not a port.
        const bool bracketed = text.startsWith(QLatin1Char('[')) && separator > 0
            && text.at(separator - 1) == QLatin1Char(']');
        // A colon counts only when it is the text's only colon, or when it follows a closing
        // bracket: "db:5432" splits, but in "::1" the first colon is at 0 and the last at 1, so it
        // stays whole.
        if (separator >= 0 && !bracketed && text.indexOf(QLatin1Char(':')) != separator)
            separator = -1;
    }
    // A separator at 0, as in ":5432", leaves no host, so the text stays whole with port 0.
    if (separator <= 0)
        return {text, 0};
    bool ok = false;
    const uint port = text.mid(separator + 1).trimmed().toUInt(&ok);
    // A port that is not a number, is 0, or exceeds 65535 leaves the whole text as the host, so
    // "db,abc" stays "db,abc".
    if (!ok || port == 0 || port > 65535)
        return {text, 0};
    QString host = text.left(separator).trimmed();
    // "[::1]:5432" arrives here as "[::1]" and loses its brackets, giving "::1" and 5432.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return {host, quint16(port)};
}

DataSourceKeys driverConnectionKeys(const DataSourceKeys &fileKeys)
{
    bool hasPort = false;
    // A PORT key anywhere in the file, in any case, keeps every SERVER as written.
    for (const auto &[key, value] : fileKeys)
        hasPort = hasPort || isKey(key, "PORT");
    DataSourceKeys keys;
    for (const auto &[key, value] : fileKeys) {
        // Example: SERVER "db,1433" becomes SERVER "db" followed at once by PORT "1433"; the
        // SERVER key keeps the spelling the file gave it.
        if (isKey(key, "SERVER") && !hasPort) {
            const auto [host, port] = splitServerAndPort(value);
            keys.push_back({key, host});
            if (port != 0)
                keys.push_back({QStringLiteral("PORT"), QString::number(port)});
            continue;
        }
        keys.push_back({key, value});
    }
    return keys;
}
