// Aggregate reports of DMARC and TLS checks: the daily statistics receiving systems send to a
// domain's report address. Automatic mail that is no bounce; the addresses they name (the
// submitter's, a report's identifier) are no recipients.
#include "engine/recognition/ReportMessage.h"

namespace {

// "Report Domain: example.org Submitter: mail.example.net Report-ID: <...>".
bool hasReportSubject(const QVector<ReportText::HeaderField> &headers)
{
    const QString subject = ReportText::fieldValue(headers, QLatin1String("Subject"));
    return ReportText::containsFolded(subject, QLatin1String("report domain:"))
           && ReportText::containsFolded(subject, QLatin1String("submitter:"));
}

bool hasPartOfSubtype(const ReportMessage &message, std::initializer_list<QLatin1String> subtypes)
{
    for (QLatin1String subtype : subtypes)
        if (!message.partsOfSubtype(subtype).isEmpty())
            return true;
    return false;
}

// A compressed report from a DMARC sender ("noreply-dmarc-support@", "dmarc-reports@").
bool isDmarcAttachment(const ReportMessage &message)
{
    const QString from = ReportText::fieldValue(message.headers, QLatin1String("From"));
    return ReportText::containsFolded(from, QLatin1String("dmarc"))
           && hasPartOfSubtype(message, {QLatin1String("zip"), QLatin1String("gzip"), QLatin1String("x-gzip"),
                                         QLatin1String("x-zip-compressed"), QLatin1String("xml")});
}

} // namespace

bool recogniseAggregateReport(const ReportMessage &message, PreciseVerdict &verdict)
{
    if (!hasReportSubject(message.headers) && !isDmarcAttachment(message)
        && !hasPartOfSubtype(message, {QLatin1String("tlsrpt+gzip"), QLatin1String("tlsrpt+json")}))
        return false;
    verdict.kind = PreciseVerdict::NoBounce;
    verdict.format = QStringLiteral("aggregate-report");
    return true;
}
