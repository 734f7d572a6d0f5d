#pragma once

#include <QSqlDatabase>
#include <QString>

// Appends one line to the account's rolling log (tblLogFile of `processDb`): date, time and
// message, with its colour name. Past 2001 lines the oldest 502 are dropped and the rest
// renumbered from 1. Failures are reported, and the line is lost.
void StoreInLogFile(const QSqlDatabase &processDb, const QString &message, const QString &colour);
