/*
 * Each public method opens the shared holder on the export data source through a scope that closes
 * it again on return or throw, does its one job and lets the scope close it. tables and columns
 * list names through ExportTargetStore. append lists the tables and the target table's columns
 * again, checks the chosen field's type and size, then appends the trimmed addresses one row each
 * and passes the running count to the progress callback. Because every call reopens the holder,
 * the calls need no order between them.
 */
#include "export/ColumnExport.h"

#include "export/ExportConnection.h"
#include "data/ExportTargetStore.h"
#include "data/MessageSeam.h"
#include "data/VandrelError.h"

namespace {

// Keeps the columns' order; an empty vector gives an empty list.
QStringList columnNames(const QVector<TargetColumn> &columns)
{
    QStringList names;
    for (const TargetColumn &column : columns)
        names << column.name;
    return names;
}

} // namespace

ColumnExport::ColumnExport(CDBConnection &exportConnection, const QString &user, const QString &password)
    : m_connection(exportConnection), m_user(user), m_password(password)
{
}

QStringList ColumnExport::tables() const
{
    // The holder is reopened with the stored user name and password for this call only.
    ExportConnectionScope connection(m_connection, m_user, m_password);
    return ExportTargetStore::userTables(connection.db());
}

QStringList ColumnExport::columns(const QString &table, const QStringList &listedTables) const
{
    ExportConnectionScope connection(m_connection, m_user, m_password);
    return columnNames(ExportTargetStore::columnsOf(connection.db(), table, listedTables));
}

bool ColumnExport::append(const ExportSelection &selection, const QString &table, const QString &field,
                          const Texts &texts, const ExportProgress &progress) const
{
    ExportConnectionScope connection(m_connection, m_user, m_password);
    const QSqlDatabase db = connection.db();
    // The table and column are checked against what the database lists now.
    const QStringList tables = ExportTargetStore::userTables(db);
    // A field that is not among these columns skips both checks below and leaves cropLength at 0.
    const QVector<TargetColumn> columns = ExportTargetStore::columnsOf(db, table, tables);
    // 0 means addresses are appended uncut.
    int cropLength = 0;
    for (const TargetColumn &column : columns) {
        if (column.name != field)
            continue;
        if (!ExportTargetStore::isVariableLengthText(column)) {
            msgError(texts.unsuitableField);
            return false;
        }
        // A size of 0 or of 100 and more leaves the addresses whole; a 50-character column makes
        // cropLength 50, so a 60-character address keeps its first 50 characters.
        if (column.size > 0 && column.size < kPreferredSize) {
            msgInformation(texts.sizeWarning);
            cropLength = column.size;
        }
    }

    QStringList addresses;
    addresses.reserve(selection.rowCount());
    for (const ExportedAddress &row : selection.rows) {
        const QString address = row.Email.trimmed();
        // Trimming comes before cropping, so surrounding spaces never use up the column's room.
        addresses << (cropLength > 0 ? address.left(cropLength) : address);
    }
    // Taken once, so each progress report reads as appended of total, e.g. 40 of 250.
    const int total = int(addresses.size());
    // Both names are quoted against the lists just read, the field against the names of this
    // table's columns.
    ExportTargetStore::appendRows(db, ExportTargetStore::quotedName(db, table, tables),
                                  ExportTargetStore::quotedName(db, field, columnNames(columns)),
                                  addresses, [&](int appended) {
                                      if (progress)
                                          progress(appended, total);
                                  });
    return true;
}
