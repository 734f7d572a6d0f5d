#pragma once

#include "data/BouncedAddressStore.h"
#include "data/LogStore.h"

#include <QSqlDatabase>
#include <QString>
#include <QVector>

// An account database of the current program folder, opened through its data-source file as
// the engine opens it, and closed again at the end of the scope.
class OpenAccountDatabase
{
public:
    explicit OpenAccountDatabase(int seqNumber);
    ~OpenAccountDatabase();
    OpenAccountDatabase(const OpenAccountDatabase &) = delete;
    OpenAccountDatabase &operator=(const OpenAccountDatabase &) = delete;

    int addressCount();
    int logLineCount();

    QSqlDatabase db;
};

// Adds `rows` to account <seqNumber>'s database under `accountName`.
void addAddresses(int seqNumber, const QString &accountName, const QVector<AddressRow> &rows);
// `count` addresses "a000001@example.org", "a000002@example.org", ... in that (sorted) order.
QVector<AddressRow> numberedAddresses(int count, qint16 rate = 1);
void addLogLines(int seqNumber, const QVector<LogLine> &lines);

// Makes tblAddresses of account <seqNumber>'s database as the version before the bounce classes
// left it (no class columns, no tblCountedMessages) and stores `rows` in it.
void makeEarlierVersionAddresses(const QSqlDatabase &db, const QString &accountName, const QVector<AddressRow> &rows);
void makeEarlierVersionAddresses(int seqNumber, const QString &accountName, const QVector<AddressRow> &rows);
// The columns tblAddresses has now.
QStringList addressColumns(const QSqlDatabase &db);

// The files of account <seqNumber> in the current program folder that exist.
QStringList accountFiles(int seqNumber);
