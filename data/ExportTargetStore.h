#pragma once

#include <QSqlDatabase>
#include <QStringList>
#include <QVector>

#include <functional>

// A database the export appends addresses to (a new or existing database file, or a server
// database): its tables, the columns of a table, and the appending of rows. Table and column
// names come from the user's choice, so each is checked against the names the database listed
// and quoted as an identifier of that database. Throws VandrelException.

struct TargetColumn
{
    QString name;
    int sqlType = 0;   // the ODBC SQL type the driver reports
    int size = 0;      // defined size in characters for text columns
};

namespace ExportTargetStore {

// Tables as the database lists them, in its order: no views and no system tables (nor the
// file database's own sqlite_ tables).
QStringList userTables(const QSqlDatabase &db);

// The columns of `table`, in column order. `listedTables` are the names userTables gave.
QVector<TargetColumn> columnsOf(const QSqlDatabase &db, const QString &table,
                                const QStringList &listedTables);

// A variable-length character column, narrow or wide (the only kinds an address may go to).
bool isVariableLengthText(const TargetColumn &column);

// `name` as an identifier of this database, after checking it against `listedNames`.
QString quotedName(const QSqlDatabase &db, const QString &name, const QStringList &listedNames);

// Called after each batch with the number of rows appended so far.
using AppendProgress = std::function<void(int appended)>;

// Appends one row per value with only `column` set, in order, by batched prepared inserts
// inside one transaction; the other columns take their defaults. A failure rolls the whole
// append back. `quotedTable` and `quotedColumn` come from quotedName.
void appendRows(QSqlDatabase db, const QString &quotedTable, const QString &quotedColumn,
                const QStringList &values, const AppendProgress &progress = {});

} // namespace ExportTargetStore
