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

} // namespace LogStore
