#pragma once

#include "engine/AddressStore.h"
#include "tests/support/TestProgramFolder.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

// A fresh account database (Account1.mdb through DSN1.dsn) in a fresh program folder, opened
// the way the engine opens ProcessDbConnection, with a store context that records the status
// lines it raises.
class AccountDatabase
{
public:
    struct StatusLine
    {
        QString message;
        QString account;
        qint32 colour;
    };
    struct Row
    {
        QString accountName;
        QString email;
        QString domain;
        int rate;
    };

    AccountDatabase();
    ~AccountDatabase();

    StoreContext context();
    QSqlDatabase &db() { return m_db; }
    QList<StatusLine> statusLines;

    // tblAddresses read through a connection of its own, ordered by AccountName and Email.
    QList<Row> rows() const;

private:
    TestProgramFolder m_folder;
    QSqlDatabase m_db;
};
