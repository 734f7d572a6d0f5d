#pragma once

#include "data/CDBConnection.h"

#include <QStringList>

// The data-source file every export to a database writes into the program folder.
QString exportDataSourceName();
QString exportDataSourcePath();

// Writes Emails.dsn for the database file `databasePath`: the lines of the program's own
// data-source files, except that the database keeps the journal mode it has, since the file
// leaves the program or belongs to the user. Throws.
void writeFileExportDataSource(const QString &databasePath);

// The export holder opened on Emails.dsn for one procedure, closed again on every way out.
// A failed open has been reported by the holder; db() then throws the closed-object error.
class ExportConnectionScope
{
public:
    ExportConnectionScope(CDBConnection &holder, const QString &user, const QString &password);
    ~ExportConnectionScope();
    ExportConnectionScope(const ExportConnectionScope &) = delete;
    ExportConnectionScope &operator=(const ExportConnectionScope &) = delete;

    QSqlDatabase db() const;

private:
    CDBConnection &m_holder;
};
