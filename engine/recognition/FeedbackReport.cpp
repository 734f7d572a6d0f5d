// Feedback reports (RFC 5965, the abuse reporting format of mailbox providers' complaint
// loops): the recipient who complained.
#include "engine/recognition/ReportMessage.h"

#include "engine/recognition/MailAddress.h"

using ReportText::HeaderField;

namespace {

// Reports that are no complaint of the recipient: a message marked as not spam, a failed
// authentication check seen by the receiving system.
bool isComplaintType(const QString &feedbackType)
{
    const QString type = feedbackType.trimmed().toLower();
    return type != QLatin1String("not-spam") && type != QLatin1String("auth-failure");
}

// The recipients the report names, else the To: of the message it returns.
QStringList reportedRecipients(const QVector<HeaderField> &fields, QStringView returned)
{
    QStringList addresses;
    for (const HeaderField &field : fields) {
        if (field.name.compare(QLatin1String("Original-Rcpt-To"), Qt::CaseInsensitive) == 0) {
            const QString address = MailAddress::cleaned(field.value());
            if (!address.isEmpty())
                addresses << address;
        }
    }
    if (addresses.isEmpty() && !returned.isEmpty()) {
        const QVector<HeaderField> returnedFields = ReportText::readHeaderFields(returned);
        addresses = MailAddress::allIn(ReportText::fieldValue(returnedFields, QLatin1String("To")), 50);
    }
    return addresses;
}

} // namespace

bool recogniseFeedbackReport(const ReportMessage &message, PreciseVerdict &verdict)
{
    const QVector<QStringView> reports = message.partsOfSubtype(QLatin1String("feedback-report"));
    if (reports.isEmpty())
        return false;
    const QVector<HeaderField> fields = ReportText::readHeaderFields(reports.first());
    const QString feedbackType = ReportText::fieldValue(fields, QLatin1String("Feedback-Type"));
    if (!isComplaintType(feedbackType))
        return false;
    RecipientList list(message.ownAddress);
    for (const QString &address : reportedRecipients(fields, message.returnedMessage())) {
        FailedRecipient recipient;
        recipient.address = address;
        recipient.bounceClass = BounceClass::Complaint;
        recipient.diagnostic = ReportText::shortened(
            QStringLiteral("feedback report: %1").arg(feedbackType.isEmpty() ? QStringLiteral("abuse") : feedbackType));
        list.add(std::move(recipient));
    }
    return takeRecipients(list, PreciseVerdict::Complaint, "feedback-report", verdict);
}
