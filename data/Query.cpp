#include "data/Query.h"

#include "data/VandrelError.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <limits>
#include <map>
#include <memory>

namespace {

const QString kSource = QStringLiteral("Vandrel Database");

[[noreturn]] void throwSqlError(const QSqlError &error, const QString &sql)
{
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Database statement failed");
    Q_UNUSED(sql);
    throw databaseError(text, kSource);
}

// Prepared statements per connection, reused: preparing costs more than running the small
// statements of a scan. A cached statement is always finished (reset) before the helper
// returns, so it holds no lock and no open result while it waits for its next use.
class StatementCache
{
public:
    QSqlQuery &statement(const QSqlDatabase &db, const QString &sql, bool &fresh)
    {
        auto &perConnection = m_statements[db.connectionName()];
        auto found = perConnection.find(sql);
        fresh = found == perConnection.end();
        if (!fresh)
            return *found->second;
        // Statements with composed numbers can be many; keep the cache small.
        if (perConnection.size() >= kMaxPerConnection)
            perConnection.clear();
        auto query = std::make_unique<QSqlQuery>(db);
        query->setForwardOnly(true);
        return *perConnection.emplace(sql, std::move(query)).first->second;
    }

    void forget(const QString &connectionName, const QString &sql)
    {
        m_statements[connectionName].erase(sql);
    }

    void forgetConnection(const QString &connectionName) { m_statements.erase(connectionName); }

private:
    static constexpr size_t kMaxPerConnection = 64;
    std::map<QString, std::map<QString, std::unique_ptr<QSqlQuery>>> m_statements;
};

StatementCache &statementCache()
{
    static StatementCache cache;
    return cache;
}

QSqlQuery &prepared(const QSqlDatabase &db, const QString &sql, const QVariantList &params)
{
    if (!db.isValid() || !db.isOpen())
        throw VandrelException(3704, QStringLiteral("Operation is not allowed when the object is closed."),
                               kSource, 1240653);
    bool fresh = false;
    QSqlQuery &query = statementCache().statement(db, sql, fresh);
    if (fresh && !query.prepare(sql)) {
        const QSqlError error = query.lastError();
        statementCache().forget(db.connectionName(), sql);
        throwSqlError(error, sql);
    }
    for (int i = 0; i < params.size(); ++i)
        query.bindValue(i, params[i]);
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        query.finish();
        throwSqlError(error, sql);
    }
    return query;
}

} // namespace

Snapshot::Snapshot(QStringList columns, QVector<QVector<QVariant>> rows)
    : m_columns(std::move(columns)), m_rows(std::move(rows))
{
}

QVariant Snapshot::value(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        throw VandrelException(3021,
                               QStringLiteral("Either BOF or EOF is True, or the current record has been deleted."),
                               kSource, 1240640);
    return m_rows[row][column];
}

QVariant Snapshot::value(int row, const QString &column) const
{
    for (int c = 0; c < columnCount(); ++c)
        if (m_columns[c].compare(column, Qt::CaseInsensitive) == 0)
            return value(row, c);
    throw VandrelException(3265,
                           QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal."),
                           kSource, 1240649);
}

Snapshot selectSnapshot(const QSqlDatabase &db, const QString &sql, const QVariantList &params)
{
    QSqlQuery &query = prepared(db, sql, params);
    const QSqlRecord record = query.record();
    QStringList columns;
    for (int c = 0; c < record.count(); ++c)
        columns << record.fieldName(c);
    QVector<QVector<QVariant>> rows;
    while (query.next()) {
        QVector<QVariant> row(record.count());
        for (int c = 0; c < record.count(); ++c)
            row[c] = query.value(c);
        rows.push_back(std::move(row));
    }
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid())
        throwSqlError(error, sql);
    return Snapshot(std::move(columns), std::move(rows));
}

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

