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

// The lines that follow the one naming `address` in `text`, as its reason: the rest of that
// line after the address and the indented or non-empty lines under it, up to the next blank
// line or address; shortened. Empty when the address is not in the text.
QString diagnosticAfter(QStringView text, QStringView address);

// Fills `verdict` with the recipients collected by a stage; false (verdict untouched) when
// there are none.
bool takeRecipients(RecipientList &list, PreciseVerdict::Kind kind, const char *format, PreciseVerdict &verdict);

// The recipient who complained, with the feedback type the report gives ("abuse" when none).
FailedRecipient complaintRecipient(const QString &address, const QString &feedbackType);

// A failed recipient of `address` with the status and class its diagnostic gives.
FailedRecipient failedRecipient(const QString &address, const QString &diagnostic, bool temporary);
