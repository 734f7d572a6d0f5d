#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVector>

// tblLogFile of an account database as the log view reads and clears it. Failures throw
// VandrelException.

struct LogLine
{
    QString Text;
    QString Colour;   // the stored colour word; empty when the field holds no value
};

namespace LogStore {

// "Select * from tblLogFile Order by SeqNumber ": every stored line, oldest first.
QVector<LogLine> readLog(const QSqlDatabase &db);
// "Delete from tblLogFile". The number of rows deleted.
int clearLog(const QSqlDatabase &db);
// Appends lines numbered after the last one, in one transaction (fixtures).
void appendLines(const QSqlDatabase &db, const QVector<LogLine> &lines);

// The rolling log the engine writes: past RollingMaxRows rows before an insert, the oldest
// RolledOffLines lines go and the rest are renumbered from 1.
constexpr int RollingMaxRows = 2000;
constexpr int RolledOffLines = 502;
// Appends `line` numbered after the last one and rolls the log over when it is full. The insert and the roll-over form one
// transaction (a savepoint inside one already open), so a failure between the delete and the
// renumbering cannot leave a gap in the numbering. A number past 32767 raises the overflow error.
void appendToRollingLog(const QSqlDatabase &db, const LogLine &line);

} // namespace LogStore