QString containsIgnoringCasePattern(const QString &text)
{
    QString pattern = QStringLiteral("*");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            pattern += text.mid(i, 2);   // one character, two code units; no case pairs here
            ++i;
            continue;
        }
        const QChar lower = c.toLower();
        const QChar upper = c.toUpper();
        if (lower != upper) {
            pattern += QLatin1Char('[') + lower + upper;
            if (c != lower && c != upper)
                pattern += c;   // a title-case letter
            pattern += QLatin1Char(']');
        }
        else if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('['))
            pattern += QLatin1Char('[') + c + QLatin1Char(']');
        else
            pattern += c;
    }
    return pattern + QLatin1Char('*');
}

QString anyCasePattern(const QString &value)
{
    QString pattern;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c.unicode() > 0x7F) {
            pattern += QLatin1Char('_');
            if (c.isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate())
                ++i;   // one character, two code units
            continue;
        }
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    return pattern;
}

Snapshot selectEqualIgnoringCase(const QSqlDatabase &db, const QString &select,
                                 const TextMatches &matches)
{
    QStringList conditions;
    QVariantList params;
    bool compareHere = false;
    for (const auto &[column, value] : matches) {
        if (isAscii(value)) {
            conditions << column + QStringLiteral(" = ? COLLATE NOCASE");
            params << value;
        } else {
            conditions << column + QStringLiteral(" LIKE ? ESCAPE '\\'");
            params << anyCasePattern(value);
            compareHere = true;
        }
    }
    const Snapshot candidates = selectSnapshot(
        db, select + QStringLiteral(" where ") + conditions.join(QStringLiteral(" and ")), params);
    if (!compareHere)
        return candidates;
    QVector<QVector<QVariant>> rows;
    for (int row = 0; row < candidates.rowCount(); ++row) {
        const bool equal = std::all_of(matches.begin(), matches.end(), [&](const auto &match) {
            return candidates.value(row, match.first).toString().compare(match.second, Qt::CaseInsensitive) == 0;
        });
        if (equal)
            rows.push_back(candidates.rows().at(row));
    }
    return Snapshot(candidates.columns(), std::move(rows));
}

int executeStatement(const QSqlDatabase &db, const QString &sql, const QVariantList &params)
{
    QSqlQuery &query = prepared(db, sql, params);
    const int affected = query.numRowsAffected();
    query.finish();
    return affected;
}

namespace {

// Led by a WITH clause, a data-changing statement is a query to the driver, which keeps it prepared.
QString repeatedChange(const QString &sql)
{
    return QStringLiteral("With vandrel_repeated (x) As (Select 1) ") + sql;
}

} // namespace

int executeRepeatedChange(const QSqlDatabase &db, const QString &sql, const QVariantList &params)
{
    prepared(db, repeatedChange(sql), params).finish();
    // The driver counts no rows for a query: SQLite tells what the statement changed.
    QSqlQuery &changes = prepared(db, QStringLiteral("Select changes()"), {});
    const int changed = changes.next() ? changes.value(0).toInt() : -1;
    changes.finish();
    return changed;
}

Snapshot selectFromRepeatedChange(const QSqlDatabase &db, const QString &sql, const QVariantList &params)
{
    return selectSnapshot(db, repeatedChange(sql), params);
}

void insertRow(const QSqlDatabase &db, const QString &table, const FieldValues &fields)
{
    QStringList names, marks;
    QVariantList values;
    for (const auto &[name, value] : fields) {
        names << name;
        marks << QStringLiteral("?");
        values << value;
    }
    executeStatement(db,
                     QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                     values);
}

int updateRows(const QSqlDatabase &db, const QString &table, const FieldValues &fields,
               const QString &where, const QVariantList &whereParams)
{
    QStringList sets;
    QVariantList values;
    for (const auto &[name, value] : fields) {
        sets << name + QStringLiteral(" = ?");
        values << value;
    }
    values << whereParams;
    QString sql = QStringLiteral("UPDATE %1 SET %2").arg(table, sets.join(QStringLiteral(", ")));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return executeStatement(db, sql, values);
}

qint16 toInt16(qint64 value)
{
    if (value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max())
        throw overflowError(QStringLiteral("Vandrel"));
    return qint16(value);
}

