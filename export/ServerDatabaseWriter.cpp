/*
 * Handles the server medium. It checks the connect boxes and writes a data source file for the
 * chosen server and driver. It then lists the tables and the first table's columns for the frame
 * to offer. The writer writes that file again from the stored choice before appending the
 * selection to the chosen column. The password is kept out of the file and is handed only to
 * ColumnExport.
 */
#include "export/ServerDatabaseWriter.h"

#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "export/ExportConnection.h"
#include "data/MessageSeam.h"
#include "data/VandrelError.h"

QString ValidateSqlServerBoxes(const QString &server, const QString &user, const QString &password,
                               const QString &database)
{
    // The first empty box wins: with every box blank, only the server message is returned. Boxes
    // that hold only spaces count as empty.
    if (server.trimmed().isEmpty())
        return QStringLiteral("Server name cannot be empty!");
    if (user.trimmed().isEmpty())
        return QStringLiteral("User Name name cannot be empty!");
    if (password.trimmed().isEmpty())
        return QStringLiteral("Password  cannot be empty!");
    if (database.trimmed().isEmpty())
        return QStringLiteral("Database  cannot be empty!");
    return QStringLiteral("OK");
}

bool CreateExportDSNForSQLDatabase(const QString &server, const QString &user, const QString &database,
                                   const QString &driver)
{
    return guarded(QStringLiteral("Error in CreateExportDSNForSQLDatabase"), false, [&] {
        // Every value except the fixed APP and Description lines is trimmed before it is written.
        writeDataSourceFile(exportDataSourcePath(),
                            {QStringLiteral("[ODBC]"),
                             QStringLiteral("DRIVER=") + driver.trimmed(),
                             QStringLiteral("UID=") + user.trimmed(),
                             QStringLiteral("DATABASE=") + database.trimmed(),
                             QStringLiteral("APP=Microsoft Open Database Connectivity"),
                             QStringLiteral("SERVER=") + server.trimmed(),
                             QStringLiteral("Description=SQL Connection For Export")});
        return true;
    });
}

std::optional<TableAndFieldLists> ConnectToSqlServer(CDBConnection &exportConnection, const QString &server,
                                                     const QString &user, const QString &password,
                                                     const QString &database, const QString &driver,
                                                     const std::function<void()> &connecting)
{
    const MessageCollector oneBox;
    return guarded(QStringLiteral("Error in cmdSQLNext_Click"), std::optional<TableAndFieldLists>(), [&] {
        const QString check = ValidateSqlServerBoxes(server, user, password, database);
        if (check != QLatin1String("OK")) {
            msgError(check);
            return std::optional<TableAndFieldLists>();
        }
        // This runs only once the checks have passed, so the caller's caption changes only when a
        // connection is actually tried.
        if (connecting)
            connecting();
        std::optional<TableAndFieldLists> lists = listSqlTablesAndFields(
            exportConnection, server.trimmed(), user.trimmed(), password.trimmed(), database.trimmed(), driver);
        // A failed listing may already have shown its own message; this box follows it.
        if (!lists)
            msgError(QStringLiteral("Could not connect to the database server"));
        return lists;
    });
}

std::optional<TableAndFieldLists> listSqlTablesAndFields(CDBConnection &exportConnection,
                                                            const QString &server, const QString &user,
                                                            const QString &password,
                                                            const QString &database, const QString &driver)
{
    // Without the data source file no connection is tried.
    if (!CreateExportDSNForSQLDatabase(server, user, database, driver)) {
        msgError(QStringLiteral("Error in Connection"));
        return std::nullopt;
    }
    TableAndFieldLists lists;
    try {
        // When the table listing throws, the connection is closed and the error's description is
        // shown. No lists are returned, so the caller sees a failure rather than an empty server.
        lists.tables = ColumnExport(exportConnection, user, password).tables();
    } catch (...) {
        exportConnection.CloseConnection();
        msgPlain(errorFromCurrentException().description);
        return std::nullopt;
    }
    // With no tables the result still holds a value, with empty tables and no fields, which is
    // different from the nullopt of a failure.
    if (!lists.tables.isEmpty())
        lists.fields = listSqlFieldNames(exportConnection, lists.tables.first(), database, server,
                                                 user, password, driver, lists.tables);
    return lists;
}

QStringList listSqlFieldNames(CDBConnection &exportConnection, const QString &table,
                                      const QString &database, const QString &server,
                                      const QString &user, const QString &password, const QString &driver,
                                      const QStringList &listedTables)
{
    return guarded(QStringLiteral("Error in FillSqlFieldNamesComboBox"), QStringList(), [&] {
        // A blank table or database gives no columns and leaves the connection untouched.
        if (table.trimmed().isEmpty() || database.trimmed().isEmpty())
            return QStringList();
        // The connection is closed first, so the column listing runs after the data source file
        // has been written again.
        exportConnection.CloseConnection();
        if (!CreateExportDSNForSQLDatabase(server, user, database, driver)) {
            msgError(QStringLiteral("Error in Connection"));
            return QStringList();
        }
        return ColumnExport(exportConnection, user, password).columns(table, listedTables);
    });
}

ServerDatabaseWriter::ServerDatabaseWriter(CDBConnection &exportConnection, const ServerChoice &choice)
    : m_connection(exportConnection), m_choice(choice)
{
}

bool ServerDatabaseWriter::WriteDataIntoSqlServer(const ExportSelection &selection)
{
    // The order of checks matters. Not being connected is reported even for an empty selection, an
    // empty selection returns false silently, and a missing field is reported last.
    if (!m_choice.connected) {
        msgError(QStringLiteral("Please Connect to the Server and Select a Field Name!"));
        return false;
    }
    if (selection.isEmpty())
        return false;
    if (m_choice.field.isEmpty()) {
        msgError(QStringLiteral("No fields to export data!"));
        return false;
    }
    // The choice's values are trimmed here, as the connect button trims them, so the file names
    // the same server, user and database.
    const QString server = m_choice.server.trimmed();
    const QString user = m_choice.user.trimmed();
    const QString database = m_choice.database.trimmed();
    if (!CreateExportDSNForSQLDatabase(server, user, database, m_choice.driver)) {
        msgError(QStringLiteral("Error in Connection"));
        return false;
    }
    // These are the two messages ColumnExport is given for the chosen column; their lines are
    // joined with carriage returns.
    const ColumnExport::Texts texts{
        QStringLiteral("WARNING!!!Your field size is incompatiable!.") + QLatin1Char('\r')
            + QStringLiteral("Preferable size is 100 or above.") + QLatin1Char('\r')
            + QStringLiteral("Emails exported will be cropped!"),
        QStringLiteral("Please select a suitable Field with a proper type and size")};
    try {
        // A false from append returns false, with no further message from this function.
        if (!ColumnExport(m_connection, user, m_choice.password.trimmed())
                 .append(selection, m_choice.table.trimmed(), m_choice.field.trimmed(), texts,
                         [&](int written, int total) { reportProgress(written, total); }))
            return false;
    } catch (...) {
        // On an exception the connection is closed and the error is captured first. It is held as
        // the current error while its description and the runtime error report are shown.
        m_connection.CloseConnection();
        const VandrelError error = errorFromCurrentException();
        CurrentErrorScope scope(error);
        msgPlain(error.description);
        ShowRuntimeError(QStringLiteral("Error in WriteDataIntoSqlServer"));
        return false;
    }
    // The status window is hidden only on success; every failing path above leaves it for the
    // caller.
    HideStatusWindow();
    return true;
}
