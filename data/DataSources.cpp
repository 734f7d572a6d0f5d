/*
 * Makes an account's database by copying the shipped template BounceDB.mdb, and writes the ODBC
 * file data source that names it, both in the program folder. CreateMDBandDSN calls CreateMDB and
 * then CreateDSN with the same suffix. The lower helpers throw fileError, and each Create function
 * hands its work to guarded with a title and false as the fallback result.
 * RewriteMovedAccountDataSources reads back every DSN<n>.dsn and rewrites those whose
 * Account<n>.mdb lies in another folder.
 */
#include "data/DataSources.h"

#include "data/CDBConnection.h"
#include "data/FileRemoval.h"
#include "data/InstallSettings.h"
#include "data/MessageSeam.h"
#include "data/OwnerOnlyFiles.h"
#include "data/ProgramFolder.h"
#include "data/VandrelError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kSource = QStringLiteral("Vandrel");

[[noreturn]] void cannotWrite()
{
    throw fileError(ErrorCodes::PathFileAccess, QStringLiteral("Path/File access error"), kSource);
}

} // namespace

// Values are joined in unescaped, so a path holding a line break would yield an extra line;
// writeDataSourceFile refuses such a line instead.
QStringList dataSourceLines(const QString &folder, const QString &databasePath,
                            const QString &driver)
{
    return {
        QStringLiteral("[ODBC]"),
        QStringLiteral("DRIVER=") + driver,
        QStringLiteral("UID=admin"),
        QStringLiteral("Database=") + databasePath,
        QStringLiteral("NoCreat=1"),
        QStringLiteral("Timeout=30000"),
        QStringLiteral("JournalMode=WAL"),
        QStringLiteral("SyncPragma=NORMAL"),
        QStringLiteral("StepAPI=0"),
        QStringLiteral("NoWCHAR=0"),
        QStringLiteral("FKSupport=0"),
        QStringLiteral("DefaultDir=") + folder,
        QStringLiteral("DBQ=") + databasePath,
    };
}

void writeDataSourceFile(const QString &path, const QStringList &lines)
{
    // The whole file is built in memory first, so one write can be checked against its full size;
    // every line, the last included, ends in CR LF.
    QByteArray bytes;
    for (const QString &line : lines) {
        // A line break inside a value would add a line of its own to the file.
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            throw fileError(ErrorCodes::PathFileAccess,
                            QStringLiteral("A data-source file cannot hold a line break: ") + path, kSource);
        bytes += line.toUtf8() + "\r\n";
    }
    QFile file(path);
    // The permissions given to open apply only when the file is created, so restrictToOwner also
    // narrows a file that was already there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner)
        || !restrictToOwner(path))
        cannotWrite();
    // A short write or a failed flush is reported as a full disk; the file was opened with
    // truncation, so it holds only what got written.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw fileError(61, QStringLiteral("Disk full"), kSource);
    file.close();
}

void restrictDatabaseToOwner(const QString &path)
{
    // Companions SQLite has not made (no -wal, for example) are skipped.
    for (const QString &file : databaseFiles(path)) {
        if (QFileInfo::exists(file))
            restrictToOwner(file);
    }
}

QString fileDsnConnectionString(const QString &dsnPath)
{
    // Surrounding spaces are trimmed, e.g. " /p/DSN3.dsn " gives "FILEDSN=/p/DSN3.dsn".
    return QStringLiteral("FILEDSN=") + dsnPath.trimmed();
}

bool CreateDSN(const QString &prefix, const QString &dbPrefix, const QString &suffix)
{
    return guarded(QStringLiteral("Error in CreateDSN"), false, [&] {
        const QString folder = programFolder();
        // With prefix "DSN", dbPrefix "Account" and suffix "3", this writes <folder>/DSN3.dsn
        // naming <folder>/Account3.mdb.
        const QString dsnPath = folder + QLatin1Char('/') + prefix.trimmed() + suffix.trimmed()
            + QStringLiteral(".dsn");
        const QString dbPath = folder + QLatin1Char('/') + dbPrefix.trimmed() + suffix.trimmed()
            + QStringLiteral(".mdb");
        writeDataSourceFile(dsnPath, dataSourceLines(folder, dbPath,
                                                     InstallSettings::fileDatabaseDriver()));
        return true;
    });
}

bool copyDatabaseTemplate(const QString &source, const QString &target)
{
    // A missing template only shows the message and returns false, without throwing, and the
    // target is left untouched.
    if (!QFileInfo::exists(source)) {
        msgPlain(QStringLiteral("Files missing in the application installation") + QLatin1Char('\r')
                 + QStringLiteral("Please reinstall the program or contact for Customer Help!"));
        return false;
    }
    // The old file and its -wal, -shm and -journal go first, so a stale log is not replayed into
    // the fresh copy; this throws if another connection holds the database.
    removeDatabaseFile(target);
    if (!copyFileForOwner(source, target))
        cannotWrite();
    return true;
}

bool CreateMDB(const QString &dbPrefix, const QString &suffix)
{
    return guarded(QStringLiteral("Error in CreateMDB"), false, [&] {
        return copyDatabaseTemplate(programPath(QStringLiteral("BounceDB.mdb")),
                                    programPath(dbPrefix + suffix + QStringLiteral(".mdb")));
    });
}

bool CreateMDBandDSN(const QString &suffix)
{
    return guarded(QStringLiteral("Error in CreateMDBandDSN"), false, [&] {
        // The database comes first, so a data source is never written for a database that could
        // not be copied.
        if (!CreateMDB(QStringLiteral("Account"), suffix))
            return false;
        return CreateDSN(QStringLiteral("DSN"), QStringLiteral("Account"), suffix);
    });
}

void RewriteMovedAccountDataSources()
{
    const QString folder = programFolder();
    static const QRegularExpression accountSource(QStringLiteral("^DSN(\\d+)\\.dsn$"));
    // The pattern DSN*.dsn also lets through names such as DSNx.dsn; the expression then keeps
    // only DSN followed by digits.
    for (const QString &name : QDir(folder).entryList({QStringLiteral("DSN*.dsn")}, QDir::Files)) {
        const QRegularExpressionMatch match = accountSource.match(name);
        if (!match.hasMatch())
            continue;
        const QString own = folder + QStringLiteral("/Account") + match.captured(1) + QStringLiteral(".mdb");
        QString named;
        try {
            named = dataSourceDatabase(folder + QLatin1Char('/') + name);
        } catch (...) {
            // An unreadable file is left as it is and not rewritten.
            continue;   // opening it reports what is wrong with it
        }
        // Only a file naming the same Account<n>.mdb in another folder is rewritten, e.g.
        // /old/Account3.mdb seen from /new; one naming a different file name is left alone.
        if (QFileInfo(named).fileName() == QFileInfo(own).fileName()
            && QFileInfo(named).absolutePath() != QFileInfo(own).absolutePath())
            CreateDSN(QStringLiteral("DSN"), QStringLiteral("Account"), match.captured(1));
    }
}

QString GetProcessDSNForAccount(const QString &account)
{
    return guarded(QStringLiteral("Error in GetProcessDSNForAccount"), QString(), [&] {
        // The account is not checked, e.g. "3" gives "DSN3.dsn", a bare file name without the
        // folder.
        return QStringLiteral("DSN") + account + QStringLiteral(".dsn");
    });
}
