#include "engine/ArchivedMessageRecogniser.h"

#include "engine/AddressStore.h"
#include "engine/BounceRecognition.h"
#include "engine/MessageParts.h"
#include "engine/pop3/Pop3Component.h"

namespace {

// Collects what the recognisers would store, without a database.
struct Collector
{
    StoreContext context;
    QVector<ArchivedAddress> addresses;

    Collector()
    {
        context.collect = [this](const QString &email, const BounceDetails &details) {
            addresses.push_back({email, details.bounceClass, details.status, details.diagnostic});
        };
    }
};

// The precise stage's outcome; empty when the older rules decide.
QString readPrecisely(const CPop3Message &message, const QString &ownAddress, Collector &collector)
{
    const PreciseVerdict verdict =
        recognisePrecisely(message.Headers, message.BodyText, MessageParts::texts(message.MIMEPARTS), ownAddress);
    switch (verdict.kind) {
    case PreciseVerdict::Bounce:
    case PreciseVerdict::Complaint:
        if (verdict.recipients.isEmpty())
            return QString();
        for (const FailedRecipient &recipient : verdict.recipients) {
            BounceDetails details;
            details.bounceClass = bounceClassName(recipient.bounceClass);
            details.status = recipient.status;
            details.diagnostic = recipient.diagnostic;
            StoreBouncedAddress(collector.context, QString(), recipient.address, details);
        }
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

QString readByRules(const CPop3Message &message, const QString &ownAddress, Collector &collector)
{
    if (IsReplyMail(message.Headers))
        return ArchiveOutcome::Reply;
    const StoreContext &ctx = collector.context;
    if (addressFound(CheckForMailAddressInBodyAndStoreIfAny(ctx, QString(), message.BodyText, ownAddress)))
        return ArchiveOutcome::Bounce;
    const CMimeParts &parts = message.MIMEPARTS;
    if (const qint16 delivery = MessageParts::find(parts, QStringLiteral("delivery"))) {
        const QString text = parts(delivery).GetChunk(MessageParts::MaxChunk, 0);
        if (addressFound(CheckMailInMIMEDeliveryAndStoreIfAny(ctx, QString(), text, ownAddress)))
            return ArchiveOutcome::Bounce;
    }
    if (const qint16 rfc = MessageParts::find(parts, QStringLiteral("rfc"))) {
        const QString text = parts(rfc).GetChunk(MessageParts::MaxChunk, 0);
        if (addressFound(CheckMailInMIMERFCAndStoreIfAny(ctx, QString(), text, ownAddress)))
            return ArchiveOutcome::Bounce;
    }
    return ArchiveOutcome::Unrecognised;
}

} // namespace

RecognisedMessage ArchivedMessageRecogniser::recognise(const QByteArray &text, const QString &ownAddress,
                                                       bool precise)
{
    RecognisedMessage result;
    CPop3Message message;
    if (!parsePop3Message(text.constData(), text.size(), message))
        return result;
    result.readable = true;
    Collector collector;
    QString outcome = precise ? readPrecisely(message, ownAddress, collector) : QString();
    if (outcome.isEmpty())
        outcome = readByRules(message, ownAddress, collector);
    result.outcome = outcome;
    result.addresses = std::move(collector.addresses);
    return result;
}
