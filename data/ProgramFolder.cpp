#include "data/ProgramFolder.h"

#include "data/DataSources.h"
#include "data/OwnerOnlyFiles.h"
#include "data/ProcessContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// This copy's program folder, once known.
QString &storedFolder()
{
    static QString folder;
    return folder;
}

// What a per-user copy needs from the shipped folder.
const char *const kShippedFiles[] = {"SettingsDB.mdb", "BounceDB.mdb", "Email.mdb", "vandrel.ini",
                                    "oauth-providers.json"};

// The user's copies are the user's alone, and writable even where the shipped files are not.
void copyTree(const QString &from, const QString &to)
{
    makeFolderForOwner(to);
    const QDir source(from);
    for (const QFileInfo &entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir())
            copyTree(entry.filePath(), target);
        else if (!QFileInfo::exists(target))
            copyFileForOwner(entry.filePath(), target);
    }
}

} // namespace

QString programFolder()
{
    if (const auto programs = followedProcessContext().programFolder)
        return programs();
    QString &folder = storedFolder();
    if (folder.isEmpty()) {
        folder = QCoreApplication::applicationDirPath();
        const QString shipped = shippedFolder();
        // An installed program never writes beside itself, not even when run by root.
        if (shipped != folder || !QFileInfo(folder).isWritable()) {
            // Named by hand: the application name differs between Vandrel and vandrel-check.
            const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                + QStringLiteral("/Vandrel/Vandrel");
            seedUserFolder(shipped, userFolder);
            folder = userFolder;
        }
    }
    return folder;
}

QString shippedFolder()
{
    const QString own = QCoreApplication::applicationDirPath();
    if (QFileInfo::exists(own + QStringLiteral("/SettingsDB.mdb")))
        return own;
    return QDir::cleanPath(own + QStringLiteral("/" VANDREL_INSTALLED_DATA_DIR));
}

void setProgramFolder(const QString &folder)
{
    storedFolder() = QDir::cleanPath(folder);
}

QString programPath(const QString &name)
{
    return programFolder() + QLatin1Char('/') + name;
}

void seedUserFolder(const QString &executableFolder, const QString &userFolder)
{
    makeFolderForOwner(userFolder);
    for (const char *name : kShippedFiles) {
        const QString target = userFolder + QLatin1Char('/') + QLatin1String(name);
        if (!QFileInfo::exists(target))
            copyFileForOwner(executableFolder + QLatin1Char('/') + QLatin1String(name), target);
    }
    copyTree(executableFolder + QStringLiteral("/HelpFiles"), userFolder + QStringLiteral("/HelpFiles"));
}

QString programFolderRefusal(const QString &folder)
{
    // Every data-source file names the folder on a line of its own.
    if (folder.contains(QLatin1Char('\r')) || folder.contains(QLatin1Char('\n')))
        return QStringLiteral("Vandrel cannot use the program folder, because its path holds a line break:")
            + QLatin1Char('\r') + folder;
    return {};
}

QString PrepareProgramFolder()
{
    // Data-source files name the folder on a line of their own.
    const QString refusal = programFolderRefusal(programFolder());
    if (!refusal.isEmpty())
        return refusal;
    // The settings database holds every account; files made before are the user's alone too.
    restrictDatabaseToOwner(programPath(QStringLiteral("SettingsDB.mdb")));
    restrictToOwner(programPath(QStringLiteral("vandrel.ini")));
    restrictToOwner(programPath(QStringLiteral("oauth-providers.json")));
    return {};
}
