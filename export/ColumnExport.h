#pragma once

#include "export/ExportWriter.h"

#include <QStringList>

class CDBConnection;

// What the connect buttons put into the table and field lists: the tables of the database,
// and the columns of the first of them.
struct TableAndFieldLists
{
    QStringList tables;
    QStringList fields;
};

// The user's database behind Emails.dsn (an existing database file or a server database),
// opened with the user name and password typed for it: its tables and columns, and the
// appending of the addresses to one column. The password is only handed to the open.
class ColumnExport
{
public:
    // The texts that differ between the existing-database and the server medium.
    struct Texts
    {
        QString sizeWarning;      // a suitable column below 100 characters
        QString unsuitableField;  // any other column
    };

    ColumnExport(CDBConnection &exportConnection, const QString &user, const QString &password);

    // User tables, in the database's order. Throws.
    QStringList tables() const;
    // Columns of `table`, which must be one of `listedTables`. Throws.
    QStringList columns(const QString &table, const QStringList &listedTables) const;

    // Appends every address, trimmed and cut to the column's size below 100, as a new row of
    // `table` with only `field` set. A column that is not variable-length text is refused
    // with `texts.unsuitableField` and false. Database failures throw; nothing is appended.
    bool append(const ExportSelection &selection, const QString &table, const QString &field,
                const Texts &texts, const ExportProgress &progress) const;

    static constexpr int kPreferredSize = 100;

private:
    CDBConnection &m_connection;
    QString m_user;
    QString m_password;
};
