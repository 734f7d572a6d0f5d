#pragma once

#include "data/RemovalRule.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// tblAddresses of an account database: the bounced addresses with their recurrence. Failures
// throw VandrelException.

struct AddressRow
{
    QString Email;
    qint16 Rate = 0;
    // Of the latest bounce; empty for rows an earlier version stored.
    QString bounceClass;   // hard, soft, policy, complaint or unknown
    QString lastStatus;    // enhanced status code (5.1.1)
    QString lastBounced;   // yyyy-MM-dd HH:mm:ss
    // What the removal rule says of it, when the list was opened with the rule: the reason in
    // words ("protected" for a protected address it would take), empty when it stays.
    QString removal;
    bool toRemove = false;
};


// Which of an account's addresses the list shows, and in which order.
struct AddressListQuery
{
    enum class Column { Email, Rate, BounceClass, LastStatus, Remove };

    // A part of the address, in any letter case; empty: every address. Taken literally: no
    // character of it is a wildcard.
    QString contains;
    Column sortColumn = Column::Email;
    bool descending = false;
    // Only the addresses the removal rule selects (none when the list has no rule).
    bool onlyToRemove = false;
};

// The address list of one account as it stood when opened, read a page at a time in the order
// of its query (ties in Email order). Rows a running check adds later stay out until the list
// is opened again. Between calls it holds neither a statement nor the connection, so it never
// keeps a lock and never stops the connection from being closed. Opening counts through an
// index; a page reads only its own rows, in an order an index of the account database gives.
class AddressPages
{
public:
    // Counts the account's rows the query takes (name and text bound) and fixes the rows that
    // belong to the list. Given the page size, it reads the first page at once and counts only
    // when more rows follow: a search with few hits scans the index once, not twice.
    // With `rule`, each row carries the rule's verdict as of the rule's time. Only a list that
    // keeps or sorts by the verdicts judges every address at opening; any other judges the rows
    // of the page it reads.
    void open(const QSqlDatabase &db, const QString &accountName, const AddressListQuery &query = {},
              qint32 pageSize = 0, const RemovalRule *rule = nullptr);
    void close();
    // Pages in another order from now on; the rows and their count stay.
    void setOrder(AddressListQuery::Column column, bool descending);
    // Rows a page; at least 1.
    void setPageSize(qint32 pageSize);

    bool isOpen() const { return m_open; }
    qint32 recordCount() const { return m_count; }
    qint32 pageSize() const { return m_pageSize; }
    qint32 pageCount() const;
    // The rows of page `pageNumber`, counted from 1 up to pageCount().
    QVector<AddressRow> page(const QSqlDatabase &db, qint32 pageNumber) const;

private:
    // The rows of the list: the account's, up to the last row at opening, holding the text.
    QString fromClause() const;
    QString whereClause() const;
    QVariantList whereValues() const;
    QVector<AddressRow> readRows(const QSqlDatabase &db, qint64 limit, qint64 offset) const;
    // The rule's verdicts on `rows`, read for them alone.
    void judgeRows(const QSqlDatabase &db, QVector<AddressRow> &rows) const;

    bool m_open = false;
    AddressListQuery m_query;
    // False on a database an earlier version made that could not be upgraded yet.
    bool m_classColumns = false;
    // The removal rule the list was opened with, if any; with m_removal its verdicts of every
    // address are joined to the rows.
    std::optional<RemovalRule> m_rule;
    bool m_removal = false;
    QString m_account;
    qint64 m_lastRowId = 0;
    qint32 m_count = 0;
    qint32 m_pageSize = 0;
    // The first page as opening read it, until the order or the page size changes.
    QVector<AddressRow> m_firstPage;
    bool m_firstPageRead = false;
};

// The addresses an export takes out of an account's tblAddresses, in the order they were
// stored (the list's indexes would otherwise give the database other orders to return). The rows are independent of any connection.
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

