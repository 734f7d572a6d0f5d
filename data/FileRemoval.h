#pragma once

#include <QString>
#include <QStringList>

// Removing the program's own files. Failures throw VandrelException with the file's name.

// A database file and the files SQLite keeps beside it (-wal, -shm, -journal).
QStringList databaseFiles(const QString &path);
// Removes a database file with its companions; a missing file is no
// error. A database that another connection holds (a check run of another process, for
// example) is left alone and reported, since removing it under a writer would lose what the
// writer stores.
void removeDatabaseFile(const QString &path);
// Removes a file if it exists.
void removeFileIfExists(const QString &path);
// True while this process has the file open, or another process holds a lock on it (SQLite
// keeps one for as long as a connection is open).
bool isFileInUse(const QString &path);
