/*
 * Keeps each address's bounces as rows of tblBounces and applies a RemovalRule to them.
 * upgradeStatements creates the table, its index and a trigger that deletes an address's bounces
 * with it, then fills the table from the archive, from tblAddresses' latest bounce and from its
 * hard and complaint counts. judgeWhere lets the database count bounce classes per address and
 * pass on only candidates, then rebuilds a BounceSummary from each row and leaves the decision to
 * the rule. markForList puts the verdicts into a temporary table that RemovalJoin attaches to
 * tblAddresses by rowid; currentRule builds the rule from the settings database.
 */
#include "data/RemovalStore.h"

#include "data/Query.h"
#include "data/SettingsStore.h"

#include <limits>

namespace {

// Fixed-width times sort as text in time order, which the SQL comparisons with "Bounced >= ?" and
// Max(Bounced) rely on.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString textOrEmpty(const QVariant &value)
{
    // A NULL column becomes an empty string, which QDateTime::fromString turns into an invalid
    // time.
    return value.isNull() ? QString() : value.toString();
}

QVariant nullIfEmpty(const QString &text)
{
    // A null variant of type QString makes an empty status or diagnostic a NULL column instead of
    // ''.
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// Fills tblBounces with one bounce of `bounceClass` for each address whose count of that class
// is above 0 and that has none of it yet, at its latest known time.
QString seededClass(const char *bounceClass, const char *countColumn)
{
    // One row is added however large the count, timed at LastBounced or else FirstBounced;
    // addresses with neither are skipped, and NOT EXISTS leaves alone any address that already has
    // a row of that class.
    return QStringLiteral("INSERT INTO tblBounces (AccountName, Email, Bounced, BounceClass) "
                          "SELECT AccountName, Email, Coalesce(LastBounced, FirstBounced), '%1' FROM tblAddresses a "
                          "WHERE %2 > 0 AND Coalesce(LastBounced, FirstBounced) IS NOT NULL AND NOT EXISTS "
                          "(SELECT 1 FROM tblBounces b WHERE b.AccountName = a.AccountName AND b.Email = a.Email "
                          "AND b.BounceClass = '%1')")
        .arg(QLatin1String(bounceClass), QLatin1String(countColumn));
}

// Rows of one insert: three values each, well below the driver's limit of bound parameters.
constexpr int kRowsPerInsert = 300;

} // namespace

namespace RemovalStore {

// A left join keeps addresses without a verdict; their tmpRemoval columns are NULL.
const QString RemovalJoin = QStringLiteral(" Left Join temp.tmpRemoval On tmpRemoval.AddressRowId = tblAddresses.rowid");

QStringList upgradeStatements()
{
    // The order matters: the archive rows go in first, the latest-bounce rows only for addresses
    // still without any row, and the seeded classes last, each skipping what the earlier ones
    // supplied.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS tblBounces (AccountName VARCHAR(50) COLLATE NOCASE, "
                       "Email VARCHAR(100) NOT NULL COLLATE NOCASE, Bounced VARCHAR(19) NOT NULL, "
                       "BounceClass VARCHAR(10) NOT NULL, Status VARCHAR(10), Diagnostic VARCHAR(200))"),
        // Holds all the rule counts, address by address.
        QStringLiteral("CREATE INDEX IF NOT EXISTS idxBouncesAddress ON tblBounces (AccountName, Email, BounceClass, "
                       "Bounced)"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trgAddressesBounces AFTER DELETE ON tblAddresses BEGIN "
                       "DELETE FROM tblBounces WHERE AccountName = old.AccountName AND Email = old.Email; END"),
        // The archive knows each bounce with its time.
        QStringLiteral("INSERT INTO tblBounces (AccountName, Email, Bounced, BounceClass, Status, Diagnostic) "
                       "SELECT a.AccountName, a.Email, r.Received, Coalesce(x.BounceClass, 'unknown'), x.Status, "
                       "x.Diagnostic FROM tblArchiveAddresses x JOIN tblArchive r ON r.Id = x.ArchiveId "
                       "JOIN tblAddresses a ON a.Email = x.Email"),
        // Addresses older than the archive: their latest bounce.
        QStringLiteral("INSERT INTO tblBounces (AccountName, Email, Bounced, BounceClass, Status, Diagnostic) "
                       "SELECT AccountName, Email, LastBounced, Coalesce(BounceClass, 'unknown'), LastStatus, "
                       "LastDiagnostic FROM tblAddresses a WHERE LastBounced IS NOT NULL AND NOT EXISTS "
                       "(SELECT 1 FROM tblBounces b WHERE b.AccountName = a.AccountName AND b.Email = a.Email)"),
        seededClass("hard", "HardCount"),
        seededClass("complaint", "ComplaintCount"),
    };
}

