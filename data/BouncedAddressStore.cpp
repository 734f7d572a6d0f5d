#include "BouncedAddressStore.h"

#include "Query.h"
#include "VandrelError.h"

namespace {

const QString kSource = QStringLiteral("Vandrel Database");

[[noreturn]] void outOfRange()
{
    throw VandrelException(3001,
                           QStringLiteral("Arguments are of the wrong type, are out of acceptable range, or "
                                          "are in conflict with one another."),
                           kSource, 1240641);
}

} // namespace

void AddressPages::open(const QSqlDatabase &db, const QString &accountName)
{
    close();
    // Rows are numbered in the order they were added: the list is every row up to the
    // highest number now, whatever a running check adds meanwhile.
    const QVariant last = selectSnapshot(db, QStringLiteral("Select Max(rowid) from tblAddresses")).value(0, 0);
    const qint64 lastRowId = last.isNull() ? 0 : last.toLongLong();
    const Snapshot counted = selectSnapshot(
        db,
        QStringLiteral("Select Count(*) from tblAddresses where AccountName = ? And rowid <= %1").arg(lastRowId),
        {accountName});
    m_count = toInt32(counted.value(0, 0));
    m_account = accountName;
    m_lastRowId = lastRowId;
    m_open = true;
}

void AddressPages::setPageSize(qint32 pageSize)
{
    if (pageSize < 1)
        outOfRange();
    m_pageSize = pageSize;
}

void AddressPages::close()
{
    m_open = false;
    m_account.clear();
    m_lastRowId = 0;
    m_count = 0;
    m_pageSize = 0;
}

qint32 AddressPages::pageCount() const
{
    if (m_pageSize < 1)
        return 0;
    return qint32((qint64(m_count) + m_pageSize - 1) / m_pageSize);
}

QVector<AddressRow> AddressPages::page(const QSqlDatabase &db, qint32 pageNumber) const
{
    if (!m_open)
        throw VandrelException(3704, QStringLiteral("Operation is not allowed when the object is closed."),
                               kSource, 1240653);
    if (pageNumber < 1 || pageNumber > pageCount())
        outOfRange();
    QVector<AddressRow> rows;
    const qint64 offset = qint64(pageNumber - 1) * m_pageSize;
    // The unique index on (AccountName, Email) gives the order; skipped rows are not read.
    const Snapshot found = selectSnapshot(
        db,
        QStringLiteral("Select Email, Rate from tblAddresses where AccountName = ? And rowid <= %1 "
                       "Order by Email Limit %2 Offset %3")
            .arg(m_lastRowId)
            .arg(m_pageSize)
            .arg(offset),
        {m_account});
    rows.reserve(found.rowCount());
    for (int row = 0; row < found.rowCount(); ++row)
        rows.push_back({toText(found.value(row, 0)), toInt16(found.value(row, 1))});
    return rows;
}

namespace BouncedAddressStore {

int deleteAllAddresses(const QSqlDatabase &db)
{
    return executeStatement(db, QStringLiteral("Delete from tblAddresses"));
}

void addAddresses(const QSqlDatabase &db, const QString &accountName, const QVector<AddressRow> &rows)
{
    inTransaction(db, [&] {
        for (const AddressRow &row : rows) {
            const qsizetype at = row.Email.indexOf(QLatin1Char('@'));
            insertRow(db, QStringLiteral("tblAddresses"),
                      {{QStringLiteral("AccountName"), accountName},
                       {QStringLiteral("Email"), row.Email},
                       {QStringLiteral("Domain"), at < 0 ? QString() : row.Email.mid(at + 1)},
                       {QStringLiteral("Rate"), int(row.Rate)}});
        }
    });
}

} // namespace BouncedAddressStore

namespace BouncedAddressStore {
namespace {

QString rateCondition(bool byRecurrence, qint16 rate)
{
    // Numbers are composed into the statement text; there is no value to bind.
    return byRecurrence ? QStringLiteral("where Rate >= ") + QString::number(rate) : QString();
}

// Enough row numbers per statement to keep a large delete to a few hundred statements, and
// well below the driver's limit of bound parameters.
constexpr int kRowsPerDelete = 500;

} // namespace

int countWithRateAtLeast(const QSqlDatabase &db, qint16 rate)
{
    const Snapshot count = selectSnapshot(
        db, QStringLiteral("Select Count(*) from tblAddresses ") + rateCondition(true, rate));
    return count.isEmpty() ? 0 : toInt32(count.value(0, 0));
}

ExportSelection selectForExport(const QSqlDatabase &db, bool byRecurrence, qint16 rate)
{
    const Snapshot rows = selectSnapshot(
        db, QStringLiteral("Select rowid, Email, Rate from tblAddresses ")
                + rateCondition(byRecurrence, rate));
    ExportSelection selection;
    selection.rows.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r) {
        ExportedAddress address;
        address.rowId = rows.value(r, 0).toLongLong();
        address.Email = rows.value(r, 1).toString();
        address.Rate = toInt32(rows.value(r, 2));
        selection.rows.push_back(std::move(address));
    }
    return selection;
}

int deleteExported(QSqlDatabase db, const ExportSelection &selection)
{
    int deleted = 0;
    inTransaction(db, [&] {
        for (int first = 0; first < selection.rowCount(); first += kRowsPerDelete) {
            const int count = qMin(kRowsPerDelete, selection.rowCount() - first);
            QVariantList ids;
            ids.reserve(count);
            for (int i = first; i < first + count; ++i)
                ids << selection.rows[i].rowId;
            QStringList marks(count, QStringLiteral("?"));
            deleted += executeStatement(
                db, QStringLiteral("Delete from tblAddresses where rowid in (")
                        + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                ids);
        }
    });
    return deleted;
}

} // namespace BouncedAddressStore
