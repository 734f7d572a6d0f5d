/*
 * Keeps the log in tblLogFile, whose lines are ordered by SeqNumber. readLog returns them in that
 * order, clearLog deletes them all, and both append functions number new lines after the current
 * highest one. Each append runs inside inTransaction, so reading the highest number and the
 * inserts that follow happen as one unit. The rolling log also trims its oldest lines and
 * renumbers the rest.
 */
#include "data/LogStore.h"

#include "data/Query.h"

namespace LogStore {

namespace {

// The number of the last line; 0 when the log is empty.
qint64 lastNumber(const QSqlDatabase &db)
{
    const Snapshot highest = selectSnapshot(db, QStringLiteral("Select Max(SeqNumber) from tblLogFile "));
    const QVariant last = highest.isEmpty() ? QVariant() : highest.value(0, 0);
    // An empty table makes Max return Null, which counts as 0, so the first line gets 1.
    return last.isNull() ? 0 : toInt16(last);
}

} // namespace

QVector<LogLine> readLog(const QSqlDatabase &db)
{
    const Snapshot rows = selectSnapshot(db, QStringLiteral("Select * from tblLogFile Order by SeqNumber "));
    QVector<LogLine> lines;
    lines.reserve(rows.rowCount());
    for (int row = 0; row < rows.rowCount(); ++row)
        lines.push_back({rows.value(row, QStringLiteral("LogLine")).toString(),
                         rows.value(row, QStringLiteral("Colour")).toString()});
    return lines;
}

int clearLog(const QSqlDatabase &db)
{
    return executeStatement(db, QStringLiteral("Delete from tblLogFile"));
}

void appendLines(const QSqlDatabase &db, const QVector<LogLine> &lines)
{
    inTransaction(db, [&] {
        // Numbering continues from the highest, e.g. with a last number of 7 three lines become 8,
        // 9 and 10.
        qint64 seqNumber = lastNumber(db);
        // An empty colour is written as a Null of string type, not as an empty text.
        const QVariant noColour(QMetaType::fromType<QString>());
        for (const LogLine &line : lines) {
            insertRow(db, QStringLiteral("tblLogFile"),
                      {{QStringLiteral("SeqNumber"), int(toInt16(++seqNumber))},
                       {QStringLiteral("LogLine"), line.Text},
                       {QStringLiteral("Colour"), line.Colour.isEmpty() ? noColour : QVariant(line.Colour)}});
        }
    });
}

void appendToRollingLog(const QSqlDatabase &db, const LogLine &line)
{
    inTransaction(db, [&] {
        const qint64 last = lastNumber(db);
        // The count is taken before the insert, so trimming starts only once the table already
        // held more than RollingMaxRows lines.
        const int rowsBefore = toInt32(selectSnapshot(db, QStringLiteral("Select Count(*) from tblLogFile ")).value(0, 0));
        insertRow(db, QStringLiteral("tblLogFile"),
                  {{QStringLiteral("SeqNumber"), toInt16(last + 1)},
                   {QStringLiteral("LogLine"), line.Text},
                   {QStringLiteral("Colour"), line.Colour}});
        if (rowsBefore > RollingMaxRows) {
            executeStatement(db, QStringLiteral("Delete from tblLogFile where SeqNumber <= %1 ").arg(RolledOffLines));
            executeStatement(db, QStringLiteral("Update tblLogFile  Set SeqNumber =  SeqNumber - %1 ").arg(RolledOffLines));
        }
    });
}

} // namespace LogStore
