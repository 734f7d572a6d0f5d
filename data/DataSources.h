#pragma once

#include <QString>

// ODBC file data sources in the program folder and the account databases made from the
// template. Failures are reported here; the results say whether the files were made.

// Writes <prefix><suffix>.dsn naming <dbPrefix><suffix>.mdb.
bool CreateDSN(const QString &prefix, const QString &dbPrefix, const QString &suffix);
// Copies the template BounceDB.mdb to <dbPrefix><suffix>.mdb, replacing a leftover file.
bool CreateMDB(const QString &dbPrefix, const QString &suffix);
// Copies a shipped template database to `target`, replacing a file there and its journal.
// A missing template gives the "Files missing" message and false; other failures throw.
bool copyDatabaseTemplate(const QString &source, const QString &target);
// Account<suffix>.mdb and DSN<suffix>.dsn.
bool CreateMDBandDSN(const QString &suffix);
// "DSN" + account + ".dsn".
QString GetProcessDSNForAccount(const QString &account);
// An account's data-source file names the program folder it was written in. In a copied
// program folder it would reach the original's database, in a moved one a database that is no
// longer there: each that names another folder's Account<n>.mdb is written anew for this one.
void RewriteMovedAccountDataSources();

// The thirteen lines of a data-source file for the database file `databasePath`, without line
// ends. Lines 4 to 11 are options of the file-database driver.
QStringList dataSourceLines(const QString &folder, const QString &databasePath,
                            const QString &driver);
// Writes `lines` with CR LF line ends, replacing the file, readable by the owner only. Text
// outside ASCII (a path) is written in UTF-8. Throws, also for a line that holds a line break.
void writeDataSourceFile(const QString &path, const QStringList &lines);
// Makes a database file and the files SQLite keeps beside it readable by the owner only.
void restrictDatabaseToOwner(const QString &path);
// "FILEDSN=" + path, the form handed to OpenConnection and to the engine.
QString fileDsnConnectionString(const QString &dsnPath);
