/*
 * Turns the precise stage's verdict into an archive outcome and runs the older rules in one fixed
 * sequence, stopping at the first rule that finds an address. In checked mode the rules run
 * against a probe context whose collect callback only records the address. RulesAddressCheck can
 * then judge that address before the caller's context stores it through StoreAddressInDatabase.
 */
#include "engine/MessageReading.h"

#include "data/ArchiveStore.h"
#include "engine/MessageParts.h"
#include "engine/RulesAddressCheck.h"
#include "engine/pop3/Pop3Component.h"

namespace MessageReading {

QString preciseOutcome(const PreciseVerdict &verdict)
{
    // Bounce and complaint share the recipient test, and the kind then picks the outcome: a
    // complaint with recipients yields ArchiveOutcome::Complaint, and one without recipients
    // yields empty.
    switch (verdict.kind) {
    case PreciseVerdict::Bounce:
    case PreciseVerdict::Complaint:
        // A verdict without an address would delete the message with nothing stored.
        if (verdict.recipients.isEmpty())
            return QString();
        return verdict.kind == PreciseVerdict::Complaint ? ArchiveOutcome::Complaint : ArchiveOutcome::Bounce;
    case PreciseVerdict::AutoReply:
        return ArchiveOutcome::Reply;
    case PreciseVerdict::NoBounce:
        return ArchiveOutcome::Report;
    case PreciseVerdict::NotRecognised:
        break;
    }
    return QString();
}

BounceDetails detailsOf(const FailedRecipient &recipient)
{
    BounceDetails details;
    details.bounceClass = bounceClassName(recipient.bounceClass);
    details.status = recipient.status;
    details.diagnostic = recipient.diagnostic;
    return details;
}

namespace {

RulesReading readByRulesAlone(const StoreContext &ctx, const QString &accountName, const CPop3Message &message,
                              const QString &ownAddress)
{
    RulesReading reading;
    // A reply ends the walk at once with stage Reply and NoAddress, so no classifier is asked.
    if (IsReplyMail(message.Headers))
        return reading;
    reading.stage = RulesReading::Body;
    reading.found = CheckForMailAddressInBodyAndStoreIfAny(ctx, accountName, message.BodyText, ownAddress);
    if (addressFound(reading.found))
        return reading;
    const CMimeParts &parts = message.MIMEPARTS;
    // A message without MIME parts stops after the body, leaving stage Body.
    if (parts.Count() == 0)
        return reading;
    if (const qint16 delivery = MessageParts::find(parts, QStringLiteral("delivery"))) {
        reading.stage = RulesReading::Delivery;
        reading.found = CheckMailInMIMEDeliveryAndStoreIfAny(
            ctx, accountName, parts(delivery).GetChunk(MessageParts::MaxChunk, 0), ownAddress);
        if (addressFound(reading.found))
            return reading;
    }
    // Reached when there is no delivery part or its classifier found nothing; the attached message
    // is the last rule, so its result stands either way.
    if (const qint16 rfc = MessageParts::find(parts, QStringLiteral("rfc"))) {
        reading.stage = RulesReading::AttachedMessage;
        reading.found =
            CheckMailInMIMERFCAndStoreIfAny(ctx, accountName, parts(rfc).GetChunk(MessageParts::MaxChunk, 0), ownAddress);
    }
    return reading;
}

} // namespace

RulesReading readByRules(const StoreContext &ctx, const QString &accountName, const CPop3Message &message,
                         const QString &ownAddress, bool checked)
{
    if (!checked)
        return readByRulesAlone(ctx, accountName, message, ownAddress);
    // The rules hand their address to a probe first; only a sound one reaches the store.
    QString candidate;
    StoreContext probe;
    // Each address the rules hand over replaces the one before, so the last one collected is the
    // one judged.
    probe.collect = [&](const QString &email, const BounceDetails &) { candidate = email; };
    RulesReading reading = readByRulesAlone(probe, accountName, message, ownAddress);
    if (!addressFound(reading.found))
        return reading;
    // On a refusal the stage of the rule that proposed the address is kept, so the caller still
    // sees which rule found it.
    const QString refusal = RulesAddressCheck(message, ownAddress).refusal(candidate);
    if (!refusal.isEmpty()) {
        reading.found = RecognitionResult::NoAddress;
        reading.refused = candidate + QStringLiteral(": ") + refusal;
        return reading;
    }
    // Storing happens only here, through the caller's context, after the check passed.
    reading.found = StoreAddressInDatabase(ctx, accountName, candidate) ? RecognitionResult::Stored
                                                                        : RecognitionResult::StoreFailed;
    return reading;
}

} // namespace MessageReading
