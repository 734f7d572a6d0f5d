#pragma once

#include "engine/recognition/PreciseRecognition.h"
#include "engine/recognition/RecipientList.h"
#include "engine/recognition/ReportText.h"

#include <QStringView>
#include <QVector>

// What every recognition stage reads of one message: the top-level header fields, the body
// text and the parts. Texts longer than the bounds below are read only up to them.
struct ReportMessage
{
    static constexpr qsizetype BodyLimit = 256 * 1024;
    static constexpr qsizetype PartLimit = 256 * 1024;
    static constexpr int PartCountLimit = 64;

    QVector<ReportText::HeaderField> headers;
    QStringView body;
    const QVector<MessagePartText> *parts = nullptr;
    QString ownAddress;

    // The parts whose subtype is `subtype` (exactly, or ending in "-" + it when `allowPrefix`,
    // as "global-delivery-status" does), at most PartCountLimit of them looked at.
    QVector<QStringView> partsOfSubtype(QLatin1String subtype, bool allowPrefix = false) const;
    // The returned message as the report attaches it (message/rfc822 or its headers); empty
    // when there is none.
    QStringView returnedMessage() const;
};

// The stages, in the order they are asked. Each returns true when it decided the verdict.
bool recogniseDeliveryStatus(const ReportMessage &message, PreciseVerdict &verdict);
bool recogniseFailureHeaders(const ReportMessage &message, PreciseVerdict &verdict);
bool recogniseFeedbackReport(const ReportMessage &message, PreciseVerdict &verdict);
bool recogniseAutoReply(const ReportMessage &message, PreciseVerdict &verdict);
bool recogniseSesNotification(const ReportMessage &message, PreciseVerdict &verdict);
bool recogniseAggregateReport(const ReportMessage &message, PreciseVerdict &verdict);
bool recogniseTextReport(const ReportMessage &message, PreciseVerdict &verdict);
bool recogniseSendmailTranscript(const ReportMessage &message, PreciseVerdict &verdict);

// A listed address's line without the label some systems put in front ("Recipient: ...").
QStringView withoutAddressLabel(QStringView line);
// The reason a report gives under an address: `restOfLine` after it and the lines of `below`,
// up to a blank line once something has been said, the line of another recipient's address or
// a dozen lines; unfolded, the punctuation left of the address and lines of punctuation alone
// dropped, never shortened (the stored diagnostic is, the class is read from all of it).
QString reasonUnder(QStringView restOfLine, QStringView below, QStringView address);
// reasonUnder for the first place `text` names `address`; empty when it names it nowhere.
QString diagnosticAfter(QStringView text, QStringView address);

// Fills `verdict` with the recipients collected by a stage; false (verdict untouched) when
// there are none.
bool takeRecipients(RecipientList &list, PreciseVerdict::Kind kind, const char *format, PreciseVerdict &verdict);

// The recipient who complained, with the feedback type the report gives ("abuse" when none).
FailedRecipient complaintRecipient(const QString &address, const QString &feedbackType);

// A failed recipient of `address`: `reason` is what its report says under the address (the
// diagnostic stored is that, shortened), `status` its status code (the first in the reason when
// not given). Where the reason says nothing of the recipient, the lines of `report` that name
// the address tell its class.
FailedRecipient failedRecipient(const QString &address, const QString &reason, QStringView report, bool temporary,
                                const QString &status = QString());
