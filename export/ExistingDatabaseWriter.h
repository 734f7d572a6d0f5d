#pragma once

#include "export/ColumnExport.h"

#include <optional>

class CDBConnection;

// The existing-database medium: a database file the user chose, its password typed for this
// connection only, and the table and field picked from the lists the database gave.

// The file dialog of "Database...": the chosen file's full path, empty when cancelled.
QString SelectExistingDatabaseFile(const QString &startFolder = {});
// "OK" or the message about the file at `path`.
QString ValidateAccessDatabase(const QString &path);
bool CreateExportDSNForExistingDatabase(const QString &database);

// The connect button: the file check (its message in an error box, and no lists), then the
// tables and the columns of the first. After a failed listing both lists are empty.
std::optional<TableAndFieldLists> ConnectToExistingDatabase(CDBConnection &exportConnection,
                                                             const QString &database,
                                                             const QString &password);
TableAndFieldLists listTablesAndFields(CDBConnection &exportConnection, const QString &database,
                                          const QString &password);
// Columns of `table`, one of `listedTables` (the names in the table list).
QStringList listFieldNames(CDBConnection &exportConnection, const QString &table,
                                   const QString &database, const QString &password,
                                   const QStringList &listedTables);

struct ExistingDatabaseChoice
{
    QString database;   // txtDatabase
    QString password;   // txtAccessPass
    QString table;      // cboTables
    QString field;      // cboFields
};

class ExistingDatabaseWriter : public ExportWriter
{
public:
    ExistingDatabaseWriter(CDBConnection &exportConnection, const ExistingDatabaseChoice &choice);

    bool write(const ExportSelection &selection) override
    {
        return WriteDataIntoExistingDatabase(selection);
    }
    bool WriteDataIntoExistingDatabase(const ExportSelection &selection);

private:
    CDBConnection &m_connection;
    ExistingDatabaseChoice m_choice;
};
