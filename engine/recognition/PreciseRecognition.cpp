/*
 * Serves the precise recognisers. ReportMessage gives them bounded views of the MIME parts,
 * complaintRecipient and takeRecipients build their results, and recognisePrecisely runs each
 * recogniser in a fixed order, returning the verdict of the first one that succeeds.
 */
#include "engine/recognition/PreciseRecognition.h"

#include "engine/recognition/MailAddress.h"
#include "engine/recognition/ReportMessage.h"

QVector<QStringView> ReportMessage::partsOfSubtype(QLatin1String subtype, bool allowPrefix) const
{
    QVector<QStringView> found;
    // Only the first PartCountLimit parts are looked at, and each part's text is cut to PartLimit.
    const int count = qMin(int(parts->size()), PartCountLimit);
    for (int i = 0; i < count; ++i) {
        const QString &name = parts->at(i).subtype;
        // With allowPrefix a subtype also matches after a hyphen, so "feedback-report" finds
        // "x-feedback-report" but not "xfeedback-report".
        const bool matches = name.compare(subtype, Qt::CaseInsensitive) == 0
                             || (allowPrefix && name.endsWith(subtype, Qt::CaseInsensitive)
                                 && name.size() > subtype.size() && name[name.size() - subtype.size() - 1] == QLatin1Char('-'));
        if (matches)
            found << QStringView(parts->at(i).text).left(PartLimit);
    }
    return found;
}

QStringView ReportMessage::returnedMessage() const
{
    const int count = qMin(int(parts->size()), PartCountLimit);
    for (int i = 0; i < count; ++i) {
        const QString &name = parts->at(i).subtype;
        // The comparison here is case-sensitive, and only the first matching part is returned;
        // with none the view is empty.
        if (name == QLatin1String("rfc822") || name == QLatin1String("rfc822-headers")
            || name == QLatin1String("global") || name == QLatin1String("global-headers"))
            return QStringView(parts->at(i).text).left(PartLimit);
    }
    return QStringView();
}

FailedRecipient complaintRecipient(const QString &address, const QString &feedbackType)
{
    FailedRecipient recipient;
    recipient.address = address;
    recipient.bounceClass = BounceClass::Complaint;
    // A blank type is written as "abuse"; any other type goes in as given, and the text is
    // shortened.
    recipient.diagnostic = ReportText::shortened(
        QStringLiteral("feedback report: %1").arg(feedbackType.trimmed().isEmpty() ? QStringLiteral("abuse") : feedbackType));
    return recipient;
}

bool takeRecipients(RecipientList &list, PreciseVerdict::Kind kind, const char *format, PreciseVerdict &verdict)
{
    // An empty list leaves the verdict untouched and lets the next stage try.
    if (list.isEmpty())
        return false;
    verdict.kind = kind;
    verdict.recipients = list.take();
    verdict.format = QString::fromLatin1(format);
    return true;
}

QString verdictKindName(PreciseVerdict::Kind kind)
{
    switch (kind) {
    case PreciseVerdict::Bounce: return QStringLiteral("bounce");
    case PreciseVerdict::AutoReply: return QStringLiteral("auto-reply");
    case PreciseVerdict::Complaint: return QStringLiteral("complaint");
    case PreciseVerdict::NoBounce: return QStringLiteral("no-bounce");
    case PreciseVerdict::NotRecognised: break;
    }
    // Both NotRecognised and any value outside the enum end up here.
    return QStringLiteral("not-recognised");
}

PreciseVerdict recognisePrecisely(const QString &headers, const QString &bodyText,
                                  const QVector<MessagePartText> &parts, const QString &ownAddress)
{
    ReportMessage message;
    // The header text is cut to PartLimit and the body to BodyLimit before any stage sees them;
    // message keeps a pointer to parts, so parts must outlive it.
    message.headers = ReportText::readHeaderFields(QStringView(headers).left(ReportMessage::PartLimit));
    message.body = QStringView(bodyText).left(ReportMessage::BodyLimit);
    message.parts = &parts;
    message.ownAddress = ownAddress;

    using Stage = bool (*)(const ReportMessage &, PreciseVerdict &);
    // Order decides which format claims a message when several could; the first stage to return
    // true wins.
    const Stage stages[] = {recogniseDeliveryStatus,  recogniseFailureHeaders, recogniseFeedbackReport,
                            recogniseSesNotification, recogniseAggregateReport, recogniseAutoReply,
                            recogniseTextReport,      recogniseSendmailTranscript};
    PreciseVerdict verdict;
    for (Stage stage : stages) {
        if (stage(message, verdict))
            return verdict;
        // A stage that returns false may have written to the verdict, so it is reset before the
        // next stage runs.
        verdict = PreciseVerdict();
    }
    return verdict;
}