void recordBounce(const QSqlDatabase &db, const QString &accountName, const QString &email, const QDateTime &bounced,
                  const BounceDetails &details)
{
    // The time is stored in kTimeFormat so it compares with the window start as text.
    insertRow(db, QStringLiteral("tblBounces"),
              {{QStringLiteral("AccountName"), accountName},
               {QStringLiteral("Email"), email},
               {QStringLiteral("Bounced"), bounced.toString(kTimeFormat)},
               {QStringLiteral("BounceClass"), details.bounceClass},
               {QStringLiteral("Status"), nullIfEmpty(details.status)},
               {QStringLiteral("Diagnostic"), nullIfEmpty(details.diagnostic)}});
}

namespace {

// The verdicts of the database's addresses (of `accountName` when given; of `emails` of it
// when given), in the order the addresses were stored.
QVector<JudgedAddress> judgeWhere(const QSqlDatabase &db, const RemovalRule &rule, const QString &accountName,
                                  const QStringList &emails)
{
    // Counted per address in the database (an index holds what is counted), and only for the
    // addresses that may go: a hard bounce or complaint, or as many others in the window as
    // the rule asks for. The rule decides.
    const QString windowStart = rule.windowStart().toString(kTimeFormat);
    // The soft threshold also feeds the SQL pre-filter below.
    const qint16 soft = rule.policy().soft;
    const QString inWindow = QStringLiteral("And Bounced >= ?");
    // SQLite evaluates a comparison to 0 or 1, so each Sum counts the rows of one class; hard and
    // complaint sums have no window, the other three take "And Bounced >= ?".
    QString counted = QStringLiteral(
        "Select AccountName, Email, Sum(BounceClass = 'hard') As Hard, Sum(BounceClass = 'complaint') As Complaints, "
        "Sum(BounceClass = 'soft' %1), Sum(BounceClass = 'policy' %1), "
        "Sum(BounceClass Not In ('hard', 'complaint', 'soft', 'policy') %1), "
        "Max(Case When BounceClass = 'complaint' Then Bounced End) As LatestComplaint from tblBounces ")
                          .arg(inWindow);
    // Placeholders bind by position, and the three windowed sums come first in the SQL text.
    QVariantList values{windowStart, windowStart, windowStart};
    if (!accountName.isEmpty()) {
        counted += QStringLiteral("where AccountName = ? ");
        values << accountName;
    }
    if (!emails.isEmpty()) {
        // One placeholder per email; judgeAddresses keeps a call to at most kRowsPerInsert of
        // them.
        counted += QStringLiteral("And Email In (%1) ").arg(QStringList(emails.size(), QStringLiteral("?")).join(QLatin1Char(',')));
        for (const QString &email : emails)
            values << email;
    }
    // Only addresses with a hard bounce, a complaint, or enough windowed others come back. With
    // soft at 5, an address with four soft bounces in the window and nothing else returns no row.
    counted += QStringLiteral("Group by AccountName, Email Having Hard > 0 Or Complaints > 0 Or "
                              "Sum(BounceClass Not In ('hard', 'complaint') %1) >= ?")
                   .arg(inWindow);
    // The window start and then the threshold, in the order of the Having clause; a soft count of
    // 0 binds the largest int so that part admits no address.
    values << windowStart << (soft > 0 ? int(soft) : std::numeric_limits<int>::max());
    // The selected columns are rowid, AccountName, Email and Rate (0 to 3), then the counts:
    // AccountName and Email at 4 and 5, the five sums at 6 to 10 and LatestComplaint at 11. Last,
    // at 12, comes the newest hard bounce packed as time, status and diagnostic joined by tabs.
    // Results come in rowid order, the order addresses were stored.
    const Snapshot rows = selectSnapshot(
        db,
        QStringLiteral("Select tblAddresses.rowid, tblAddresses.AccountName, tblAddresses.Email, tblAddresses.Rate, "
                       "c.*, (Select Bounced || char(9) || Coalesce(Status, '') || char(9) || Coalesce(Diagnostic, '') "
                       "from tblBounces h where h.AccountName = c.AccountName And h.Email = c.Email And "
                       "h.BounceClass = 'hard' Order by h.Bounced Desc Limit 1) from (%1) c Join tblAddresses On "
                       "tblAddresses.AccountName = c.AccountName And tblAddresses.Email = c.Email "
                       "Order by tblAddresses.rowid")
            .arg(counted),
        values);
    QVector<JudgedAddress> judged;
    for (int r = 0; r < rows.rowCount(); ++r) {
        JudgedAddress address;
        address.rowId = rows.value(r, 0).toLongLong();
        address.accountName = rows.value(r, 1).toString();
        address.email = rows.value(r, 2).toString();
        address.rate = toInt32(rows.value(r, 3));
        BounceSummary summary;
        summary.hard = rows.value(r, 6).toInt();
        summary.complaints = rows.value(r, 7).toInt();
        summary.soft = rows.value(r, 8).toInt();
        summary.policy = rows.value(r, 9).toInt();
        summary.unknown = rows.value(r, 10).toInt();
        summary.latestComplaint = QDateTime::fromString(textOrEmpty(rows.value(r, 11)), kTimeFormat);
        // "…\t5.1.1\tuser unknown" splits into three parts. Without a hard bounce the column is
        // NULL, the split gives one empty part, and value() yields an invalid time and empty
        // texts.
        const QStringList hard = textOrEmpty(rows.value(r, 12)).split(QLatin1Char('\t'));
        summary.latestHard = {QDateTime::fromString(hard.value(0), kTimeFormat), QStringLiteral("hard"), hard.value(1),
                              hard.value(2)};
        // The SQL only narrows the candidates; the rule decides. Addresses with an empty reason
        // are dropped, while protected ones stay with "protected".
        address.verdict = rule.judge(address.email, summary);
        if (!address.verdict.reason.isEmpty())
            judged.push_back(std::move(address));
    }
    return judged;
}

} // namespace

