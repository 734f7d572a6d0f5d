/*
 * Reads a stored message's raw text again through the stages a scan uses, and collects the
 * addresses a store would write instead of writing them. A Collector's StoreContext has only its
 * collect callback set, so StoreBouncedAddress hands each cleaned address back before any database
 * call. The precise stage runs first when asked, and the rules stage runs when it gives no
 * outcome.
 */
#include "engine/ArchivedMessageRecogniser.h"

#include "engine/AddressStore.h"
#include "engine/MessageParts.h"
#include "engine/MessageReading.h"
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
    const QString outcome = MessageReading::preciseOutcome(verdict);
    // Only a bounce or a complaint yields addresses; any other precise outcome is returned with
    // nothing collected.
    if (outcome == ArchiveOutcome::Bounce || outcome == ArchiveOutcome::Complaint)
        for (const FailedRecipient &recipient : verdict.recipients)
            StoreBouncedAddress(collector.context, QString(), recipient.address, MessageReading::detailsOf(recipient));
    return outcome;
}

QString readByRules(const CPop3Message &message, const QString &ownAddress, bool checked, Collector &collector)
{
    using MessageReading::RulesReading;
    const RulesReading reading = MessageReading::readByRules(collector.context, QString(), message, ownAddress, checked);
    if (reading.stage == RulesReading::Reply)
        return ArchiveOutcome::Reply;
    // Any address found, whether storing it succeeded or not, makes the message a Bounce; with
    // none found it is Unrecognised.
    return addressFound(reading.found) ? ArchiveOutcome::Bounce : ArchiveOutcome::Unrecognised;
}

} // namespace

RecognisedMessage ArchivedMessageRecogniser::recognise(const QByteArray &text, const QString &ownAddress,
                                                       bool precise)
{
    RecognisedMessage result;
    CPop3Message message;
    // Text that the POP3 parser rejects leaves readable false and the outcome empty.
    if (!parsePop3Message(text.constData(), text.size(), message))
        return result;
    result.readable = true;
    Collector collector;
    QString outcome = precise ? readPrecisely(message, ownAddress, collector) : QString();
    if (outcome.isEmpty())
        outcome = readByRules(message, ownAddress, precise, collector);
    result.outcome = outcome;
    result.addresses = std::move(collector.addresses);
    return result;
}
