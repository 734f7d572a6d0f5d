/*
 * Names the export data-source file in the program folder, writes it for a chosen database file
 * and opens the shared export holder on it for the length of one scope. The scope closes the
 * holder before opening and again when destroyed, so every procedure starts from the file as it is
 * now. db() turns a holder that failed to open into an exception instead of handing out a closed
 * database.
 */
#include "export/ExportConnection.h"

#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/ProgramFolder.h"
#include "data/VandrelError.h"

QString exportDataSourceName()
{
    return QStringLiteral("Emails.dsn");
}

QString exportDataSourcePath()
{
    return programPath(exportDataSourceName());
}

void writeFileExportDataSource(const QString &databasePath)
{
    // The same driver and line layout as the program's own data-source files.
    QStringList lines = dataSourceLines(programFolder(), databasePath, InstallSettings::fileDatabaseDriver());
    for (QString &line : lines)
        if (line.startsWith(QStringLiteral("JournalMode="), Qt::CaseInsensitive))
            line = QStringLiteral("JournalMode=");
    // Overwrites any earlier Emails.dsn, so the last database chosen is the one the next open
    // uses.
    writeDataSourceFile(exportDataSourcePath(), lines);
}

ExportConnectionScope::ExportConnectionScope(CDBConnection &holder, const QString &user,
                                             const QString &password)
    : m_holder(holder)
{
    // An open holder would ignore the open and stay on the file it was opened on before.
    m_holder.CloseConnection();
    m_holder.OpenConnection(exportDataSourceName(), user, password);
}

ExportConnectionScope::~ExportConnectionScope()
{
    // Runs on a normal return and during unwinding alike.
    m_holder.CloseConnection();
}

QSqlDatabase ExportConnectionScope::db() const
{
    // A failed open leaves the holder closed; throwing here stops the caller before it uses the
    // closed database.
    if (!m_holder.isOpen())
        throw VandrelException(3704, QStringLiteral("Operation is not allowed when the object is closed."),
                               QStringLiteral("Microsoft OLE DB Provider for ODBC Drivers"), 1240653);
    return m_holder.ConnBounce;
}