namespace {

// A stored number rounded to an integer of type T, as the classic runtime converted it.
template <typename T>
T checkedInteger(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        throw invalidUseOfNullError(QStringLiteral("Vandrel"));
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        throw VandrelException(13, QStringLiteral("Type mismatch"), QStringLiteral("Vandrel"),
                               ErrorCodes::HelpContextBase + 13);
    if (number < double(std::numeric_limits<T>::min()) - 0.5
        || number >= double(std::numeric_limits<T>::max()) + 0.5)
        throw overflowError(QStringLiteral("Vandrel"));
    return T(qRound64(number));
}

} // namespace

qint16 toInt16(const QVariant &value)
{
    return checkedInteger<qint16>(value);
}

qint32 toInt32(const QVariant &value)
{
    return checkedInteger<qint32>(value);
}

QString toText(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        throw invalidUseOfNullError(QStringLiteral("Vandrel"));
    return value.toString();
}

QString quotedIdentifier(const QString &name, const QStringList &knownNames, QChar quote)
{
    if (!knownNames.contains(name))
        throw VandrelException(3265, QStringLiteral("Unknown table or column: ") + name, kSource, 1240649);
    const QChar close = quote == QLatin1Char('[') ? QLatin1Char(']') : quote;
    QString quoted = name;
    quoted.replace(close, QString(2, close));
    return quote + quoted + close;
}

namespace {

// Open transactions per connection: an inner one becomes a savepoint of the outer one, so a
// routine that needs its statements to succeed or fail together works inside a longer
// transaction of its caller too.
std::map<QString, int> &transactionDepths()
{
    static std::map<QString, int> depths;
    return depths;
}

QString savepointName(int depth)
{
    return QStringLiteral("vandrel_sp%1").arg(depth);
}

// SQLite ends a transaction by itself after an I/O error or a full disk, while the ODBC driver
// still counts it as open: the driver's rollback then fails, the connection stays out of
// autocommit and cannot be closed. A transaction begun for the driver to roll back puts both
// in step again.
void endLostTransaction(QSqlDatabase &db)
{
    {
        QSqlQuery begin(db);
        begin.exec(QStringLiteral("BEGIN"));
    }
    db.rollback();
}

} // namespace

void beginTransaction(QSqlDatabase &db)
{
    int &depth = transactionDepths()[db.connectionName()];
    if (depth == 0) {
        if (!db.transaction())
            throwSqlError(db.lastError(), QStringLiteral("BEGIN"));
    } else {
        executeStatement(db, QStringLiteral("SAVEPOINT ") + savepointName(depth));
    }
    ++depth;
}

void commitTransaction(QSqlDatabase &db)
{
    int &depth = transactionDepths()[db.connectionName()];
    if (depth <= 0)
        return;
    // A commit that fails leaves nothing open behind it: a stale transaction would keep the
    // database's write lock and turn every later statement into a savepoint inside it.
    try {
        if (depth == 1) {
            if (!db.commit())
                throwSqlError(db.lastError(), QStringLiteral("COMMIT"));
        } else {
            executeStatement(db, QStringLiteral("RELEASE ") + savepointName(depth - 1));
        }
    } catch (...) {
        rollbackTransaction(db);
        throw;
    }
    --depth;
}

void rollbackTransaction(QSqlDatabase &db) noexcept
{
    int &depth = transactionDepths()[db.connectionName()];
    if (depth <= 0)
        return;
    --depth;
    if (depth == 0) {
        if (!db.rollback())
            endLostTransaction(db);
        return;
    }
    try {
        executeStatement(db, QStringLiteral("ROLLBACK TO ") + savepointName(depth));
        executeStatement(db, QStringLiteral("RELEASE ") + savepointName(depth));
    } catch (...) {
        // The outer transaction decides; a failed rollback to the savepoint leaves it to it.
    }
}

int transactionDepth(const QSqlDatabase &db)
{
    const auto found = transactionDepths().find(db.connectionName());
    return found == transactionDepths().end() ? 0 : found->second;
}

void forgetConnectionState(const QString &connectionName)
{
    statementCache().forgetConnection(connectionName);
    transactionDepths().erase(connectionName);
}
