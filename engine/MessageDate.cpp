#include "engine/MessageDate.h"

#include "engine/recognition/ReportText.h"

#include <QRegularExpression>

QDateTime messageDate(const QString &headers)
{
    const QString value = ReportText::fieldValue(ReportText::readHeaderFields(headers), QLatin1String("Date"));
    if (value.isEmpty())
        return {};
    // Qt reads "[day, ]d MMM yyyy hh:mm[:ss] zone"; a comment such as "(UTC)" it does not.
    static const QRegularExpression comment(QStringLiteral("\\([^()]*\\)"));
    QString text = value;
    text.remove(comment);
    text = text.simplified();
    QDateTime date = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!date.isValid()) {
        // Universal time written as a name; other zone names are too vague to trust.
        static const QRegularExpression zoneName(QStringLiteral("\\s+(GMT|UTC?|Z)$"),
                                                 QRegularExpression::CaseInsensitiveOption);
        text.remove(zoneName);
        date = QDateTime::fromString(text + QStringLiteral(" +0000"), Qt::RFC2822Date);
    }
    return date;
}
