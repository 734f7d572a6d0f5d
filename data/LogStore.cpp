#include "LogStore.h"

#include "Query.h"

namespace LogStore {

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
        const QVariant last = selectSnapshot(db, QStringLiteral("Select Max(SeqNumber) from tblLogFile ")).value(0, 0);
        qint64 seqNumber = last.isNull() ? 0 : last.toLongLong();
        const QVariant noColour(QMetaType::fromType<QString>());
        for (const LogLine &line : lines) {
            insertRow(db, QStringLiteral("tblLogFile"),
                      {{QStringLiteral("SeqNumber"), int(toInt16(++seqNumber))},
                       {QStringLiteral("LogLine"), line.Text},
                       {QStringLiteral("Colour"), line.Colour.isEmpty() ? noColour : QVariant(line.Colour)}});
        }
    });
}

} // namespace LogStore
