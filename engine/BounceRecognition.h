#pragma once

#include "engine/AddressStore.h"

#include <QString>

// Bounce recognition: the reply test on a message's header block, and the three classifiers
// that look for the failed recipient, each on its own text of the message. MessageReading asks
// them in this order, for a scan and for a recount, and stops at the first that does not answer
// NoAddress:
//   body text                       -> CheckForMailAddressInBodyAndStoreIfAny
//   first part whose subtype has "delivery" -> CheckMailInMIMEDeliveryAndStoreIfAny
//   first part whose subtype has "rfc"      -> CheckMailInMIMERFCAndStoreIfAny
// A classifier that accepts an address hands it to StoreAddressInDatabase; at most one address
// is handed over per call. Unexpected failures are reported with ShowRuntimeError and read as
// NoAddress (for IsReplyMail: not a reply).

// What a classifier did with the message.
enum class RecognitionResult {
    NoAddress,     // no acceptable address: the scan tries the next classifier
    Stored,        // an address was found and stored: the message is handled
    StoreFailed,   // an address was found but the store failed (already reported): the message
                   // is handled, no further classifier is asked, and the scan must leave it on
                   // the server so that the next run tries again
};

// True for Stored and StoreFailed: an address was found and handed to the store.
inline bool addressFound(RecognitionResult result)
{
    return result != RecognitionResult::NoAddress;
}

// True when the header block's first "Subject:" is followed directly, or after exactly one
// character, by "Re:".
bool IsReplyMail(const QString &headers);

// The message body: a usable "To:" line, then the address after "RCPT To:" or a second usable
// "To:", then a line-by-line scan. Accepts only valid addresses without "+" or "--".
RecognitionResult CheckForMailAddressInBodyAndStoreIfAny(const StoreContext &ctx,
                                                         const QString &accountName,
                                                         const QString &body,
                                                         const QString &ownAddress);

// A delivery-status part: the addresses after "Final-Recipient", "Original-Recipient" and
// "recipient", in this order. The first of them found with a "-" in it ends the search.
RecognitionResult CheckMailInMIMEDeliveryAndStoreIfAny(const StoreContext &ctx,
                                                       const QString &accountName,
                                                       const QString &partText,
                                                       const QString &ownAddress);

// An attached message (rfc822 part): its "To:", then "RCPT To:", then a second "To:"; only the
// last step refuses "+" and "--".
RecognitionResult CheckMailInMIMERFCAndStoreIfAny(const StoreContext &ctx,
                                                  const QString &accountName,
                                                  const QString &partText,
                                                  const QString &ownAddress);
