#pragma once

#include "data/BouncedAddressStore.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <functional>

// The bounced-address store: one tblAddresses row per account and address in the account's
// own database, with Rate counting how often the address bounced.

// Raises ProcessStatusReady on the engine object (its SendStatusMessage).
using StatusSink = std::function<void(const QString &strMsg, const QString &strAccount, qint32 nType)>;

// What the store writes through: the account's database (ProcessDbConnection, open while a
// scan runs) and the status relay. An empty sink raises nothing.
struct StoreContext
{
    QSqlDatabase processDb;
    StatusSink sendStatus;
    // Told when an address bounced again while its Rate is at 32767, the most it can hold.
    std::function<void(const QString &email)> rateAtLimit;
    // Told of each address stored (its bounce counted, or its Rate at the limit already), as
    // cleaned, with what its bounce said.
    std::function<void(const QString &email, const BounceDetails &details)> stored;
    // When set, each address is handed here, cleaned, instead of being written: a stored
    // message is read again without touching the database.
    std::function<void(const QString &email, const BounceDetails &details)> collect;
    // The Date of the message being read, when it has one; a bounce without a date of its own
    // takes it.
    QDateTime messageDate;
};

// Takes `email` to the form addresses are stored in (AddressForm::stored: what surrounds it
// removed, every character of the address kept, the domain lowered), then adds its row with
// Rate 1 or counts a repeat, and raises "Saving Email: " + that address in black.
// The row is that of the account name without leading and trailing blanks and of the cleaned
// address, both matched ignoring letter case in every alphabet; a repeat rewrites AccountName
// and Email with this form.
// Returns true when the address was stored; an address whose Rate is at 32767 already keeps
// it (rateAtLimit is told) and counts as stored. On a database failure the row is left as it
// was, the failure is reported with ShowRuntimeError, no status line is raised, and the result
// is false: the scan then leaves the message on the server.
// The statements run in whatever transaction the caller has open; none is opened here.
bool StoreAddressInDatabase(const StoreContext &ctx, const QString &accountName, const QString &email);
// The same with what the bounce said (class, status, reason), which the row's class columns
// take; the status line names the class after the address.
bool StoreBouncedAddress(const StoreContext &ctx, const QString &accountName, const QString &email,
                         const BounceDetails &details);

// The stored Domain value: the address from its first "." on (dot included), "." for an
// address without "@" or without a dot, and empty for an empty address. The first dot may lie
// in the local part.
QString GetDomainFromEmail(const QString &email);
