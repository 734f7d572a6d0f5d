#include "data/RemovalStore.h"

#include "data/Query.h"
#include "data/SettingsStore.h"

#include <QHash>

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString textOrEmpty(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

QVariant nullIfEmpty(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// Fills tblBounces with one bounce of `bounceClass` for each address whose count of that class
// is above 0 and that has none of it yet, at its latest known time.
QString seededClass(const char *bounceClass, const char *countColumn)
{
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

const QString RemovalJoin = QStringLiteral(" Left Join temp.tmpRemoval On tmpRemoval.AddressRowId = tblAddresses.rowid");

QStringList upgradeStatements()
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS tblBounces (AccountName VARCHAR(50) COLLATE NOCASE, "
                       "Email VARCHAR(100) NOT NULL COLLATE NOCASE, Bounced VARCHAR(19) NOT NULL, "
                       "BounceClass VARCHAR(10) NOT NULL, Status VARCHAR(10), Diagnostic VARCHAR(200))"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idxBouncesAddress ON tblBounces (AccountName, Email, Bounced)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idxBouncesClass ON tblBounces (BounceClass, Bounced)"),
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
    insertRow(db, QStringLiteral("tblBounces"),
              {{QStringLiteral("AccountName"), accountName},
               {QStringLiteral("Email"), email},
               {QStringLiteral("Bounced"), bounced.toString(kTimeFormat)},
               {QStringLiteral("BounceClass"), details.bounceClass},
               {QStringLiteral("Status"), nullIfEmpty(details.status)},
               {QStringLiteral("Diagnostic"), nullIfEmpty(details.diagnostic)}});
}

QVector<JudgedAddress> judge(const QSqlDatabase &db, const RemovalRule &rule, const QString &accountName)
{
    // Only the bounces the rule can count: hard bounces and complaints at any time, the others
    // within its window.
    QString sql = QStringLiteral(
        "Select tblAddresses.rowid, tblAddresses.AccountName, tblAddresses.Email, tblAddresses.Rate, b.Bounced, "
        "b.BounceClass, b.Status, b.Diagnostic from tblBounces b Join tblAddresses On "
        "tblAddresses.AccountName = b.AccountName And tblAddresses.Email = b.Email "
        "where (b.BounceClass In ('hard', 'complaint') Or b.Bounced >= ?)");
    QVariantList values{rule.windowStart().toString(kTimeFormat)};
    if (!accountName.isEmpty()) {
        sql += QStringLiteral(" And tblAddresses.AccountName = ?");
        values << accountName;
    }
    const Snapshot rows = selectSnapshot(db, sql + QStringLiteral(" Order by tblAddresses.rowid"), values);
    QVector<JudgedAddress> judged;
    for (int r = 0; r < rows.rowCount();) {
        JudgedAddress address;
        address.rowId = rows.value(r, 0).toLongLong();
        address.accountName = rows.value(r, 1).toString();
        address.email = rows.value(r, 2).toString();
        address.rate = toInt32(rows.value(r, 3));
        QVector<RecordedBounce> history;
        for (; r < rows.rowCount() && rows.value(r, 0).toLongLong() == address.rowId; ++r)
            history.push_back({QDateTime::fromString(rows.value(r, 4).toString(), kTimeFormat),
                               rows.value(r, 5).toString(), textOrEmpty(rows.value(r, 6)),
                               textOrEmpty(rows.value(r, 7))});
        address.verdict = rule.judge(address.email, history);
        if (!address.verdict.reason.isEmpty())
            judged.push_back(std::move(address));
    }
    return judged;
}

ExportSelection selectForRemoval(const QSqlDatabase &db, const RemovalRule &rule)
{
    ExportSelection selection;
    for (const JudgedAddress &address : judge(db, rule))
        if (address.verdict.remove)
            selection.rows.push_back({address.email, address.rate, address.rowId});
    return selection;
}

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
    executeStatement(db, QStringLiteral("Create Temp Table If Not Exists tmpRemoval (AddressRowId INTEGER PRIMARY "
                                        "KEY, Remove INTEGER NOT NULL, Reason TEXT NOT NULL)"));
    inTransaction(db, [&] {
        executeStatement(db, QStringLiteral("Delete from temp.tmpRemoval"));
        for (qsizetype first = 0; first < judged.size(); first += kRowsPerInsert) {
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
    executeStatement(settings, QStringLiteral("CREATE TABLE IF NOT EXISTS tblProtected "
                                              "(Entry VARCHAR(255) NOT NULL COLLATE NOCASE PRIMARY KEY)"));
}

QStringList protectedEntries(const QSqlDatabase &settings)
{
    const Snapshot rows = selectSnapshot(settings, QStringLiteral("Select Entry from tblProtected Order by rowid"));
    QStringList entries;
    for (int r = 0; r < rows.rowCount(); ++r)
        entries << rows.value(r, 0).toString();
    return entries;
}

void writeProtectedEntries(QSqlDatabase settings, const QStringList &entries)
{
    inTransaction(settings, [&] {
        executeStatement(settings, QStringLiteral("Delete from tblProtected"));
        for (const QString &entry : entries)
            executeStatement(settings, QStringLiteral("Insert or Ignore into tblProtected (Entry) Values (?)"), {entry});
    });
}

RemovalRule currentRule(const QSqlDatabase &settings, const QDateTime &now)
{
    const std::optional<SettingsRow> row = SettingsStore::readSettings(settings);
    return RemovalRule(row ? row->removal : RemovalPolicy(), ProtectedAddresses(protectedEntries(settings)), now);
}

} // namespace RemovalStore
