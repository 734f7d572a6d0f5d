#include "engine/AddressStore.h"

#include "data/AddressForm.h"
#include "data/BouncedAddressStore.h"
#include "engine/TextRoutines.h"
#include "data/VandrelError.h"
#include "data/VandrelProcessInterface.h"

namespace {

constexpr qint32 kBlack = 0;

QString trimmedBlanks(const QString &text)
{
    return TextPosition::trimBlanks(text).toString();
}

// " (hard, 5.1.1)" after an address whose bounce was told apart; nothing for the older rules'
// bounces, whose line stays as it always was.
QString classNote(const BounceDetails &details)
{
    if (details.bounceClass == QLatin1String("unknown") && details.status.isEmpty())
        return QString();
    return QStringLiteral(" (") + details.bounceClass
        + (details.status.isEmpty() ? QString() : QStringLiteral(", ") + details.status) + QLatin1Char(')');
}

} // namespace

QString GetDomainFromEmail(const QString &email)
{
    return guarded(QStringLiteral("Error in  GetDomainFromEmail") + email, QString(),
                   [&] { return BouncedAddressStore::storedDomain(email); });
}

bool StoreAddressInDatabase(const StoreContext &ctx, const QString &accountName, const QString &email)
{
    return StoreBouncedAddress(ctx, accountName, email, BounceDetails());
}

bool StoreBouncedAddress(const StoreContext &ctx, const QString &accountName, const QString &email,
                         const BounceDetails &reported)
{
    BounceDetails details = reported;
    if (!details.dated.isValid())
        details.dated = ctx.messageDate;
    QString cleaned;
    bool written = false;
    try {
        cleaned = AddressForm::stored(email);
        if (ctx.collect) {
            ctx.collect(cleaned, details);
            return true;
        }
        const QString account = trimmedBlanks(accountName);
        // The row of the trimmed account name and the address, both equal ignoring letter
        // case in every alphabet.
        const QString domain = GetDomainFromEmail(cleaned);
        const bool counted = BouncedAddressStore::countBounce(ctx.processDb, account, cleaned, domain, details);
        written = true;
        if (ctx.stored)
            ctx.stored(cleaned, details);
        if (!counted) {
            // The bounce is counted as far as the field goes; its message need not stay.
            if (ctx.rateAtLimit)
                ctx.rateAtLimit(cleaned);
            return true;
        }
        if (ctx.sendStatus)
            ctx.sendStatus(savedAddressLinePrefix() + cleaned + classNote(details), accountName, kBlack);
    } catch (...) {
        CurrentErrorScope scope(errorFromCurrentException());
        ShowRuntimeError(QStringLiteral("Error in  StoreAddressInDatabase") + cleaned);
    }
    return written;
}
