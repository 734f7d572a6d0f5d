// Header fields in which mail systems name the failed recipients (Exim's X-Failed-Recipients
// and its relatives); the reason is taken from the body where it names the address.
#include "engine/recognition/ReportMessage.h"

#include "engine/recognition/MailAddress.h"

namespace {

const QLatin1String kFailureFields[] = {
    QLatin1String("X-Failed-Recipients"),
    QLatin1String("X-Failed-Recipient"),
};

bool isFailureField(QStringView name)
{
    for (QLatin1String field : kFailureFields)
        if (name.compare(field, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool recogniseFailureHeaders(const ReportMessage &message, PreciseVerdict &verdict)
{
    RecipientList list(message.ownAddress);
    for (const ReportText::HeaderField &field : message.headers) {
        if (!isFailureField(field.name))
            continue;
        for (const QString &address : MailAddress::allIn(field.value(), MaxFailedRecipients)) {
            if (list.isFull())
                break;
            list.add(failedRecipient(address, diagnosticAfter(message.body, address), message.body, false));
        }
    }
    return takeRecipients(list, PreciseVerdict::Bounce, "failure-headers", verdict);
}
