#include "AddressStore.h"

#include "Query.h"
#include "TextRoutines.h"
#include "VandrelError.h"

namespace {

constexpr qint32 kBlack = 0;
constexpr qsizetype kMaxStoredLength = 100;

QString trimmedBlanks(const QString &text)
{
    return TextPosition::trimBlanks(text).toString();
}

// Adds the address or counts its repeat in one statement. Only for ASCII values: the unique
// index on (AccountName, Email) folds their letter case as the lookup does. A repeat keeps the
// spelling that came last. False when it did nothing, at the rate's limit: the lookup then
// reports the overflow. Throws.
bool countedInOneStatement(const QSqlDatabase &db, const QString &account, const QString &email,
                           const QString &domain)
{
    if (!isAscii(account) || !isAscii(email))
        return false;
    return executeStatement(db,
                            QStringLiteral("Insert into tblAddresses (AccountName, Email, Domain, Rate) "
                                           "Values (?, ?, ?, 1) On Conflict (AccountName, Email) Do Update "
                                           "Set AccountName = excluded.AccountName, Email = excluded.Email, "
                                           "Domain = excluded.Domain, Rate = Rate + 1 Where Rate < 32767"),
                            {account, email, domain})
        == 1;
}

// The lookup in every alphabet, then a new row or the repeat written back to the row found.
void storeAfterLookup(const QSqlDatabase &db, const QString &account, const QString &email, const QString &domain)
{
    const Snapshot rows = selectEqualIgnoringCase(
        db, QStringLiteral("Select Rate, AccountName, Email from tblAddresses"),
        {{QStringLiteral("AccountName"), account}, {QStringLiteral("Email"), email}});
    if (rows.isEmpty()) {
        insertRow(db, QStringLiteral("tblAddresses"),
                  {{QStringLiteral("AccountName"), account},
                   {QStringLiteral("Email"), email},
                   {QStringLiteral("Domain"), domain},
                   {QStringLiteral("Rate"), 1}});
        return;
    }
    const qint16 rate = toInt16(rows.value(0, QStringLiteral("Rate")));
    const qint16 next = toInt16(qint64(rate) + 1);
    updateRows(db, QStringLiteral("tblAddresses"),
               {{QStringLiteral("AccountName"), account},
                {QStringLiteral("Email"), email},
                {QStringLiteral("Domain"), domain},
                {QStringLiteral("Rate"), int(next)}},
               QStringLiteral("AccountName = ? and Email = ?"),
               {rows.value(0, QStringLiteral("AccountName")), rows.value(0, QStringLiteral("Email"))});
}

} // namespace

QString CleanBouncedAddress(const QString &email)
{
    QString cleaned;
    cleaned.reserve(email.size());
    for (QChar c : email)
        if (c.unicode() > 44)
            cleaned.append(c);
    if (cleaned.size() > kMaxStoredLength)
        cleaned.truncate(kMaxStoredLength);
    if (cleaned.endsWith(QLatin1Char('.')))
        cleaned.chop(1);
    return cleaned;
}

QString GetDomainFromEmail(const QString &email)
{
    return guarded(QStringLiteral("Error in  GetDomainFromEmail") + email, QString(), [&] {
        if (email.isEmpty())
            return QString();
        if (!email.contains(QLatin1Char('@')))
            return QStringLiteral(".");
        const qsizetype dot = email.indexOf(QLatin1Char('.'));
        if (dot < 0)
            return QStringLiteral(".");
        return email.mid(dot);
    });
}

bool StoreAddressInDatabase(const StoreContext &ctx, const QString &accountName, const QString &email)
{
    QString cleaned;
    bool written = false;
    try {
        cleaned = CleanBouncedAddress(email);   // no blanks are left to trim
        const QString account = trimmedBlanks(accountName);
        // The row of the trimmed account name and the address, both equal ignoring letter
        // case in every alphabet.
        const QString domain = GetDomainFromEmail(cleaned);
        if (!countedInOneStatement(ctx.processDb, account, cleaned, domain))
            storeAfterLookup(ctx.processDb, account, cleaned, domain);
        written = true;
        if (ctx.sendStatus)
            ctx.sendStatus(QStringLiteral("Saving Email: ") + cleaned, accountName, kBlack);
    } catch (...) {
        CurrentErrorScope scope(errorFromCurrentException());
        ShowRuntimeError(QStringLiteral("Error in  StoreAddressInDatabase") + cleaned);
    }
    return written;
}
