/*
 * Keeps an account database's table of bounced addresses. A bounce is counted either by one
 * insert-or-update statement (ASCII values) or by a lookup that ignores letter case followed by an
 * insert or update; RemovalStore then records the bounce itself. AddressPages fixes the list at
 * opening by capping rowid, then builds one from/where clause and its bound values that both the
 * count and each page read share. It keeps the first page until the order or page size changes,
 * and adds removal verdicts either through a join prepared at opening or per page read. The
 * remaining functions read and write rows for a recount, and select, count and delete rows for an
 * export, deleting in batches inside one transaction.
 */
#include "data/BouncedAddressStore.h"

#include "data/AccountDatabaseAccess.h"
#include "data/Query.h"
#include "data/RemovalStore.h"
#include "data/VandrelError.h"

#include <QHash>

#include <limits>

namespace {

// The source given to every VandrelException thrown in this file.
const QString kSource = QStringLiteral("Vandrel Database");

// Thrown by setPageSize, page and exportCondition for arguments they reject; being [[noreturn]],
// callers need no value after it.
[[noreturn]] void outOfRange()
{
    throw VandrelException(3001,
                           QStringLiteral("Arguments are of the wrong type, are out of acceptable range, or "
                                          "are in conflict with one another."),
                           kSource, 1240641);
}

// The order of these names is the order of classCountIndex: hard 0, soft 1, policy 2, complaint 3,
// anything else 4. The recount loops also rely on it to match classCounts entries to columns.
const QStringList &countColumns()
{
    static const QStringList columns{QStringLiteral("HardCount"), QStringLiteral("SoftCount"),
                                     QStringLiteral("PolicyCount"), QStringLiteral("ComplaintCount"),
                                     QStringLiteral("UnknownCount")};
    return columns;
}

// E.g. "policy" gives index 2, PolicyCount; "Hard" is not found, because the lookup is
// case-sensitive, so it gives 4, UnknownCount.
QString countColumn(const QString &bounceClass)
{
    return countColumns()[BouncedAddressStore::classCountIndex(bounceClass)];
}

QString storedTime(const QDateTime &when)
{
    // An invalid time stores the current time instead. The fixed-width format makes text order
    // equal time order, which countFirstBouncedSince relies on when it compares with >=.
    return (when.isValid() ? when : QDateTime::currentDateTime()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// When the bounce happened: the reporting message's Date, unless that lies ahead of the time it
// was counted (a sender's clock running fast).
QDateTime bounceTime(const BounceDetails &details)
{
    // E.g. dated 10:05 and counted 10:00: the Date lies ahead, so 10:00 is used. A valid earlier
    // Date is converted to local time; the counted time is used as it is.
    const QDateTime counted = details.when.isValid() ? details.when : QDateTime::currentDateTime();
    return details.dated.isValid() && details.dated <= counted ? details.dated.toLocalTime() : counted;
}

// Adds the address or counts its repeat in one statement. Only for ASCII values: the unique
// index on (AccountName, Email) folds their letter case as the lookup does. False when it did
// nothing: a value outside ASCII, or the rate at its limit.
bool countedInOneStatement(const QSqlDatabase &db, const QString &account, const QString &email,
                           const QString &domain, const BounceDetails &details)
{
    // A false return here makes countBounce fall back to countAfterLookup.
    if (!isAscii(account) || !isAscii(email))
        return false;
    // The column name is placed in the SQL text itself and is one of the five fixed names of
    // countColumns.
    const QString counter = countColumn(details.bounceClass);
    // On conflict the new spelling replaces AccountName, Email and Domain, and Coalesce keeps an
    // existing FirstBounced. The trailing Where stops the update once Rate is 32767, so the
    // statement then changes no row.
    const QString sql = QStringLiteral(
        "Insert into tblAddresses (AccountName, Email, Domain, Rate, BounceClass, LastStatus, LastDiagnostic, "
        "FirstBounced, LastBounced, %1) Values (?, ?, ?, 1, ?, ?, ?, ?, ?, 1) "
        "On Conflict (AccountName, Email) Do Update Set AccountName = excluded.AccountName, "
        "Email = excluded.Email, Domain = excluded.Domain, Rate = Rate + 1, BounceClass = excluded.BounceClass, "
        "LastStatus = excluded.LastStatus, LastDiagnostic = excluded.LastDiagnostic, "
        "FirstBounced = Coalesce(FirstBounced, excluded.FirstBounced), LastBounced = excluded.LastBounced, "
        "%1 = %1 + 1 Where Rate < 32767").arg(counter);
    // One text serves both FirstBounced and LastBounced; on a repeat, FirstBounced takes it only
    // when it was Null.
    const QString when = storedTime(details.when);
    // One changed row means the insert or the update happened. Zero means the Where held the
    // update back, and the caller then tries the lookup path.
    return executeRepeatedChange(db, sql,
                            {account, email, domain, details.bounceClass, details.status, details.diagnostic, when,
                             when})
        == 1;
}

// The lookup in every alphabet, then a new row or the repeat written back to the row found.
// False, with the row untouched, when its Rate is at its limit.
bool countAfterLookup(const QSqlDatabase &db, const QString &account, const QString &email, const QString &domain,
                      const BounceDetails &details)
{
    // Only the first row found is read and updated, even when several rows differ only in letter
    // case.
    const Snapshot rows = selectEqualIgnoringCase(
        db, QStringLiteral("Select Rate, AccountName, Email, FirstBounced from tblAddresses"),
        {{QStringLiteral("AccountName"), account}, {QStringLiteral("Email"), email}});
    const QString counter = countColumn(details.bounceClass);
    const QString when = storedTime(details.when);
    // No row matches, so the address is added with Rate 1 and a count of 1 in its class column.
    if (rows.isEmpty()) {
        insertRow(db, QStringLiteral("tblAddresses"),
                  {{QStringLiteral("AccountName"), account},
                   {QStringLiteral("Email"), email},
                   {QStringLiteral("Domain"), domain},
                   {QStringLiteral("Rate"), 1},
                   {QStringLiteral("BounceClass"), details.bounceClass},
                   {QStringLiteral("LastStatus"), details.status},
                   {QStringLiteral("LastDiagnostic"), details.diagnostic},
                   {QStringLiteral("FirstBounced"), when},
                   {QStringLiteral("LastBounced"), when},
                   {counter, 1}});
        return true;
    }
    // The rate is checked before any write, so a row at 32767 is left exactly as it was.
    const qint16 rate = toInt16(rows.value(0, QStringLiteral("Rate")));
    if (rate == std::numeric_limits<qint16>::max())
        return false;
    // Rows from earlier versions may hold a Null FirstBounced; it then takes this bounce's time.
    const QVariant first = rows.value(0, QStringLiteral("FirstBounced"));
    // The Where binds the AccountName and Email as they are stored, not the new spelling, so the
    // update reaches a row whose letter case differs and rewrites it to the new spelling. Rate is
    // raised through qint64, e.g. 32766 to 32767.
    executeStatement(db,
                     QStringLiteral("Update tblAddresses Set AccountName = ?, Email = ?, Domain = ?, Rate = ?, "
                                    "BounceClass = ?, LastStatus = ?, LastDiagnostic = ?, FirstBounced = ?, "
                                    "LastBounced = ?, %1 = %1 + 1 where AccountName = ? and Email = ?")
                         .arg(counter),
                     {account, email, domain, int(toInt16(qint64(rate) + 1)), details.bounceClass, details.status,
                      details.diagnostic, first.isNull() ? QVariant(when) : first, when,
                      rows.value(0, QStringLiteral("AccountName")), rows.value(0, QStringLiteral("Email"))});
    return true;
}

} // namespace

bool BouncedAddressStore::countBounce(const QSqlDatabase &db, const QString &accountName, const QString &email,
                                      const QString &domain, const BounceDetails &details)
{
    // The lookup runs only when the single statement returned false: for a value outside ASCII, or
    // for a rate at its limit, in which case the lookup also returns false.
    const bool counted = countedInOneStatement(db, accountName, email, domain, details)
        || countAfterLookup(db, accountName, email, domain, details);
    // Runs whatever the count returned, so the removal rule sees the bounce even when Rate could
    // not count it.
    RemovalStore::recordBounce(db, accountName, email, bounceTime(details), details);
    return counted;
}

namespace {

using AccountDatabaseAccess::hasClassColumns;

// A stored text that may be Null (rows of earlier versions), as an empty text.
QString textOrEmpty(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// Empty texts are stored as Null, as earlier versions left the class columns.
QVariant nullIfEmpty(const QString &text)
{
    // A Null typed as QString, so the bound parameter is stored as Null rather than as an empty
    // text.
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

} // namespace

namespace {

// The order of the list's query, ties in Email order so that pages never overlap. Each order
// is an index of the account database walked forwards or backwards (upgrade adds them).
QString orderOf(const AddressListQuery &query, bool classColumns, bool removal)
{
    using Column = AddressListQuery::Column;
    const QString direction = query.descending ? QStringLiteral(" Desc") : QString();
    // The Remove sort needs the joined verdicts. Without them it falls to the switch below and
    // sorts by Email alone. The first key runs against the chosen direction: ascending gives
    // "Coalesce(tmpRemoval.Remove, 0) Desc, tmpRemoval.Reason, Email", putting addresses to remove
    // first. Coalesce ranks rows without a verdict as 0.
    if (query.sortColumn == Column::Remove && removal)
        // Addresses to remove first, by their reason; ascending or descending as the others.
        return QStringLiteral("Coalesce(tmpRemoval.Remove, 0)%1, tmpRemoval.Reason%2, Email%2")
            .arg(query.descending ? QString() : QStringLiteral(" Desc"), direction);
    QString first;
    switch (query.sortColumn) {
    case Column::Email:
        break;
    case Column::Rate:
        first = QStringLiteral("Rate");
        break;
    case Column::BounceClass:
        // Without the class columns these sorts leave first empty, so the list is sorted by Email
        // only.
        first = classColumns ? QStringLiteral("BounceClass") : QString();
        break;
    case Column::LastStatus:
        first = classColumns ? QStringLiteral("LastStatus") : QString();
        break;
    case Column::Remove:
        break;
    }
    QStringList keys;
    if (!first.isEmpty())
        keys << first + direction;
    // Email ends every order of this path, so rows that are equal in the first key keep a fixed
    // order between pages.
    keys << QStringLiteral("Email") + direction;
    return keys.join(QStringLiteral(", "));
}

} // namespace

void AddressPages::open(const QSqlDatabase &db, const QString &accountName, const AddressListQuery &query,
                        qint32 pageSize, const RemovalRule *rule)
{
    // Clears any earlier list first. m_open becomes true only at the end, so a throw part way
    // through leaves the object closed.
    close();
    // Checked once here; every later page read uses this answer.
    m_classColumns = hasClassColumns(db);
    // A rule is ignored on a database without the class columns: m_rule stays empty and rows carry
    // no verdict.
    if (rule && m_classColumns) {
        m_rule = *rule;
        // Keeping or sorting by the verdicts needs them all; otherwise each page judges its own.
        if (query.onlyToRemove || query.sortColumn == AddressListQuery::Column::Remove) {
            // Judges every address of the account and marks the verdicts for the join that
            // fromClause adds while m_removal is true.
            RemovalStore::markForList(db, RemovalStore::judge(db, *rule, accountName));
            m_removal = true;
        }
    }
    // Rows are numbered in the order they were added: the list is every row up to the
    // highest number now, whatever a running check adds meanwhile.
    const QVariant last = selectSnapshot(db, QStringLiteral("Select Max(rowid) from tblAddresses")).value(0, 0);
    // An empty table gives Null, hence 0, and the list then takes no row.
    const qint64 lastRowId = last.isNull() ? 0 : last.toLongLong();
    // These must be set before readRows and the count, because fromClause, whereClause and
    // whereValues read them.
    m_query = query;
    m_account = accountName;
    m_lastRowId = lastRowId;
    // A page size of 0 or less skips the first read; m_pageSize then stays 0 from close(), and
    // pageCount() gives 0.
    if (pageSize > 0) {
        setPageSize(pageSize);
        // One row more than a page tells whether more follow. E.g. with page size 50, 37 rows give
        // the count 37 with no Count(*) query. 51 rows drop the extra and fall through to the
        // count below.
        QVector<AddressRow> first = readRows(db, qint64(pageSize) + 1, 0);
        if (first.size() <= pageSize) {
            m_count = qint32(first.size());
            m_firstPage = std::move(first);
            m_firstPageRead = true;
            m_open = true;
            return;
        }
        first.removeLast();
        m_firstPage = std::move(first);
        m_firstPageRead = true;
    }
    // Uses the same clause and values as the pages, so the count matches the rows that can be
    // read.
    const Snapshot counted =
        selectSnapshot(db, QStringLiteral("Select Count(*) from ") + fromClause() + whereClause(), whereValues());
    m_count = toInt32(counted.value(0, 0));
    m_open = true;
}

void AddressPages::setOrder(AddressListQuery::Column column, bool descending)
{
    // m_removal is not changed here. Choosing Column::Remove on a list opened without the joined
    // verdicts therefore sorts by Email only.
    m_query.sortColumn = column;
    m_query.descending = descending;
    // The cached first page was read in the old order, so it is dropped and read again on request.
    m_firstPage.clear();
    m_firstPageRead = false;
}

QString AddressPages::fromClause() const
{
    // The trailing space separates the table or join from the where clause that follows it.
    return QStringLiteral("tblAddresses") + (m_removal ? RemovalStore::RemovalJoin : QString()) + QLatin1Char(' ');
}

QString AddressPages::whereClause() const
{
    // The rowid cap fixed at opening keeps rows added later out of every count and page.
    QString where = QStringLiteral("where AccountName = ? And tblAddresses.rowid <= %1").arg(m_lastRowId);
    if (m_query.onlyToRemove)
        where += m_removal ? QStringLiteral(" And tmpRemoval.Remove = 1") : QStringLiteral(" And 0 = 1");
    // LIKE folds ASCII letters and is quick; other letters it takes as any character, and
    // GLOB then compares them in both cases.
    if (!m_query.contains.isEmpty())
        where += QStringLiteral(" And Email Like ? Escape '\\'");
    if (!isAscii(m_query.contains))
        where += QStringLiteral(" And Email Glob ?");
    return where;
}

QVariantList AddressPages::whereValues() const
{
    // Values are appended in the order of the clause's placeholders: account, LIKE pattern, then
    // GLOB pattern.
    QVariantList values{m_account};
    if (!m_query.contains.isEmpty())
        values << QLatin1Char('%') + anyCasePattern(m_query.contains) + QLatin1Char('%');
    if (!isAscii(m_query.contains))
        values << containsIgnoringCasePattern(m_query.contains);
    return values;
}

void AddressPages::setPageSize(qint32 pageSize)
{
    if (pageSize < 1)
        outOfRange();
    // Only a real change drops the cached first page; setting the same size keeps it.
    if (pageSize != m_pageSize) {
        m_firstPage.clear();
        m_firstPageRead = false;
    }
    m_pageSize = pageSize;
}

void AddressPages::close()
{
    // Resets every field to its default, so page() throws until open() runs again.
    m_open = false;
    m_query = AddressListQuery();
    m_classColumns = false;
    m_rule.reset();
    m_removal = false;
    m_account.clear();
    m_lastRowId = 0;
    m_count = 0;
    m_pageSize = 0;
    m_firstPage.clear();
    m_firstPageRead = false;
}

qint32 AddressPages::pageCount() const
{
    // With no page size there are no pages, so page() rejects every number.
    if (m_pageSize < 1)
        return 0;
    // Rounds up in 64 bits: 101 rows at 50 a page give (101 + 49) / 50 = 3.
    return qint32((qint64(m_count) + m_pageSize - 1) / m_pageSize);
}

QVector<AddressRow> AddressPages::page(const QSqlDatabase &db, qint32 pageNumber) const
{
    if (!m_open)
        throw VandrelException(3704, QStringLiteral("Operation is not allowed when the object is closed."),
                               kSource, 1240653);
    // With no rows pageCount() is 0, so even page 1 throws.
    if (pageNumber < 1 || pageNumber > pageCount())
        outOfRange();
    // Page 1 comes from the cache while opening's read is still valid.
    if (pageNumber == 1 && m_firstPageRead)
        return m_firstPage;
    // E.g. page 3 at 50 a page skips 100 rows; the product is taken in 64 bits.
    return readRows(db, m_pageSize, qint64(pageNumber - 1) * m_pageSize);
}

QVector<AddressRow> AddressPages::readRows(const QSqlDatabase &db, qint64 limit, qint64 offset) const
{
    QVector<AddressRow> rows;
    // An index gives the order; skipped rows are not read.
    const QString classColumns = m_classColumns ? QStringLiteral("BounceClass, LastStatus, LastBounced")
                                                : QStringLiteral("Null, Null, Null");
    const QString removalColumns =
        m_removal ? QStringLiteral("tmpRemoval.Reason, tmpRemoval.Remove") : QStringLiteral("Null, Null");
    const Snapshot found = selectSnapshot(
        db,
        QStringLiteral("Select Email, Rate, %1, %2 from %3%4 Order by %5 Limit %6 Offset %7")
            .arg(classColumns, removalColumns, fromClause(), whereClause(),
                 orderOf(m_query, m_classColumns, m_removal))
            .arg(limit)
            .arg(offset),
        whereValues());
    rows.reserve(found.rowCount());
    // Columns: 0 Email, 1 Rate, 2 BounceClass, 3 LastStatus, 4 LastBounced, 5 Reason, 6 Remove. A
    // Null Remove reads as 0, so toRemove is false.
    for (int row = 0; row < found.rowCount(); ++row)
        rows.push_back({toText(found.value(row, 0)), toInt16(found.value(row, 1)), textOrEmpty(found.value(row, 2)),
                        textOrEmpty(found.value(row, 3)), textOrEmpty(found.value(row, 4)),
                        textOrEmpty(found.value(row, 5)), found.value(row, 6).toInt() == 1});
    // With a rule but no joined verdicts, only the rows of this read are judged.
    if (m_rule && !m_removal)
        judgeRows(db, rows);
    return rows;
}

void AddressPages::judgeRows(const QSqlDatabase &db, QVector<AddressRow> &rows) const
{
    QStringList emails;
    emails.reserve(rows.size());
    for (const AddressRow &row : rows)
        emails << row.Email;
    QHash<QString, RemovalVerdict> verdicts;
    // Verdicts are keyed by the exact address text. A row missing from the answer takes a
    // default-constructed verdict.
    for (const JudgedAddress &judged : RemovalStore::judgeAddresses(db, *m_rule, m_account, emails))
        verdicts.insert(judged.email, judged.verdict);
    for (AddressRow &row : rows) {
        const RemovalVerdict verdict = verdicts.value(row.Email);
        row.removal = verdict.reason;
        row.toRemove = verdict.remove;
    }
}

namespace BouncedAddressStore {

QString storedDomain(const QString &email)
{
    if (email.isEmpty())
        return QString();
    const qsizetype dot = email.indexOf(QLatin1Char('.'));
    if (!email.contains(QLatin1Char('@')) || dot < 0)
        return QStringLiteral(".");
    return email.mid(dot);
}

int countFirstBouncedSince(const QSqlDatabase &db, const QString &accountName, const QString &since)
{
    // since is compared as text, which follows time order in the yyyy-MM-dd HH:mm:ss format
    // FirstBounced is stored in.
    return toInt32(selectSnapshot(db,
                                  QStringLiteral("Select Count(*) from tblAddresses where AccountName = ? "
                                                 "and FirstBounced >= ?"),
                                  {accountName, since})
                       .value(0, 0));
}

int deleteAllAddresses(const QSqlDatabase &db)
{
    return executeStatement(db, QStringLiteral("Delete from tblAddresses"));
}

void addAddresses(const QSqlDatabase &db, const QString &accountName, const QVector<AddressRow> &rows)
{
    // All rows are added in one transaction.
    inTransaction(db, [&] {
        for (const AddressRow &row : rows) {
            const qsizetype at = row.Email.indexOf(QLatin1Char('@'));
            insertRow(db, QStringLiteral("tblAddresses"),
                      {{QStringLiteral("AccountName"), accountName},
                       {QStringLiteral("Email"), row.Email},
                       {QStringLiteral("Domain"), at < 0 ? QString() : row.Email.mid(at + 1)},
                       {QStringLiteral("Rate"), int(row.Rate)},
                       {QStringLiteral("BounceClass"), nullIfEmpty(row.bounceClass)},
                       {QStringLiteral("LastStatus"), nullIfEmpty(row.lastStatus)},
                       {QStringLiteral("LastBounced"), nullIfEmpty(row.lastBounced)}});
        }
    });
}

int classCountIndex(const QString &bounceClass)
{
    static const QStringList classes{QStringLiteral("hard"), QStringLiteral("soft"), QStringLiteral("policy"),
                                     QStringLiteral("complaint")};
    const qsizetype at = classes.indexOf(bounceClass);
    // The lookup is case-sensitive; "unknown" and any other name give 4.
    return at < 0 ? 4 : int(at);
}

QVector<RecountedRow> rowsForRecount(const QSqlDatabase &db, const QString &accountName)
{
    // The account name is matched ignoring letter case, so rows stored under other spellings of it
    // are read too.
    const Snapshot rows = selectEqualIgnoringCase(
        db,
        QStringLiteral("Select Email, Rate, BounceClass, LastStatus, LastDiagnostic, FirstBounced, LastBounced, "
                       "HardCount, SoftCount, PolicyCount, ComplaintCount, UnknownCount, AccountName from tblAddresses"),
        {{QStringLiteral("AccountName"), accountName}});
    QVector<RecountedRow> result;
    result.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r) {
        RecountedRow row;
        row.email = rows.value(r, 0).toString();
        // A Null Rate or count reads as 0.
        row.rate = rows.value(r, 1).toInt();
        row.bounceClass = textOrEmpty(rows.value(r, 2));
        row.lastStatus = textOrEmpty(rows.value(r, 3));
        row.lastDiagnostic = textOrEmpty(rows.value(r, 4));
        row.firstBounced = textOrEmpty(rows.value(r, 5));
        row.lastBounced = textOrEmpty(rows.value(r, 6));
        // Columns 7 to 11 fill classCounts in the order of countColumns.
        for (int c = 0; c < 5; ++c)
            row.classCounts[c] = rows.value(r, 7 + c).toInt();
        result.push_back(row);
    }
    return result;
}

void writeRecounted(const QSqlDatabase &db, const QString &accountName, const RecountedRow &row)
{
    // Rate is capped to fit qint16, e.g. 40000 is stored as 32767; the class counts are written as
    // they are.
    const int rate = qMin(row.rate, int(std::numeric_limits<qint16>::max()));
    QVariantList values{rate, nullIfEmpty(row.bounceClass), nullIfEmpty(row.lastStatus),
                        nullIfEmpty(row.lastDiagnostic), nullIfEmpty(row.firstBounced), nullIfEmpty(row.lastBounced)};
    for (int count : row.classCounts)
        values << count;
    // Matches AccountName and Email with =; when no row matches, the row is added below instead.
    const int updated = executeStatement(
        db,
        QStringLiteral("Update tblAddresses Set Rate = ?, BounceClass = ?, LastStatus = ?, LastDiagnostic = ?, "
                       "FirstBounced = ?, LastBounced = ?, HardCount = ?, SoftCount = ?, PolicyCount = ?, "
                       "ComplaintCount = ?, UnknownCount = ? where AccountName = ? and Email = ?"),
        values + QVariantList{accountName, row.email});
    if (updated > 0)
        return;
    FieldValues fields{{QStringLiteral("AccountName"), accountName},
                       {QStringLiteral("Email"), row.email},
                       {QStringLiteral("Domain"), storedDomain(row.email)},
                       {QStringLiteral("Rate"), rate},
                       {QStringLiteral("BounceClass"), nullIfEmpty(row.bounceClass)},
                       {QStringLiteral("LastStatus"), nullIfEmpty(row.lastStatus)},
                       {QStringLiteral("LastDiagnostic"), nullIfEmpty(row.lastDiagnostic)},
                       {QStringLiteral("FirstBounced"), nullIfEmpty(row.firstBounced)},
                       {QStringLiteral("LastBounced"), nullIfEmpty(row.lastBounced)}};
    // The counts are added in countColumns order, matching classCounts.
    for (int c = 0; c < 5; ++c)
        fields.push_back({countColumns()[c], row.classCounts[c]});
    insertRow(db, QStringLiteral("tblAddresses"), fields);
}

} // namespace BouncedAddressStore

namespace BouncedAddressStore {
namespace {

const QString kPermanentClass = QStringLiteral("hard");

// The where clause of `rule` and the values it binds. Without the class columns (an earlier
// version's database not upgraded yet) no row is permanent.
struct Condition
{
    QString where;
    QVariantList values;
};

Condition exportCondition(const QSqlDatabase &db, ExportRule rule, qint16 rate)
{
    // Without the class columns "Null = ?" is never true in SQL. Permanent then takes no row, and
    // PermanentOrRateAtLeast takes rows by Rate alone.
    const auto bounceClass = [&] {
        return hasClassColumns(db) ? QStringLiteral("BounceClass") : QStringLiteral("Null");
    };
    switch (rule) {
    // All leaves the where clause empty and falls through to the empty Condition below.
    case ExportRule::All:
        break;
    case ExportRule::RateAtLeast:
        return {QStringLiteral("where Rate >= ?"), {int(rate)}};
    case ExportRule::Permanent:
        return {QStringLiteral("where %1 = ?").arg(bounceClass()), {kPermanentClass}};
    case ExportRule::PermanentOrRateAtLeast:
        return {QStringLiteral("where %1 = ? Or Rate >= ?").arg(bounceClass()), {kPermanentClass, int(rate)}};
    case ExportRule::ToRemove:
        outOfRange();   // no condition of this table: the rule reads the bounces
    }
    return {};
}

// Enough values per statement to keep a large delete to a few hundred statements, and well
// below the driver's limit of bound parameters.
constexpr int kRowsPerDelete = 500;

// Deletes the rows whose `column` is one of `values` (and that meet `condition`, which binds
// `conditionValues` and ends in "And "), in one transaction. The number of rows deleted.
int deleteInBatches(QSqlDatabase db, const QString &column, const QVariantList &values,
                    const QString &condition = {}, const QVariantList &conditionValues = {})
{
    int deleted = 0;
    inTransaction(db, [&] {
        // Each statement binds the condition's values first, then the batch, in the order of its
        // placeholders. An empty list runs no statement and returns 0.
        for (qsizetype first = 0; first < values.size(); first += kRowsPerDelete) {
            const QVariantList batch = values.mid(first, kRowsPerDelete);
            const QStringList marks(batch.size(), QStringLiteral("?"));
            deleted += executeStatement(db,
                                        QStringLiteral("Delete from tblAddresses where ") + condition + column
                                            + QStringLiteral(" in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                                        conditionValues + batch);
        }
    });
    return deleted;
}

} // namespace

int countForExport(const QSqlDatabase &db, ExportRule rule, qint16 rate)
{
    const Condition condition = exportCondition(db, rule, rate);
    const Snapshot count = selectSnapshot(db, QStringLiteral("Select Count(*) from tblAddresses ") + condition.where,
                                          condition.values);
    // An empty result counts as 0.
    return count.isEmpty() ? 0 : toInt32(count.value(0, 0));
}

ExportSelection selectForExport(const QSqlDatabase &db, ExportRule rule, qint16 rate)
{
    const Condition condition = exportCondition(db, rule, rate);
    // Rows come in rowid order, the order in which they were stored.
    const Snapshot rows = selectSnapshot(
        db, QStringLiteral("Select rowid, Email, Rate from tblAddresses ") + condition.where
                + QStringLiteral(" Order by rowid"),
        condition.values);
    ExportSelection selection;
    selection.rows.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r) {
        ExportedAddress address;
        // The rowid is kept so that deleteExported removes exactly these rows.
        address.rowId = rows.value(r, 0).toLongLong();
        address.Email = rows.value(r, 1).toString();
        address.Rate = toInt32(rows.value(r, 2));
        selection.rows.push_back(std::move(address));
    }
    return selection;
}

int deleteExported(QSqlDatabase db, const ExportSelection &selection)
{
    QVariantList ids;
    ids.reserve(selection.rowCount());
    for (const ExportedAddress &address : selection.rows)
        ids << address.rowId;
    // Deleting by rowid leaves rows added after the selection in place.
    return deleteInBatches(db, QStringLiteral("rowid"), ids);
}

int deleteAddresses(QSqlDatabase db, const QString &accountName, const QStringList &emails)
{
    QVariantList values;
    values.reserve(emails.size());
    for (const QString &email : emails)
        values << email;
    // The account is bound before the addresses. Email is matched with =, so an address must be
    // given as it is stored.
    return deleteInBatches(db, QStringLiteral("Email"), values, QStringLiteral("AccountName = ? And "),
                           {accountName});
}

} // namespace BouncedAddressStore
