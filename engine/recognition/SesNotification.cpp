// Amazon SES notifications of bounces and complaints as SNS mails them: a JSON body holding the
// notification itself, or SNS's envelope holding it as its "Message" string.
#include "engine/recognition/ReportMessage.h"

#include "engine/recognition/MailAddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The JSON object a text holds: from its first "{" to its last "}", as SNS puts a footer of
// plain text under it. Empty when there is none.
QJsonObject jsonObjectIn(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('{')))
        return QJsonObject();
    const qsizetype last = trimmed.lastIndexOf(QLatin1Char('}'));
    return QJsonDocument::fromJson(trimmed.left(last + 1).toUtf8()).object();
}

QJsonObject notificationIn(QStringView body)
{
    if (!body.trimmed().startsWith(QLatin1Char('{')) || !body.contains(QLatin1String("otificationType")))
        return QJsonObject();
    const QJsonObject object = jsonObjectIn(body);
    const QJsonValue inEnvelope = object.value(QLatin1String("Message"));
    return inEnvelope.isString() ? jsonObjectIn(inEnvelope.toString()) : object;
}

void addBouncedRecipients(const QJsonObject &bounce, RecipientList &list)
{
    const bool temporary = bounce.value(QLatin1String("bounceType")).toString() == QLatin1String("Transient");
    const QJsonArray recipients = bounce.value(QLatin1String("bouncedRecipients")).toArray();
    for (const QJsonValue &entry : recipients) {
        const QJsonObject fields = entry.toObject();
        const QString address = MailAddress::cleaned(fields.value(QLatin1String("emailAddress")).toString());
        if (address.isEmpty())
            continue;
        const QString diagnostic = fields.value(QLatin1String("diagnosticCode")).toString();
        // A diagnostic without a code: the status the notification gives beside it.
        const QString status = statusCodeInText(diagnostic).isEmpty()
                                   ? leadingStatusCode(fields.value(QLatin1String("status")).toString())
                                   : QString();
        list.add(failedRecipient(address, diagnostic, QStringView(), temporary, status));
    }
}

void addComplainedRecipients(const QJsonObject &complaint, RecipientList &list)
{
    const QString type = complaint.value(QLatin1String("complaintFeedbackType")).toString();
    const QJsonArray recipients = complaint.value(QLatin1String("complainedRecipients")).toArray();
    for (const QJsonValue &entry : recipients) {
        const QString address = MailAddress::cleaned(entry.toObject().value(QLatin1String("emailAddress")).toString());
        if (!address.isEmpty())
            list.add(complaintRecipient(address, type));
    }
}

} // namespace

bool recogniseSesNotification(const ReportMessage &message, PreciseVerdict &verdict)
{
    const QJsonObject notification = notificationIn(message.body);
    if (notification.isEmpty())
        return false;
    const QString type = notification.value(QLatin1String("notificationType")).toString();
    RecipientList list(message.ownAddress);
    // The sending address is never the failed one.
    list.refuse(MailAddress::cleaned(notification.value(QLatin1String("mail")).toObject().value(QLatin1String("source")).toString()));
    if (type == QLatin1String("Bounce")) {
        addBouncedRecipients(notification.value(QLatin1String("bounce")).toObject(), list);
        return takeRecipients(list, PreciseVerdict::Bounce, "ses-notification", verdict);
    }
    if (type == QLatin1String("Complaint")) {
        addComplainedRecipients(notification.value(QLatin1String("complaint")).toObject(), list);
        return takeRecipients(list, PreciseVerdict::Complaint, "ses-notification", verdict);
    }
    if (type == QLatin1String("Delivery")) {
        verdict.kind = PreciseVerdict::NoBounce;
        verdict.format = QStringLiteral("ses-notification");
        return true;
    }
    return false;
}
