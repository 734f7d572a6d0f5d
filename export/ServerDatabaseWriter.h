#pragma once

#include "export/ColumnExport.h"

#include <optional>

class CDBConnection;

// The server medium: a table of a server database reached through the ODBC driver chosen in the
// frame (PostgreSQL, MariaDB, SQL Server through FreeTDS, ...). The server box takes "host",
// "host,port" or "host:port"; the password is typed for the connection only and never written.

// The four checks of the connect button: "OK" or the message. Blank boxes count as empty.
QString ValidateSqlServerBoxes(const QString &server, const QString &user, const QString &password,
                               const QString &database);
// Writes the 7-line Emails.dsn (no password line); line 2 names `driver`.
bool CreateExportDSNForSQLDatabase(const QString &server, const QString &user, const QString &database,
                                   const QString &driver);

// The connect button without its widgets: the checks (an error box each), then `connecting`
// (the button's caption), the tables and the columns of the first; "Could not connect to Sql
// Server" and no lists when it failed.
std::optional<TableAndFieldLists> ConnectToSqlServer(CDBConnection &exportConnection, const QString &server,
                                                     const QString &user, const QString &password,
                                                     const QString &database, const QString &driver,
                                                     const std::function<void()> &connecting = {});
// The table list, and the columns of the first table; no lists when the connection failed.
std::optional<TableAndFieldLists> listSqlTablesAndFields(CDBConnection &exportConnection,
                                                            const QString &server, const QString &user,
                                                            const QString &password,
                                                            const QString &database, const QString &driver);
// Columns of `table`, one of `listedTables` (the names in the table list).
QStringList listSqlFieldNames(CDBConnection &exportConnection, const QString &table,
                                      const QString &database, const QString &server,
                                      const QString &user, const QString &password, const QString &driver,
                                      const QStringList &listedTables);

struct ServerChoice
{
    bool connected = false;   // SqlConnected
    QString server;           // txtSqlServer
    QString user;             // txtSqlUserName
    QString password;         // txtSqlPassword
    QString database;         // txtSqlDatabase
    QString driver;           // cboDriver
    QString table;            // cboSqlTable
    QString field;            // cboSqlField
};

class ServerDatabaseWriter : public ExportWriter
{
public:
    ServerDatabaseWriter(CDBConnection &exportConnection, const ServerChoice &choice);

    bool write(const ExportSelection &selection) override { return WriteDataIntoSqlServer(selection); }
    bool WriteDataIntoSqlServer(const ExportSelection &selection);

private:
    CDBConnection &m_connection;
    ServerChoice m_choice;
};
