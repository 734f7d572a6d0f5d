/*
 * Reads installation settings from vandrel.ini in the program folder through one cached QSettings
 * object. The path is worked out again on each access, so a change of program folder loads the
 * other file, and reload drops the cache. Each getter supplies its own default for a missing key;
 * the numeric ones also fall back when the text is not a number or is out of range.
 */
#include "data/InstallSettings.h"

#include "data/ProgramFolder.h"

#include <QSettings>
#include <memory>

namespace InstallSettings {
namespace {

std::unique_ptr<QSettings> g_settings;
QString g_loadedFrom;

QSettings &settings()
{
    const QString path = programPath(QStringLiteral("vandrel.ini"));
    // The cache is built again when it is empty or when programPath now gives another path than
    // the one it was loaded from.
    if (!g_settings || g_loadedFrom != path) {
        g_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
        g_loadedFrom = path;
    }
    return *g_settings;
}

} // namespace

QString value(const QString &key, const QString &defaultValue)
{
    return settings().value(key, defaultValue).toString();
}

QString databasePassword()
{
    return value(QStringLiteral("Database/Password"), QStringLiteral("vandrel"));
}

QString reachabilityUrl()
{
    return value(QStringLiteral("Network/ReachabilityUrl"), QStringLiteral("http://www.example.com/"));
}

QString fileDatabaseDriver()
{
    return value(QStringLiteral("Database/FileDriver"), QStringLiteral("SQLite3"));
}

QString serverExportDriver()
{
    return value(QStringLiteral("Database/ServerExportDriver"), QStringLiteral("FreeTDS"));
}

QString pop3CaFile()
{
    return value(QStringLiteral("Pop3/CaFile"));
}

int pop3ImplicitTlsPort()
{
    // A value that is not a number gives 0 here, not 995.
    return value(QStringLiteral("Pop3/ImplicitTlsPort"), QStringLiteral("995")).toInt();
}

qint64 pop3MessageSizeLimit()
{
    constexpr qint64 Default = 64 * 1024 * 1024;
    bool ok = false;
    const qint64 limit = value(QStringLiteral("Pop3/MessageSizeLimit")).toLongLong(&ok);
    // A value of "0", a negative number or text such as "abc" all give the 64 MiB default.
    return ok && limit > 0 ? limit : Default;
}

int accountDatabaseWaitSeconds()
{
    constexpr int Default = 30;
    bool ok = false;
    const int seconds = value(QStringLiteral("Database/BusyWaitSeconds")).toInt(&ok);
    // Zero is kept (no waiting), while a negative or unreadable value gives 30.
    return ok && seconds >= 0 ? seconds : Default;
}

bool preciseRecognition()
{
    // Any value other than "rules", in any case and including an empty one, keeps precise mode.
    return value(QStringLiteral("Recognition/Mode"), QStringLiteral("precise"))
               .compare(QLatin1String("rules"), Qt::CaseInsensitive)
        != 0;
}

bool archiveEnabled()
{
    // Only "false", in any case, turns archiving off; "0" or "no" leave it on.
    return value(QStringLiteral("Archive/Enabled"), QStringLiteral("true"))
               .compare(QLatin1String("false"), Qt::CaseInsensitive)
        != 0;
}

qint64 archiveMessageCap()
{
    constexpr qint64 Default = 1024 * 1024;
    bool ok = false;
    const qint64 cap = value(QStringLiteral("Archive/MaxMessageBytes")).toLongLong(&ok);
    return ok && cap > 0 ? cap : Default;
}

void reload()
{
    // Dropping the object and its path makes the next settings() call read the file anew.
    g_settings.reset();
    g_loadedFrom.clear();
}

} // namespace InstallSettings
