#include "data/FileRemoval.h"

#include "data/VandrelError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kSource = QStringLiteral("Vandrel");

[[noreturn]] void cannotRemove(const QString &path, const QString &why)
{
    throw fileError(ErrorCodes::PathFileAccess,
                    QStringLiteral("Path/File access error: ") + QFileInfo(path).fileName()
                        + QStringLiteral(": ") + why,
                    kSource);
}

} // namespace

QStringList databaseFiles(const QString &path)
{
    return {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), path + QStringLiteral("-journal")};
}

bool isFileInUse(const QString &path)
{
    const QByteArray target = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    if (target.isEmpty())
        return false;
    // This process first, from its descriptor table: opening and closing a descriptor of a file
    // that this process has locked would drop those locks.
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char link[4096];
        const ssize_t length = ::readlink(QFile::encodeName(descriptors.filePath(fd)).constData(), link,
                                          sizeof link);
        if (length == target.size() && std::memcmp(link, target.constData(), size_t(length)) == 0)
            return true;
    }
    const int fd = ::open(target.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // An open-file-description query reports the record locks other processes hold.
    struct flock query;
    std::memset(&query, 0, sizeof query);
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    const bool locked = ::fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

void removeFileIfExists(const QString &path)
{
    QFile file(path);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return;
    if (!file.remove())
        cannotRemove(path, file.errorString());
}

void removeDatabaseFile(const QString &path)
{
    if (QFileInfo::exists(path) && isFileInUse(path))
        cannotRemove(path, QStringLiteral("the database is in use by another connection"));
    // The database first: companions without it are harmless, a stale write-ahead log next to
    // a later file of the same name would be replayed into it.
    for (const QString &file : databaseFiles(path))
        removeFileIfExists(file);
}
