/*
 * Gives what the program writes the owner-only mode: read and write for files, and execute as well
 * for folders. restrictToOwner changes an existing path or an open device, copyFileForOwner
 * creates its copy with that mode from the start, and makeFolderForOwner creates a folder tree and
 * then restricts its last folder.
 */
#include "data/OwnerOnlyFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr QFile::Permissions kOwnerFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kOwnerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

} // namespace

bool restrictToOwner(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // Folders also get the execute bit, without which their owner could not enter them.
    return QFile::setPermissions(path, info.isDir() ? kOwnerFolder : kOwnerFile);
}

bool restrictToOwner(QFileDevice &file)
{
    return file.setPermissions(kOwnerFile);
}

bool copyFileForOwner(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // NewOnly makes the open fail when `to` already exists, so nothing is overwritten.
    QFile target(to);
    // Created with the owner-only mode, so the copy is never readable by others, not even
    // while it is being written.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile))
        return false;
    // Copies in 64 KiB chunks; a read error ends the loop, and the check after it removes the
    // partial copy.
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 16);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            break;
        if (target.write(chunk) != chunk.size()) {
            target.close();
            QFile::remove(to);
            return false;
        }
    }
    const bool complete = source.error() == QFileDevice::NoError && target.flush();
    target.close();
    if (!complete)
        QFile::remove(to);
    return complete;
}

bool makeFolderForOwner(const QString &path)
{
    // Parents that mkpath creates keep their default mode; only `path` itself is restricted.
    return QDir().mkpath(path) && restrictToOwner(path);
}
