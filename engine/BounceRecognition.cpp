/*
 * Implements the reply test and the three older classifiers that search a bounce for the failed
 * recipient. Each classifier tries its text patterns in a fixed order and checks a candidate with
 * IsEmailValid against the account's own address. It then hands the first acceptable one to
 * StoreAddressInDatabase through handOver, which turns the store's answer into Stored or
 * StoreFailed. Each entry point runs under guarded with the default it returns on failure.
 */
#include "engine/BounceRecognition.h"

#include "engine/TextRoutines.h"
#include "data/VandrelError.h"

using TextPosition::find;
using TextPosition::restFrom;

namespace {

// Addresses with these are refused by the body classifier and the last rfc step: they are
// usually tagged or generated addresses, not the list member that failed.
bool isClean(const QString &candidate)
{
    return !candidate.contains(QLatin1Char('+')) && !candidate.contains(QLatin1String("--"));
}

RecognitionResult handOver(const StoreContext &ctx, const QString &accountName, const QString &address)
{
    return StoreAddressInDatabase(ctx, accountName, address) ? RecognitionResult::Stored
                                                               : RecognitionResult::StoreFailed;
}

} // namespace

bool IsReplyMail(const QString &headers)
{
    return guarded(QStringLiteral("Error in  IsReplyMail"), false, [&] {
        // A position of 0 means there is no "Subject:"; the window below starts at p - 1, so
        // positions count from 1.
        const qsizetype p = find(headers, u"Subject:");
        if (p == 0)
            return false;
        const QString w = headers.mid(p - 1, 12);
        // In the 12-character window "Subject:" fills positions 1 to 8, and "Re:" needs three
        // more, so it can only start at 9 or 10: "Subject: Re:" gives 10.
        return find(w, u"Re:") > 8;
    });
}

RecognitionResult CheckForMailAddressInBodyAndStoreIfAny(const StoreContext &ctx,
                                                         const QString &accountName,
                                                         const QString &body,
                                                         const QString &ownAddress)
{
    return guarded(QStringLiteral("Error in  CheckForMailAddressInBodyAndStoreIfAny"),
                   RecognitionResult::NoAddress, [&] {
        // The body classifier applies the isClean test at every step, unlike the rfc classifier.
        const auto acceptable = [&](const QString &address) {
            return IsEmailValid(address, ownAddress) && isClean(address);
        };
        QString address;
        if (IsKeyWordInLine(QStringLiteral("To:"), body)) {
            QString firstPart;
            // Once FindTo has filled firstPart, that text is searched again below for a second
            // "To:" when there is no "RCPT To:".
            if (FindTo(body, firstPart) && GetLeftAndMailAddress(firstPart, address)
                && acceptable(address))
                return handOver(ctx, accountName, address);

            // When "RCPT To:" exists but gives nothing acceptable, the second "To:" step is not
            // tried.
            const qsizetype r = find(body, u"RCPT To:");
            if (r > 0) {
                if (GetLeftAndMailAddress(restFrom(body, r), address) && acceptable(address))
                    return handOver(ctx, accountName, address);
            } else if (!firstPart.isEmpty()) {
                QString secondPart;
                // The search starts again further into firstPart, so that FindTo can reach a later
                // "To:".
                if (FindTo(restFrom(firstPart, 5), secondPart)
                    && GetLeftAndMailAddress(secondPart, address) && acceptable(address))
                    return handOver(ctx, accountName, address);
            }
        }
        // The line-by-line scan is the last resort, tried whenever the "To:" steps give nothing,
        // including when the body has no "To:" line.
        if (ProcessLineAndGetEmail(body, address) && acceptable(address))
            return handOver(ctx, accountName, address);
        return RecognitionResult::NoAddress;
    });
}

RecognitionResult CheckMailInMIMEDeliveryAndStoreIfAny(const StoreContext &ctx,
                                                       const QString &accountName,
                                                       const QString &partText,
                                                       const QString &ownAddress)
{
    return guarded(QStringLiteral("Error in  CheckMailInMIMEDeliveryAndStoreIfAny"),
                   RecognitionResult::NoAddress, [&] {
        // "recipient" may well be found inside one of the first two keywords; it is tried
        // again from there all the same.
        const qsizetype positions[] = {
            find(partText, u"Final-Recipient"),
            find(partText, u"Original-Recipient"),
            find(partText, u"recipient"),
        };
        for (const qsizetype p : positions) {
            // A keyword that is not found (position 0) is skipped.
            if (p <= 0)
                continue;
            QString address;
            if (!GetLeftAndMailAddress(restFrom(partText, p), address))
                continue;
            // An address with a hyphen ends the whole classifier at once, even when a later
            // keyword would give an acceptable address; NoAddress then lets the next classifier
            // try.
            if (address.contains(QLatin1Char('-')))
                return RecognitionResult::NoAddress;
            // An invalid address without a hyphen falls through to the next keyword.
            if (IsEmailValid(address, ownAddress))
                return handOver(ctx, accountName, address);
        }
        return RecognitionResult::NoAddress;
    });
}

RecognitionResult CheckMailInMIMERFCAndStoreIfAny(const StoreContext &ctx,
                                                  const QString &accountName,
                                                  const QString &partText,
                                                  const QString &ownAddress)
{
    return guarded(QStringLiteral("Error in  CheckMailInMIMERFCAndStoreIfAny"),
                   RecognitionResult::NoAddress, [&] {
        if (!IsKeyWordInLine(QStringLiteral("To:"), partText))
            return RecognitionResult::NoAddress;
        const qsizetype r = find(partText, u"RCPT To:");

        QString kept;
        QString address;
        // Unlike the body classifier, the first two steps here accept addresses with "+" or "--".
        if (FindTo(partText, kept) && GetLeftAndMailAddress(kept, address)
            && IsEmailValid(address, ownAddress))
            return handOver(ctx, accountName, address);

        if (r > 0) {
            // kept is replaced by the text after "RCPT To:", so the last step looks there for the
            // second "To:" rather than in the first "To:" text.
            kept = restFrom(partText, r);
            if (GetLeftAndMailAddress(kept, address) && IsEmailValid(address, ownAddress))
                return handOver(ctx, accountName, address);
        }

        // With nothing kept from either step, there is no text to search for a second "To:".
        if (kept.isEmpty())
            return RecognitionResult::NoAddress;
        QString secondPart;
        if (!FindTo(restFrom(kept, 5), secondPart))
            return RecognitionResult::NoAddress;
        if (!GetLeftAndMailAddress(secondPart, address))
            return RecognitionResult::NoAddress;
        if (IsEmailValid(address, ownAddress) && isClean(address))
            return handOver(ctx, accountName, address);
        return RecognitionResult::NoAddress;
    });
}
