#pragma once

#include "engine/recognition/BounceClass.h"

#include <QString>
#include <QVector>

// The precise recognition: what a downloaded message says about failed recipients, read from
// the standard reports first and from the text of widespread mail systems after that. A pure
// function of the message's texts: no database, no user interface, no state between calls.
// The scan asks it first; when it answers NotRecognised the older rules run as before.

// One MIME part as the POP3 component gives it: its subtype in lower case ("delivery-status",
// "rfc822", "plain", ...) and its decoded text (an attached message as text), CR LF.
struct MessagePartText
{
    QString subtype;
    QString text;
};

struct FailedRecipient
{
    QString address;          // local@domain, the domain in lower case
    BounceClass bounceClass = BounceClass::Unknown;
    QString status;           // enhanced status code such as "5.1.1", or empty
    QString diagnostic;       // the report's reason, white space made single, at most 200 characters
    bool temporary = false;   // delivery is still being tried, or failed for a passing reason
};

struct PreciseVerdict
{
    enum Kind {
        NotRecognised,  // nothing certain: the older rules decide
        Bounce,         // failed recipients in `recipients`
        AutoReply,      // an automatic answer (out of office and the like): no recipients
        Complaint,      // a feedback report: the complaining recipient, class Complaint
        NoBounce,       // a delivery report that names no failure (delivered, relayed, expanded)
    };
    Kind kind = NotRecognised;
    QVector<FailedRecipient> recipients;
    QString format;           // which recogniser answered ("delivery-status", "qmail", ...)
};

// At most this many recipients are returned for one message; the rest are dropped.
constexpr int MaxFailedRecipients = 1000;

// `headers` is the message's raw header block, `bodyText` its first text/plain (or text/*),
// `parts` its MIME parts in order; `ownAddress` is the mailbox the bounces come back to and is
// never returned as a failed recipient. Texts are read up to bounded lengths, so the time spent
// stays bounded for any input.
PreciseVerdict recognisePrecisely(const QString &headers, const QString &bodyText,
                                  const QVector<MessagePartText> &parts, const QString &ownAddress);

// The verdict's kind as a word ("not-recognised", "bounce", ...), for logs and tools.
QString verdictKindName(PreciseVerdict::Kind kind);
