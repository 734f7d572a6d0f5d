#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVector>

// tblAddresses of an account database: the bounced addresses with their recurrence. Failures
// throw VandrelException.

struct AddressRow
{
    QString Email;
    qint16 Rate = 0;
};

// The address list of one account as it stood when opened, read a page at a time in Email
// order. Rows a running check adds later stay out until the list is opened again. Between
// calls it holds neither a statement nor the connection, so it never keeps a lock and never
// stops the connection from being closed. Opening counts through the index; a page reads only
// its own rows.
class AddressPages
{
public:
    // Counts the account's rows (name bound) and fixes the rows that belong to the list.
    void open(const QSqlDatabase &db, const QString &accountName);
    void close();
    // Rows a page; at least 1.
    void setPageSize(qint32 pageSize);

    bool isOpen() const { return m_open; }
    qint32 recordCount() const { return m_count; }
    qint32 pageSize() const { return m_pageSize; }
    qint32 pageCount() const;
    // The rows of page `pageNumber`, counted from 1 up to pageCount().
    QVector<AddressRow> page(const QSqlDatabase &db, qint32 pageNumber) const;

private:
    bool m_open = false;
    QString m_account;
    qint64 m_lastRowId = 0;
    qint32 m_count = 0;
    qint32 m_pageSize = 0;
};

// The addresses an export takes out of an account's tblAddresses, in the order the database
// returned them. The rows are independent of any connection.
struct ExportedAddress
{
    QString Email;
    qint32 Rate = 0;
    qint64 rowId = 0;   // the stored row, so that exactly the exported rows can be deleted
};

class ExportSelection
{
public:
    QVector<ExportedAddress> rows;

    int rowCount() const { return int(rows.size()); }
    bool isEmpty() const { return rows.isEmpty(); }
};

// Reading and deleting the bounced addresses of one account database (the list, the export).
// Throws VandrelException.
namespace BouncedAddressStore {

// "Delete from tblAddresses": every address of the database. The number of rows deleted.
int deleteAllAddresses(const QSqlDatabase &db);
// Adds rows for `accountName` in one transaction (fixtures, benchmarks).
void addAddresses(const QSqlDatabase &db, const QString &accountName, const QVector<AddressRow> &rows);

// Number of stored addresses whose Rate is at least `rate`.
int countWithRateAtLeast(const QSqlDatabase &db, qint16 rate);

// Every stored address, or (byRecurrence) those whose Rate is at least `rate`.
ExportSelection selectForExport(const QSqlDatabase &db, bool byRecurrence, qint16 rate);

// Deletes the rows of `selection` and nothing else, in one transaction: an address that was
// added after the selection was taken stays. Returns the number of rows deleted.
int deleteExported(QSqlDatabase db, const ExportSelection &selection);

} // namespace BouncedAddressStore
