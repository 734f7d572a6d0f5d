/*
 * Exports to a new database. It copies the program's template into the chosen folder under a
 * time-stamped name, then writes Emails.dsn to point at that copy. Next it opens the copy through
 * the export connection and appends one tblEmailAddresses row per address. The two file steps must
 * succeed in that order before anything is written. The status window is hidden whether the append
 * succeeds or fails.
 */
#include "export/NewDatabaseWriter.h"

#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "export/ExportConnection.h"
#include "data/ExportTargetStore.h"
#include "data/InstallSettings.h"
#include "data/ProgramFolder.h"
#include "data/VandrelError.h"

namespace {

// The file is for the user to open in other tools, so it carries the extension they expect of
// an SQLite database; the template it is copied from keeps the program's own name.
QString exportDatabasePath(const QString &prefix, const QString &stamp, const QString &location)
{
    // For example, location L and stamp T give L/EmailsT.sqlite.
    return location + QLatin1Char('/') + prefix + stamp + QStringLiteral(".sqlite");
}

} // namespace

bool CreateExportMDB(const QString &stamp, const QString &location)
{
    // A failed copy is reported under this function's name and becomes false.
    return guarded(QStringLiteral("Error in CreateExportMDB"), false, [&] {
        return copyDatabaseTemplate(programPath(QStringLiteral("Email.mdb")),
                                    exportDatabasePath(QStringLiteral("Emails"), stamp, location));
    });
}

bool CreateExportDSN(const QString &prefix, const QString &stamp, const QString &location)
{
    return guarded(QStringLiteral("Error in CreateExportDSN"), false, [&] {
        writeFileExportDataSource(exportDatabasePath(prefix, stamp, location));
        return true;
    });
}

NewDatabaseWriter::NewDatabaseWriter(CDBConnection &exportConnection, const QString &location)
    : m_connection(exportConnection), m_location(location)
{
}

bool NewDatabaseWriter::CreateNewDatabaseAndWriteData(const ExportSelection &selection)
{
    // An empty selection returns false at once, with no file made and no message.
    if (selection.isEmpty())
        return false;
    // The stamp is taken once, so the copied file and the data source name the same file even if a
    // second passes between them.
    const QString stamp = GetCurrentTimeStamp(now());
    const QString location = m_location.trimmed();
    // Short-circuit: when the copy fails, the data source is not rewritten.
    if (!CreateExportMDB(stamp, location) || !CreateExportDSN(QStringLiteral("Emails"), stamp, location))
        return false;
    return guarded(QStringLiteral("Error in CreateNewDatabaseAndWriteData"), false, [&] {
        try {
            ExportConnectionScope connection(m_connection, QStringLiteral("admin"),
                                             InstallSettings::databasePassword());
            const QSqlDatabase db = connection.db();
            const QString table = QStringLiteral("tblEmailAddresses");
            const QString column = QStringLiteral("Email");
            // Addresses go in as stored, blanks included.
            const int total = selection.rowCount();
            // Progress counts rows appended so far against the full selection.
            ExportTargetStore::appendRows(db, ExportTargetStore::quotedName(db, table, {table}),
                                          ExportTargetStore::quotedName(db, column, {column}),
                                          selectionAddresses(selection),
                                          [&](int appended) { reportProgress(appended, total); });
        } catch (...) {
            // The status window is hidden on the failing path too, then the error is thrown again
            // so that guarded reports it and returns false.
            HideStatusWindow();
            throw;
        }
        HideStatusWindow();
        return true;
    });
}