QVector<JudgedAddress> judge(const QSqlDatabase &db, const RemovalRule &rule, const QString &accountName)
{
    return judgeWhere(db, rule, accountName, {});
}

QVector<JudgedAddress> judgeAddresses(const QSqlDatabase &db, const RemovalRule &rule, const QString &accountName,
                                      const QStringList &emails)
{
    QVector<JudgedAddress> judged;
    // 650 emails run as three queries of 300, 300 and 50, appended in that order, so rowid order
    // holds only within each query.
    for (qsizetype first = 0; first < emails.size(); first += kRowsPerInsert)
        judged += judgeWhere(db, rule, accountName, emails.mid(first, kRowsPerInsert));
    return judged;
}

ExportSelection selectForRemoval(const QSqlDatabase &db, const RemovalRule &rule)
{
    ExportSelection selection;
    // Only verdicts that remove are selected, so protected addresses are left out.
    for (const JudgedAddress &address : judge(db, rule))
        if (address.verdict.remove)
            selection.rows.push_back({address.email, address.rate, address.rowId});
    return selection;
}

// Deleting every bounce row of an address removes all the history the rule counts, so it stays
// until it bounces again; kept sums executeStatement's results over the deletes.
int keepAddresses(QSqlDatabase db, const QString &accountName, const QStringList &emails)
{
    int kept = 0;
    inTransaction(db, [&] {
        for (const QString &email : emails)
            kept += executeStatement(db, QStringLiteral("Delete from tblBounces where AccountName = ? and Email = ?"),
                                     {accountName, email});
    });
    return kept;
}

void markForList(QSqlDatabase db, const QVector<JudgedAddress> &judged)
{
    // A temp table belongs to this connection; it is created on first use and emptied and refilled
    // in one transaction, so the join sees the whole old set or the whole new one.
    executeStatement(db, QStringLiteral("Create Temp Table If Not Exists tmpRemoval (AddressRowId INTEGER PRIMARY "
                                        "KEY, Remove INTEGER NOT NULL, Reason TEXT NOT NULL)"));
    inTransaction(db, [&] {
        executeStatement(db, QStringLiteral("Delete from temp.tmpRemoval"));
        for (qsizetype first = 0; first < judged.size(); first += kRowsPerInsert) {
            // 650 verdicts are inserted as 300, 300 and 50 rows, with three bound values per row.
            const qsizetype count = qMin<qsizetype>(kRowsPerInsert, judged.size() - first);
            QVariantList values;
            for (qsizetype i = first; i < first + count; ++i)
                values << judged[i].rowId << (judged[i].verdict.remove ? 1 : 0) << judged[i].verdict.reason;
            executeStatement(db,
                             QStringLiteral("Insert into temp.tmpRemoval (AddressRowId, Remove, Reason) Values ")
                                 + QStringList(count, QStringLiteral("(?, ?, ?)")).join(QLatin1Char(',')),
                             values);
        }
    });
}

void upgradeSettings(const QSqlDatabase &settings)
{
    // The NOCASE primary key makes entries differing only in letter case one entry; the insert
    // below ignores the later one.
    executeStatement(settings, QStringLiteral("CREATE TABLE IF NOT EXISTS tblProtected "
                                              "(Entry VARCHAR(255) NOT NULL COLLATE NOCASE PRIMARY KEY)"));
}

QStringList protectedEntries(const QSqlDatabase &settings)
{
    // rowid order returns the entries as they were written.
    const Snapshot rows = selectSnapshot(settings, QStringLiteral("Select Entry from tblProtected Order by rowid"));
    QStringList entries;
    for (int r = 0; r < rows.rowCount(); ++r)
        entries << rows.value(r, 0).toString();
    return entries;
}

void writeProtectedEntries(QSqlDatabase settings, const QStringList &entries)
{
    inTransaction(settings, [&] {
        // The whole list is replaced in one transaction, so a failure leaves the earlier entries.
        executeStatement(settings, QStringLiteral("Delete from tblProtected"));
        for (const QString &entry : entries)
            executeStatement(settings, QStringLiteral("Insert or Ignore into tblProtected (Entry) Values (?)"), {entry});
    });
}

RemovalRule currentRule(const QSqlDatabase &settings, const QDateTime &now)
{
    const std::optional<SettingsRow> row = SettingsStore::readSettings(settings);
    // Without a settings row the default policy applies: one hard bounce, one complaint, or five
    // others within 30 days.
    return RemovalRule(row ? row->removal : RemovalPolicy(), ProtectedAddresses(protectedEntries(settings)), now);
}

} // namespace RemovalStore
