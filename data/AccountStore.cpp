#include "AccountStore.h"

#include <algorithm>

Snapshot selectAccountsInOrder(const QSqlDatabase &settingsDb)
{
    return selectSnapshot(settingsDb, QStringLiteral("Select * from tblAccounts Order by SeqNumber"));
}

bool accountNameExists(const QSqlDatabase &settingsDb, const QString &name)
{
    return !selectEqualIgnoringCase(settingsDb, QStringLiteral("Select AccountName from tblAccounts"),
                                    {{QStringLiteral("AccountName"), name}})
                .isEmpty();
}

bool accountNumbersUsedUp(const QSqlDatabase &settingsDb)
{
    const Snapshot highest = selectSnapshot(settingsDb, QStringLiteral("Select Max(SeqNumber) from tblAccounts"));
    // AUTOINCREMENT continues after the highest number ever given, kept by SQLite here.
    const Snapshot given = selectSnapshot(settingsDb, QStringLiteral("Select seq from sqlite_sequence where name = ?"),
                                          {QStringLiteral("tblAccounts")});
    qint64 last = highest.isEmpty() ? 0 : highest.value(0, 0).toLongLong();
    if (!given.isEmpty())
        last = std::max(last, given.value(0, 0).toLongLong());
    return last >= LastAccountNumber;
}

qint16 insertAccount(const QSqlDatabase &settingsDb, const NewAccount &account)
{
    qint16 seqNumber = 0;
    inTransaction(settingsDb, [&] {
        insertRow(settingsDb, QStringLiteral("tblAccounts"),
                  {{QStringLiteral("AccountName"), account.AccountName},
                   {QStringLiteral("Email"), account.Email},
                   {QStringLiteral("Pop3Server"), account.Pop3Server},
                   {QStringLiteral("Login"), account.Login},
                   {QStringLiteral("Password"), account.Password},
                   {QStringLiteral("Secure"), account.Secure},
                   {QStringLiteral("Status"), 1}});
        const Snapshot added = selectEqualIgnoringCase(
            settingsDb, QStringLiteral("Select SeqNumber, AccountName from tblAccounts"),
            {{QStringLiteral("AccountName"), account.AccountName}});
        if (!added.isEmpty())
            seqNumber = toInt16(added.value(0, QStringLiteral("SeqNumber")));
    });
    return seqNumber;
}

std::optional<AccountToCheck> nextAccountToCheck(const QSqlDatabase &settingsDb, qint16 afterSeqNumber)
{
    // The number is composed into the text, as the statement has always been written.
    const Snapshot accounts = selectSnapshot(
        settingsDb, QStringLiteral("Select * from tblAccounts where ") + QStringLiteral(" Status = 1")
                        + QStringLiteral(" And SeqNumber > ") + QString::number(afterSeqNumber)
                        + QStringLiteral(" Order by SeqNumber"));
    if (accounts.isEmpty())
        return std::nullopt;
    return AccountToCheck{toInt16(accounts.value(0, QStringLiteral("SeqNumber"))),
                          toText(accounts.value(0, QStringLiteral("AccountName")))};
}
