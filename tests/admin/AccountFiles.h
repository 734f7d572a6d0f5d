#pragma once

#include "BouncedAddressStore.h"
#include "LogStore.h"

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

// The files of account <seqNumber> in the current program folder that exist.
QStringList accountFiles(int seqNumber);
