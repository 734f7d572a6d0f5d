// Feedback reports (RFC 5965, the abuse reporting format of mailbox providers' complaint
// loops): the recipient who complained. That is the original recipient of the message
// complained about; the addresses of the reporting side (the loop, a forwarder, list software
// passing the report on) and of the sender are never it.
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

bool isNamed(const HeaderField &field, std::initializer_list<QLatin1String> names)
{
    for (QLatin1String name : names)
        if (field.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The report's fields that name the complainer.
bool namesComplainer(const HeaderField &field)
{
    return isNamed(field, {QLatin1String("Original-Rcpt-To"), QLatin1String("Removal-Recipient")});
}

// The field's addresses and, for a list's control address, the list's own.
void refuseAddressesOf(const HeaderField &field, RecipientList &list)
{
    for (const QString &address : MailAddress::allIn(field.value(), 50)) {
        list.refuse(address);
        list.refuse(MailAddress::listOfControl(address));
    }
}

// The report's fields that name the sender or the reporting side (a reported URI may well be
// the complainer's own "mailto:").
bool namesReporterOrSender(const HeaderField &field)
{
    return isNamed(field, {QLatin1String("Original-Mail-From"), QLatin1String("Source"), QLatin1String("Reported-Domain"),
                           QLatin1String("Reporting-MTA"), QLatin1String("Authentication-Results")});
}

// The addresses of the reporting side and of the sender: the report's own header, the report's
// fields naming them, and the returned message's senders and list fields.
void refuseReportingAddresses(const ReportMessage &message, const QVector<HeaderField> &report,
                              const QVector<HeaderField> &returned, RecipientList &list)
{
    const std::initializer_list<QLatin1String> senders = {
        QLatin1String("From"), QLatin1String("Sender"), QLatin1String("Reply-To"), QLatin1String("Return-Path"),
        QLatin1String("Errors-To")};
    for (const HeaderField &field : message.headers)
        if (isNamed(field, senders) || isNamed(field, {QLatin1String("To"), QLatin1String("Cc")}))
            refuseAddressesOf(field, list);
    for (const HeaderField &field : report)
        if (namesReporterOrSender(field))
            refuseAddressesOf(field, list);
    for (const HeaderField &field : returned)
        if (isNamed(field, senders) || field.name.startsWith(QLatin1String("List-"), Qt::CaseInsensitive))
            refuseAddressesOf(field, list);
}

bool isComplainer(const QString &address, const RecipientList &list)
{
    return !address.isEmpty() && !list.isRefused(address);
}

// The complainers the report names, else those of the first of the returned message's
// recipient fields that names one.
QStringList complainers(const QVector<HeaderField> &report, const QVector<HeaderField> &returned, const RecipientList &list)
{
    QStringList addresses;
    for (const HeaderField &field : report) {
        const QString address = namesComplainer(field) ? MailAddress::cleaned(field.value()) : QString();
        if (isComplainer(address, list))
            addresses << address;
    }
    // Hotmail notes the original recipient in the copy it returns; To may be another address.
    for (QLatin1String name : {QLatin1String("X-HmXmrOriginalRecipient"), QLatin1String("To"),
                               QLatin1String("Delivered-To"), QLatin1String("X-Original-To")}) {
        if (!addresses.isEmpty())
            break;
        for (const QString &address : MailAddress::allIn(ReportText::fieldValue(returned, name), 50))
            if (isComplainer(address, list))
                addresses << address;
    }
    return addresses;
}

// Complaint loops that return the message alone, with no report part (Hotmail's: "complaint
// about message from 198.51.100.7").
bool isBareComplaint(const ReportMessage &message)
{
    const QString subject = ReportText::fieldValue(message.headers, QLatin1String("Subject"));
    return ReportText::hasLowerPrefix(subject, QLatin1String("complaint about message from"))
           && !message.returnedMessage().isEmpty();
}

} // namespace

bool recogniseFeedbackReport(const ReportMessage &message, PreciseVerdict &verdict)
{
    const QVector<QStringView> reports = message.partsOfSubtype(QLatin1String("feedback-report"));
    if (reports.isEmpty() && !isBareComplaint(message))
        return false;
    const QVector<HeaderField> fields = ReportText::readHeaderFields(reports.isEmpty() ? QStringView() : reports.first());
    const QString feedbackType = ReportText::fieldValue(fields, QLatin1String("Feedback-Type"));
    if (!isComplaintType(feedbackType))
        return false;
    const QVector<HeaderField> returned = ReportText::readHeaderFields(message.returnedMessage());
    RecipientList list(message.ownAddress);
    refuseReportingAddresses(message, fields, returned, list);
    for (const QString &address : complainers(fields, returned, list))
        list.add(complaintRecipient(address, feedbackType));
    return takeRecipients(list, PreciseVerdict::Complaint, "feedback-report", verdict);
}
