#pragma once

#include "engine/BounceRecognition.h"
#include "engine/recognition/PreciseRecognition.h"

class CPop3Message;

// The recognisers in the order a scan asks them, for the scan of a mailbox and for reading an
// archived message again: one order, so that a recount reads what a scan would.
namespace MessageReading {

// What the precise stage makes of a message for its archive row: bounce, complaint, reply or
// report; empty when it recognised nothing, or a report named no recipient, and the older rules
// decide.
QString preciseOutcome(const PreciseVerdict &verdict);

// A failed recipient of the precise stage as the address store takes it; `when` is left unset.
BounceDetails detailsOf(const FailedRecipient &recipient);

// The older rules, each store through `ctx`: the reply test, then the classifiers of the body,
// the delivery part and the attached message, up to the first that finds an address. With
// `checked` (beside the precise stage), the address they find is stored only when
// RulesAddressCheck finds nothing against it; otherwise the message counts as one they found
// nothing in, and `refused` names the address and why.
struct RulesReading
{
    enum Stage { Reply, Body, Delivery, AttachedMessage };
    Stage stage = Reply;   // the last rule asked
    RecognitionResult found = RecognitionResult::NoAddress;
    QString refused;       // "jo@example.org: a message id"; empty when nothing was refused
};
RulesReading readByRules(const StoreContext &ctx, const QString &accountName, const CPop3Message &message,
                         const QString &ownAddress, bool checked);

} // namespace MessageReading
