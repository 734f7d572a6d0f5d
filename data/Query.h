#pragma once

#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <utility>

// The query helpers every part of the code uses. Values are always bound parameters; a
// statement is finished before the helper returns, so no statement stays open across a yield.
// Failures throw VandrelException.

// A result set read completely into memory.
class Snapshot
{
public:
    Snapshot() = default;
    Snapshot(QStringList columns, QVector<QVector<QVariant>> rows);

    int rowCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    int columnCount() const { return int(m_columns.size()); }
    const QStringList &columns() const { return m_columns; }

    QVariant value(int row, int column) const;
    // Column looked up by name, ignoring case; an unknown name throws.
    QVariant value(int row, const QString &column) const;
    const QVector<QVector<QVariant>> &rows() const { return m_rows; }

private:
    QStringList m_columns;
    QVector<QVector<QVariant>> m_rows;
};

using FieldValues = QVector<std::pair<QString, QVariant>>;

Snapshot selectSnapshot(const QSqlDatabase &db, const QString &sql,
                        const QVariantList &params = {});
// Columns and the texts they must equal.
using TextMatches = QVector<std::pair<QString, QString>>;
// The rows of `select` ("Select ... from <table>", no where clause) in which every column of
// `matches` equals its text ignoring letter case, in every alphabet. SQLite's NOCASE folds ASCII
// letters only: a text with other letters is looked for with LIKE, where each such letter
// matches any one character, and the candidates are compared here. `select` must list the
// columns. Letters outside ASCII whose case partner is an ASCII letter (the Kelvin sign, the
// long s) are not matched by an ASCII text.
Snapshot selectEqualIgnoringCase(const QSqlDatabase &db, const QString &select, const TextMatches &matches);
// A LIKE pattern (escape character a backslash) that matches `value` in every letter case: LIKE
// folds ASCII letters itself, and every other character matches any one character; % _ and \
// are taken literally.
QString anyCasePattern(const QString &value);
// A GLOB pattern for the texts that contain `text`, ignoring letter case in every alphabet: each
// letter becomes the class of its two cases, and GLOB's own wildcards (* ? [) are taken
// literally; every other character, LIKE's % and _ too, means itself.
QString containsIgnoringCasePattern(const QString &text);
// True when every character of `text` is ASCII, whose letters SQLite's NOCASE folds.
bool isAscii(const QString &text);
// Runs a statement; returns the number of rows it affected (-1 when the driver cannot tell).
int executeStatement(const QSqlDatabase &db, const QString &sql, const QVariantList &params = {});
// Runs an Insert, Update or Delete on an SQLite file database that is run again and again (once
// a message of a scan); returns the number of rows it changed. SQLite's ODBC driver prepares a
// data-changing statement anew at every run, which costs more than running it, and keeps a
// query prepared: led by a WITH clause, the statement is a query to the driver.
int executeRepeatedChange(const QSqlDatabase &db, const QString &sql, const QVariantList &params = {});
// The same for a change whose count is not needed: its rows (a RETURNING clause's), without
// the second statement that asks for the count.
Snapshot selectFromRepeatedChange(const QSqlDatabase &db, const QString &sql, const QVariantList &params = {});
// INSERT INTO table (fields) VALUES (?, ...).
void insertRow(const QSqlDatabase &db, const QString &table, const FieldValues &fields);
// UPDATE table SET field = ?, ... WHERE <where>, with `whereParams` bound after the values.
int updateRows(const QSqlDatabase &db, const QString &table, const FieldValues &fields,
               const QString &where, const QVariantList &whereParams = {});

// Checked conversion of a stored 16-bit value: Null raises "Invalid use of Null", a value
// outside -32768..32767 raises the overflow error.
qint16 toInt16(const QVariant &value);
qint16 toInt16(qint64 value);
// The same for 32-bit values.
qint32 toInt32(const QVariant &value);
// A stored text; Null raises "Invalid use of Null", as reading it into a text variable did.
QString toText(const QVariant &value);

// Runs `body` inside one transaction; rolls back and rethrows on failure. Inside a transaction
// already open on the connection it runs in a savepoint of that transaction.
template <typename Body>
void inTransaction(QSqlDatabase db, Body &&body);

// Quotes a table or column name after checking it against the names the database listed.
// `quote` is the database's identifier quote: '"', '`' or '[' (closed by ']').
QString quotedIdentifier(const QString &name, const QStringList &knownNames,
                         QChar quote = QLatin1Char('"'));

// Drops the prepared statements and transaction state kept for a connection; closeDatabase
// calls it before the connection goes away.
void forgetConnectionState(const QString &connectionName);

// The parts of inTransaction, for transactions that span more than one call. A commit that
// fails rolls its transaction (or savepoint) back before it throws, so the connection is out of
// it and usable.
void beginTransaction(QSqlDatabase &db);
void commitTransaction(QSqlDatabase &db);
void rollbackTransaction(QSqlDatabase &db) noexcept;
// Transactions open on the connection through these helpers (0 = none, 2 = one savepoint deep).
int transactionDepth(const QSqlDatabase &db);

// Calls `run` with each slice of `values` short enough for one statement (well below the
// driver's limit of bound parameters) and its "?,?,..." list, for an "in (...)" clause.
template <typename Values, typename Run>
void inLists(const Values &values, Run &&run)
{
    constexpr qsizetype kValuesPerList = 500;
    for (qsizetype first = 0; first < qsizetype(values.size()); first += kValuesPerList) {
        const qsizetype count = qMin<qsizetype>(kValuesPerList, qsizetype(values.size()) - first);
        QVariantList slice;
        slice.reserve(count);
        for (qsizetype i = first; i < first + count; ++i)
            slice << values[i];
        run(slice, QStringList(count, QStringLiteral("?")).join(QLatin1Char(',')));
    }
}

template <typename Body>
void inTransaction(QSqlDatabase db, Body &&body)
{
    beginTransaction(db);
    try {
        body();
    } catch (...) {
        rollbackTransaction(db);
        throw;
    }
    commitTransaction(db);
}
