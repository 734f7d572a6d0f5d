/*
 * Lets the user pick a database file, checks its name, writes Emails.dsn for it, reads its tables
 * and columns through ColumnExport and finally appends the selected addresses to the chosen
 * column. Every connection uses the data-source file written just before and the fixed user name
 * "admin" with the typed password. Listing fields and writing both rewrite the file before they
 * open, so neither depends on an earlier connect. Most steps run inside guarded, which reports an
 * exception under the given name and returns the fallback value instead.
 */
#include "export/ExistingDatabaseWriter.h"

#include "export/ExportConnection.h"
#include "data/MessageSeam.h"
#include "data/VandrelError.h"

#include <QFileInfo>

namespace {

const QString kClickConnect = QStringLiteral("Click Connect and Select the suitable field to export!");

// What the file dialog offers and the check accepts: the suffixes people give SQLite files, and
// .mdb, which the files of earlier exports and the program's own databases carry.
const QStringList kDatabaseSuffixes = {QStringLiteral(".sqlite"), QStringLiteral(".sqlite3"),
                                       QStringLiteral(".db"), QStringLiteral(".mdb")};

ColumnExport userDatabase(CDBConnection &connection, const QString &password)
{
    // The user name is fixed here; only the password comes from the form.
    return ColumnExport(connection, QStringLiteral("admin"), password);
}

// Case is ignored, so "Mail.DB" passes.
bool isDatabaseFileName(const QString &name)
{
    // ".mdb" anywhere in the name is enough, so "old.mdb.bak" is accepted as well as "old.mdb".
    if (name.contains(QStringLiteral(".mdb"), Qt::CaseInsensitive))
        return true;
    for (const QString &suffix : kDatabaseSuffixes)
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

QString SelectExistingDatabaseFile(const QString &startFolder)
{
    return messageSeam().getOpenFileName(
        QStringLiteral("Select an SQLite Database File"), startFolder,
        QStringLiteral("SQLite database files (*.sqlite *.sqlite3 *.db);;SQLite files named .mdb (*.mdb)"));
}

// Only the exact string "OK" means the file may be used; callers compare against it.
QString ValidateAccessDatabase(const QString &path)
{
    return guarded(QStringLiteral("Error in ValidateAccessDatabase"), QStringLiteral("Error in Selecting Database"),
                   [&] {
                       if (path.isEmpty())
                           return QStringLiteral("Please select a Database!");
                       // The existence check uses the trimmed path, while the empty check above
                       // looks at the path as given.
                       const QFileInfo file(path.trimmed());
                       if (!file.isFile())
                           return QStringLiteral("Please select a valid database file!");
                       if (isDatabaseFileName(file.fileName()))
                           return QStringLiteral("OK");
                       return QStringLiteral("Please select only a database file!");
                   });
}

bool CreateExportDSNForExistingDatabase(const QString &database)
{
    return guarded(QStringLiteral("Error in CreateExportDSNForExistingDatabase"), false, [&] {
        // Throws on failure; guarded turns that into false.
        writeFileExportDataSource(database);
        return true;
    });
}

std::optional<TableAndFieldLists> ConnectToExistingDatabase(CDBConnection &exportConnection,
                                                             const QString &database,
                                                             const QString &password)
{
    // Held for the whole call, around every message raised inside it.
    const MessageCollector oneBox;
    return guarded(QStringLiteral("Error in cmdConnect_Click"), std::optional<TableAndFieldLists>(), [&] {
        const QString file = database.trimmed();
        // On a failed check the message is shown and no lists are returned, unlike a failed
        // listing, which returns empty lists.
        const QString check = ValidateAccessDatabase(file);
        if (check != QLatin1String("OK")) {
            msgError(check);
            return std::optional<TableAndFieldLists>();
        }
        // The password is trimmed here, like the database path above.
        return std::optional<TableAndFieldLists>(listTablesAndFields(exportConnection, file, password.trimmed()));
    });
}

TableAndFieldLists listTablesAndFields(CDBConnection &exportConnection, const QString &database,
                                          const QString &password)
{
    TableAndFieldLists lists;
    // Emails.dsn must point at this file before the scope opens it.
    if (!CreateExportDSNForExistingDatabase(database)) {
        msgError(QStringLiteral("Error in Connection"));
        return lists;
    }
    try {
        lists.tables = userDatabase(exportConnection, password).tables();
    } catch (...) {
        // The holder is closed so a failed open leaves nothing behind for the next attempt.
        exportConnection.CloseConnection();
        msgError(QStringLiteral("Error in Connecting to Database!"));
        return lists;
    }
    // A database without user tables yields two empty lists.
    if (!lists.tables.isEmpty())
        lists.fields = listFieldNames(exportConnection, lists.tables.first(), database, password,
                                              lists.tables);
    return lists;
}

QStringList listFieldNames(CDBConnection &exportConnection, const QString &table,
                                   const QString &database, const QString &password,
                                   const QStringList &listedTables)
{
    return guarded(QStringLiteral("Error in FillFieldNamesComboBox"), QStringList(), [&] {
        // A blank table or an empty database path gives no columns and touches neither the file
        // nor the holder.
        if (table.trimmed().isEmpty() || database.isEmpty())
            return QStringList();
        // Closed before the data-source file is rewritten, since the scope inside columns opens it
        // again.
        exportConnection.CloseConnection();
        if (!CreateExportDSNForExistingDatabase(database)) {
            msgError(QStringLiteral("Error in Connection"));
            return QStringList();
        }
        // The table must be one of listedTables for columnsOf to accept it.
        return userDatabase(exportConnection, password).columns(table, listedTables);
    });
}

ExistingDatabaseWriter::ExistingDatabaseWriter(CDBConnection &exportConnection,
                                               const ExistingDatabaseChoice &choice)
    : m_connection(exportConnection), m_choice(choice)
{
}

bool ExistingDatabaseWriter::WriteDataIntoExistingDatabase(const ExportSelection &selection)
{
    return guarded(QStringLiteral("Error in Writing Data Into Existing Database"), false, [&] {
        // An empty selection returns false with no message of its own.
        if (selection.isEmpty())
            return false;
        const QString database = m_choice.database.trimmed();
        const QString check = ValidateAccessDatabase(database);
        if (check != QLatin1String("OK")) {
            // The file's message and the hint to connect go into one box, separated by a carriage
            // return.
            msgError(check + QLatin1Char('\r') + kClickConnect);
            return false;
        }
        // Both must have been picked from the lists filled by a connect.
        if (m_choice.table.isEmpty() || m_choice.field.isEmpty()) {
            msgError(kClickConnect);
            return false;
        }
        if (!CreateExportDSNForExistingDatabase(database)) {
            msgError(QStringLiteral("Error in Connection"));
            return false;
        }
        // The first text goes with a variable-length text column under 100 characters, the second
        // with any other column type.
        const ColumnExport::Texts texts{
            QStringLiteral("WARNING!!!Your field size is incompatiable.") + QLatin1Char('\r')
                + QStringLiteral("Preferable size is 100 or above.") + QLatin1Char('\r')
                + QStringLiteral("Emails exported will be cropped"),
            QStringLiteral("Please select a suitable Field with a proper field type")};
        // A false from append means the column was refused and its message already shown.
        if (!userDatabase(m_connection, m_choice.password.trimmed())
                 .append(selection, m_choice.table.trimmed(), m_choice.field.trimmed(), texts,
                         [&](int written, int total) { reportProgress(written, total); }))
            return false;
        // Reached only after every address was appended.
        HideStatusWindow();
        return true;
    });
}
