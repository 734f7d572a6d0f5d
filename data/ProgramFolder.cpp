#include "ProgramFolder.h"

#include "ProcessShared.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const char kFolderProperty[] = "vandrelProgramFolder";

// What a per-user copy needs from the shipped folder.
const char *const kShippedFiles[] = {"SettingsDB.mdb", "BounceDB.mdb", "Email.mdb", "vandrel.ini"};

// Files of a system-wide install are read-only; the user's copies must not be.
void copyWritable(const QString &from, const QString &to)
{
    if (QFile::copy(from, to))
        QFile::setPermissions(to, QFile::permissions(to) | QFile::ReadOwner | QFile::WriteOwner);
}

void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo &entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir())
            copyTree(entry.filePath(), target);
        else if (!QFileInfo::exists(target))
            copyWritable(entry.filePath(), target);
    }
}

QString resolveFolder()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (QFileInfo(exeDir).isWritable())
        return exeDir;
    const QString userDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(userDir);
    for (const char *name : kShippedFiles) {
        const QString target = userDir + QLatin1Char('/') + QLatin1String(name);
        if (!QFileInfo::exists(target))
            copyWritable(exeDir + QLatin1Char('/') + QLatin1String(name), target);
    }
    copyTree(exeDir + QStringLiteral("/HelpFiles"), userDir + QStringLiteral("/HelpFiles"));
    return userDir;
}

} // namespace

QString programFolder()
{
    QString folder = processSharedValue(kFolderProperty).toString();
    if (folder.isEmpty()) {
        folder = resolveFolder();
        setProcessSharedValue(kFolderProperty, folder);
    }
    return folder;
}

void setProgramFolder(const QString &folder)
{
    setProcessSharedValue(kFolderProperty, QDir::cleanPath(folder));
}

QString programPath(const QString &name)
{
    return programFolder() + QLatin1Char('/') + name;
}
