#pragma once

#include <QString>
#include <QStringList>

// A database file of the user's: tables with several kinds of column, a view, and a table
// whose name needs quoting. The table "contacts" holds one row.
void createUserDatabase(const QString &path);
// The rows `sql` reads from the database file at `path`, each as its values joined by "|".
QStringList userDatabaseRows(const QString &path, const QString &sql);
