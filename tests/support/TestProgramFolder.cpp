/*
 * Builds a temporary program folder from the build's shipped one. The constructor copies the
 * databases, ini, provider list and help pages, makes the copies writable, and points the program
 * folder, install settings and password key file at it; the destructor reloads install settings
 * and drops the key file.
 */
#include "tests/support/TestProgramFolder.h"

#include "data/InstallSettings.h"
#include "data/PasswordProtection.h"
#include "data/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#ifndef VANDREL_PROGRAM_DIR
#error "VANDREL_PROGRAM_DIR must name the build's program folder"
#endif

QString TestProgramFolder::shippedFolder()
{
    return QStringLiteral(VANDREL_PROGRAM_DIR);
}

QStringList TestProgramFolder::unusualNames()
{
    // Name parts with letters outside ASCII, a space, and characters that connection strings or
    // URLs treat specially.
    return {QStringLiteral("j\u00fcrgen"), QStringLiteral("Caf\u00e9"), QStringLiteral("my bounces"),
            QStringLiteral("a=b"),          QStringLiteral("a;b"),        QStringLiteral("{x}"),
            QStringLiteral("100%25")};
}

TestProgramFolder::TestProgramFolder(const QString &namePart)
    : m_dir(QDir::tempPath() + QLatin1Char('/')
            + (namePart.isEmpty() ? QCoreApplication::applicationName() : namePart) + QStringLiteral("-XXXXXX"))
{
    for (const char *name : {"SettingsDB.mdb", "BounceDB.mdb", "Email.mdb", "vandrel.ini", "oauth-providers.json"})
        QFile::copy(shippedFolder() + QLatin1Char('/') + QLatin1String(name), file(QLatin1String(name)));
    // Copies keep the source's permissions, so each copy is set readable and writable by its
    // owner.
    for (const char *name : {"SettingsDB.mdb", "BounceDB.mdb", "Email.mdb", "vandrel.ini", "oauth-providers.json"})
        QFile::setPermissions(file(QLatin1String(name)), QFile::ReadOwner | QFile::WriteOwner);
    // The help pages ship beside the databases.
    const QDir help(shippedFolder() + QStringLiteral("/HelpFiles"));
    QDir().mkpath(file(QStringLiteral("HelpFiles")));
    for (const QString &name : help.entryList(QDir::Files))
        QFile::copy(help.filePath(name), file(QStringLiteral("HelpFiles/") + name));
    setProgramFolder(path());
    InstallSettings::reload();
    PasswordProtection::useKeyFile(file(QStringLiteral("test-password.key")));
}

TestProgramFolder::~TestProgramFolder()
{
    InstallSettings::reload();
    PasswordProtection::useKeyFile(QString());
}

void TestProgramFolder::setInstallSetting(const QString &key, const QString &value)
{
    {
        QSettings ini(file(QStringLiteral("vandrel.ini")), QSettings::IniFormat);
        ini.setValue(key, value);
    }
    InstallSettings::reload();
}
