/*
 * Keeps a user's choices (the last folder for each purpose, and the server export driver) in
 * QSettings under organization and application "Vandrel", in group "Settings". Each read or write
 * opens its own QSettings object.
 */
#include "data/UserChoices.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace UserChoices {
namespace {

QString key(const QString &name)
{
    return QStringLiteral("Settings/") + name;
}

QVariant stored(const QString &name)
{
    return QSettings(QStringLiteral("Vandrel"), QStringLiteral("Vandrel")).value(key(name));
}

void store(const QString &name, const QString &value)
{
    QSettings(QStringLiteral("Vandrel"), QStringLiteral("Vandrel")).setValue(key(name), value);
}

QString folderKey(const QString &purpose)
{
    // Example: the purpose "Export" is stored under "Settings/ExportFolder".
    return purpose + QStringLiteral("Folder");
}

} // namespace

QString startFolder(const QString &purpose)
{
    const QString last = stored(folderKey(purpose)).toString();
    // The stored folder is used only while it is still a directory.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void rememberFolder(const QString &purpose, const QString &folder)
{
    // An empty folder leaves the stored one unchanged; any other is stored with redundant
    // separators and dots removed.
    if (!folder.isEmpty())
        store(folderKey(purpose), QDir::cleanPath(folder));
}

QString serverExportDriver()
{
    return stored(QStringLiteral("ServerExportDriver")).toString();
}

void rememberServerExportDriver(const QString &driver)
{
    store(QStringLiteral("ServerExportDriver"), driver);
}

} // namespace UserChoices
