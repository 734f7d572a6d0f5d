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
        // case in every alphabet; a repeat is written back to the row it was found in.
        const Snapshot rows = selectEqualIgnoringCase(
            ctx.processDb, QStringLiteral("Select Rate, AccountName, Email from tblAddresses"),
            {{QStringLiteral("AccountName"), account}, {QStringLiteral("Email"), cleaned}});
        const QString domain = GetDomainFromEmail(cleaned);
        if (rows.isEmpty()) {
            insertRow(ctx.processDb, QStringLiteral("tblAddresses"),
                      {{QStringLiteral("AccountName"), account},
                       {QStringLiteral("Email"), cleaned},
                       {QStringLiteral("Domain"), domain},
                       {QStringLiteral("Rate"), 1}});
        } else {
            const qint16 rate = toInt16(rows.value(0, QStringLiteral("Rate")));
            const qint16 next = toInt16(qint64(rate) + 1);
            updateRows(ctx.processDb, QStringLiteral("tblAddresses"),
                       {{QStringLiteral("AccountName"), account},
                        {QStringLiteral("Email"), cleaned},
                        {QStringLiteral("Domain"), domain},
                        {QStringLiteral("Rate"), int(next)}},
                       QStringLiteral("AccountName = ? and Email = ?"),
                       {rows.value(0, QStringLiteral("AccountName")), rows.value(0, QStringLiteral("Email"))});
        }
        written = true;
        if (ctx.sendStatus)
            ctx.sendStatus(QStringLiteral("Saving Email: ") + cleaned, accountName, kBlack);
    } catch (...) {
        CurrentErrorScope scope(errorFromCurrentException());
        ShowRuntimeError(QStringLiteral("Error in  StoreAddressInDatabase") + cleaned);
    }
    return written;
}
