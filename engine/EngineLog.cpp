// The account's rolling log in tblLogFile.
#include "EngineLog.h"

#include "CInterface.h"
#include "Query.h"
#include "VandrelError.h"

#include <QDateTime>
#include <QLocale>

namespace {

// Past this many rows before an insert, the oldest RollOverLines lines are dropped.
constexpr int MaxRowsBeforeInsert = 2000;
constexpr int RollOverLines = 502;

QString logTimeStamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    // The long time form without its time zone: seconds matter in a log, the zone does not.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t'));
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(now.time(), timeFormat.trimmed());
}

} // namespace

void StoreInLogFile(const QSqlDatabase &processDb, const QString &message, const QString &colour)
{
    guardedRun(QStringLiteral("Error in  StoreInLogFile"), [&] {
        const QString line = logTimeStamp() + QLatin1Char(' ') + message;
        // The insert and the roll-over form one transaction, so a failure between the
        // delete and the renumbering cannot leave a gap in the numbering.
        inTransaction(processDb, [&] {
            const Snapshot highest = selectSnapshot(processDb,
                                                    QStringLiteral("Select Max(SeqNumber) from tblLogFile "));
            const QVariant max = highest.isEmpty() ? QVariant() : highest.value(0, 0);
            const qint16 last = max.isNull() ? 0 : toInt16(max);
            const int rowsBefore = toInt32(
                selectSnapshot(processDb, QStringLiteral("Select Count(*) from tblLogFile ")).value(0, 0));
            insertRow(processDb, QStringLiteral("tblLogFile"),
                      {{QStringLiteral("SeqNumber"), toInt16(qint64(last) + 1)},
                       {QStringLiteral("LogLine"), line.trimmed()},
                       {QStringLiteral("Colour"), colour.trimmed()}});
            if (rowsBefore > MaxRowsBeforeInsert) {
                executeStatement(processDb,
                                 QStringLiteral("Delete from tblLogFile where SeqNumber <= %1 ").arg(RollOverLines));
                executeStatement(processDb,
                                 QStringLiteral("Update tblLogFile  Set SeqNumber =  SeqNumber - %1 ").arg(RollOverLines));
            }
        });
    });
}

void CInterface::StoreInLogFile(const QString &message, const QString &colour)
{
    ::StoreInLogFile(ProcessDbConnection, message, colour);
}
