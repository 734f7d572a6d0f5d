#pragma once

#include "Query.h"

#include <QSqlDatabase>
#include <QString>
#include <optional>

// tblAccounts of the settings database, as account creation and the account tree use it.

// The highest account number: SeqNumber is read into 16-bit values everywhere.
constexpr qint32 LastAccountNumber = 32767;

// A row to add. Password is in its stored (protected) form.
struct NewAccount
{
    QString AccountName;
    QString Email;
    QString Pop3Server;
    QString Login;
    QString Password;
    QString Secure;
};

// Every account in ascending SeqNumber order, all fields.
Snapshot selectAccountsInOrder(const QSqlDatabase &settingsDb);
// Whether an account of this name exists, letter case ignored in every alphabet.
bool accountNameExists(const QSqlDatabase &settingsDb, const QString &name);
// Whether the database would give the next account a number past LastAccountNumber (numbers
// of deleted accounts are never given again).
bool accountNumbersUsedUp(const QSqlDatabase &settingsDb);
// Adds the row with Status 1 and returns the SeqNumber it got, found again by its name (0 when
// it is not found). A number past LastAccountNumber raises the overflow error and leaves
// nothing stored.
qint16 insertAccount(const QSqlDatabase &settingsDb, const NewAccount &account);

// The account a check run takes next.
struct AccountToCheck
{
    qint16 SeqNumber = 0;
    QString AccountName;
};

// The switched-on account with the lowest SeqNumber above `afterSeqNumber`; none when there is
// no such account.
std::optional<AccountToCheck> nextAccountToCheck(const QSqlDatabase &settingsDb, qint16 afterSeqNumber);
