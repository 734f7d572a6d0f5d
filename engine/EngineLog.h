#pragma once

#include <QDateTime>
#include <QLocale>
#include <QSqlDatabase>
#include <QString>

// Appends one line to the account's rolling log (tblLogFile of `processDb`): date, time and
// message, with its colour name, both without leading and trailing blanks. Past 2001 lines the
// oldest 502 are dropped and the rest renumbered from 1. Failures are reported, and the line
// is lost: the result is false.
bool StoreInLogFile(const QSqlDatabase &processDb, const QString &message, const QString &colour);

// The time stamp of a log line: the locale's short date and long time, the time without its
// time zone (and without the brackets or comma some locales set around the zone).
QString LogTimeStamp(const QLocale &locale, const QDateTime &when);
