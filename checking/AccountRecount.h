#pragma once

#include "checking/ArchiveRecount.h"

#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <memory>

class IMessageRecogniser;

// A recount of one account of the current program folder: its database opened through its
// data-source file for as long as the object lives, read with the recognition mode of
// vandrel.ini. The desktop program and vandrel-check both use it.
class AccountRecount
{
public:
    struct Account
    {
        QString name;
        qint16 seqNumber = 0;
        QString email;   // the account's own address
    };
    // Every account of the settings database, in the order they were made.
    static QVector<Account> accounts(const QSqlDatabase &settingsDb);

    // Opens the account's database; throws VandrelException when it cannot be opened.
    AccountRecount(const Account &account, IMessageRecogniser &recogniser);
    ~AccountRecount();
    AccountRecount(const AccountRecount &) = delete;
    AccountRecount &operator=(const AccountRecount &) = delete;

    RecountPlan compute(const ArchiveRecount::Progress &progress = {}) { return m_recount->compute(progress); }
    bool stopped() const { return m_recount->stopped(); }
    // Writes `plan` in the transaction it is given: run it through AccountDatabaseAccess::
    // writeWhenFree (or writeShowingWait) on database(), which waits for another program that
    // holds the database as a check does.
    void apply(const RecountPlan &plan) { m_recount->apply(plan); }
    // The account's database; a statement on it waits briefly only for another program's lock.
    QSqlDatabase &database() { return m_db; }

private:
    QSqlDatabase m_db;
    std::unique_ptr<ArchiveRecount> m_recount;
};