// What one bounce says about its address.
struct BounceDetails
{
    QString bounceClass = QStringLiteral("unknown");  // hard, soft, policy, complaint or unknown
    QString status;       // enhanced status code (5.1.1), or empty
    QString diagnostic;   // the reason, shortened; may be empty
    QDateTime when;       // when it was counted
    // The Date of the message that reported it, when it has one: the time the bounce counts
    // for in the removal rule (else `when`).
    QDateTime dated;
};

// An address's row as a recount of the archive reads and writes it.
struct RecountedRow
{
    QString email;
    int rate = 0;
    QString bounceClass;      // of the latest bounce; empty on rows of earlier versions
    QString lastStatus;
    QString lastDiagnostic;
    QString firstBounced;     // yyyy-MM-dd HH:mm:ss, empty when unknown
    QString lastBounced;
    // Bounces per class: hard, soft, policy, complaint, unknown.
    int classCounts[5] = {0, 0, 0, 0, 0};
};

// Reading, counting and deleting the bounced addresses of one account database (the scan, the
// list, the export). Throws VandrelException.
namespace BouncedAddressStore {

// The stored Domain value of `email`: the address from its first "." on (dot included), "." for
// an address without "@" or without a dot, and empty for an empty address. The first dot may lie
// in the local part. The scan and the recount store it alike.
QString storedDomain(const QString &email);

// Counts one bounce of `email` for `accountName` (both as they are to be stored): a new row with
// Rate 1, or Rate + 1 on the row whose account name and address equal these ignoring letter case
// in every alphabet; a repeat rewrites AccountName, Email and Domain with this spelling. The class
// columns take the details of this bounce; FirstBounced keeps the first. The bounce itself goes
// into tblBounces, for the removal rule, also when the Rate cannot count it. False, with the
// row left as it was, when its Rate is at 32767 already.
bool countBounce(const QSqlDatabase &db, const QString &accountName, const QString &email,
                    const QString &domain, const BounceDetails &details);

// Addresses of `accountName` first stored at `since` (yyyy-MM-dd HH:mm:ss) or later.
int countFirstBouncedSince(const QSqlDatabase &db, const QString &accountName, const QString &since);

// "Delete from tblAddresses": every address of the database. The number of rows deleted.
int deleteAllAddresses(const QSqlDatabase &db);
// Deletes the addresses `emails` of `accountName` (as the list shows them) and nothing else,
// in one transaction. The number of rows deleted.
int deleteAddresses(QSqlDatabase db, const QString &accountName, const QStringList &emails);
// Adds rows for `accountName` in one transaction (fixtures, benchmarks).
void addAddresses(const QSqlDatabase &db, const QString &accountName, const QVector<AddressRow> &rows);

// Every row of `accountName` (letter case ignored), for a recount.
QVector<RecountedRow> rowsForRecount(const QSqlDatabase &db, const QString &accountName);
// Writes `row` over the row of the account and address, or adds it. Runs in the caller's
// transaction.
void writeRecounted(const QSqlDatabase &db, const QString &accountName, const RecountedRow &row);
// The index into RecountedRow::classCounts of a class name; unknown for any other name.
int classCountIndex(const QString &bounceClass);

// Which stored addresses an export takes. "Permanent" is an address whose latest bounce was of
// class hard; rows of earlier versions have no class and are never permanent.
enum class ExportRule {
    All,
    RateAtLeast,              // Rate >= rate
    Permanent,                // BounceClass = 'hard'
    PermanentOrRateAtLeast,   // BounceClass = 'hard' or Rate >= rate
    ToRemove,                 // what the removal rule selects: RemovalStore takes these
};

// Number of stored addresses `rule` takes.
int countForExport(const QSqlDatabase &db, ExportRule rule, qint16 rate);

// The stored addresses `rule` takes.
ExportSelection selectForExport(const QSqlDatabase &db, ExportRule rule, qint16 rate);

// Deletes the rows of `selection` and nothing else, in one transaction: an address that was
// added after the selection was taken stays. Returns the number of rows deleted.
int deleteExported(QSqlDatabase db, const ExportSelection &selection);

} // namespace BouncedAddressStore
