// What a report says about one failed recipient: the reason under its address, as every reader
// takes it and stores it, and the class read from it.
#include "engine/recognition/ReportMessage.h"

#include "engine/recognition/MailAddress.h"

namespace {

// Labels some systems put in front of a listed address.
const char *const kAddressLabels[] = {
    "recipient address:", "original recipient:", "failed recipient:", "recipient:", "address:",
    "unknown user:", "user unknown:", "rcpt to:", "to:",
};

constexpr int ReasonLineLimit = 12;
constexpr qsizetype ReasonLimit = 1000;
constexpr int NamingLineLimit = 8;
constexpr qsizetype ReportLookLimit = 64 * 1024;

// What is left of an address's brackets and of the punctuation after it (">:", ">.", "'"),
// and rules of dashes: never a reason by themselves.
QStringView withoutLeadingPunctuation(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i].isSpace() || QLatin1String(">)]:;,.'\"-_*=").contains(line[i])))
        ++i;
    return line.mid(i);
}

// Whether the reason says something: more than a few letters, and not only an introduction
// such as "because:" whose words follow.
bool saysSomething(const QString &reason)
{
    if (reason.endsWith(QLatin1Char(':')))
        return false;
    int letters = 0;
    for (QChar c : reason)
        letters += c.isLetter() ? 1 : 0;
    return letters > 3;
}

void append(QString &text, QStringView part)
{
    if (!text.isEmpty())
        text += QLatin1Char(' ');
    text += part;
}

qsizetype lineBreakAt(QStringView text, qsizetype position)
{
    const qsizetype lf = ReportText::indexOfChar(text, u'\n', position);
    return lf < 0 ? text.size() : lf;
}

// Each line of `report` that names `address`, with the reason under it: what the whole report
// says about the recipient (a transcript's "550 5.1.1 <jo@example.org>... User unknown").
QString linesNaming(QStringView report, QStringView address)
{
    const QStringView bounded = report.left(ReportLookLimit);
    QString said;
    qsizetype at = bounded.indexOf(address, 0, Qt::CaseInsensitive);
    for (int count = 0; at >= 0 && count < NamingLineLimit; ++count) {
        const qsizetype lf = at > 0 ? bounded.lastIndexOf(QLatin1Char('\n'), at - 1) : -1;
        const qsizetype lineEnd = lineBreakAt(bounded, at);
        append(said, bounded.mid(lf + 1, lineEnd - lf - 1).trimmed());
        append(said, reasonUnder(QStringView(), bounded.mid(qMin(lineEnd + 1, bounded.size())), address));
        at = bounded.indexOf(address, lineEnd, Qt::CaseInsensitive);
    }
    return said;
}

// The rest of an address's line without the address written once more ("\"jo@example.org\"
// <jo@example.org>"): a display name that repeats it says nothing.
QStringView withoutRepeatedAddress(QStringView rest, QStringView address)
{
    rest = withoutLeadingPunctuation(rest.trimmed());
    if (address.isEmpty() || !MailAddress::same(MailAddress::leading(rest), address))
        return rest;
    const qsizetype at = rest.indexOf(address, 0, Qt::CaseInsensitive);
    return at < 0 ? rest : withoutLeadingPunctuation(rest.mid(at + address.size()));
}

// Whether `line` carries a mail server's reply: a three-digit code of class 4 or 5 standing alone
// ("553 5.3.0 <jo@example.org>... No such user here").
bool hasReplyCode(QStringView line)
{
    for (qsizetype i = 0; i + 2 < line.size(); ++i) {
        const bool starts = (line[i] == QLatin1Char('4') || line[i] == QLatin1Char('5')) && (i == 0 || !line[i - 1].isDigit());
        if (starts && line[i + 1].isDigit() && line[i + 2].isDigit() && (i + 3 == line.size() || !line[i + 3].isDigit()))
            return true;
    }
    return false;
}

// The first line of `report` that names `address` with a server's reply about it; empty when
// none does.
QString lineAbout(QStringView report, QStringView address)
{
    const QStringView bounded = report.left(ReportLookLimit);
    qsizetype at = bounded.indexOf(address, 0, Qt::CaseInsensitive);
    for (int count = 0; at >= 0 && count < NamingLineLimit; ++count) {
        const qsizetype lf = at > 0 ? bounded.lastIndexOf(QLatin1Char('\n'), at - 1) : -1;
        const qsizetype lineEnd = lineBreakAt(bounded, at);
        const QStringView line = bounded.mid(lf + 1, lineEnd - lf - 1).trimmed();
        if (hasReplyCode(line))
            return line.toString();
        at = bounded.indexOf(address, lineEnd, Qt::CaseInsensitive);
    }
    return QString();
}

} // namespace

QStringView withoutAddressLabel(QStringView line)
{
    QStringView rest = line.trimmed();
    // Every label begins with one of these letters; most lines need no further look.
    if (rest.isEmpty() || !QLatin1String("rofautRFOAUT").contains(rest[0]))
        return rest;
    for (const char *label : kAddressLabels) {
        const QLatin1String key(label);
        if (ReportText::hasLowerPrefix(rest, key))
            return rest.mid(key.size()).trimmed();
    }
    return rest;
}

QString reasonUnder(QStringView restOfLine, QStringView below, QStringView address)
{
    QString reason = withoutRepeatedAddress(restOfLine, address).toString();
    ReportText::LineReader lines(below, 16 * 1024);
    QStringView line;
    for (int count = 0; count < ReasonLineLimit && reason.size() < ReasonLimit && lines.next(line); ++count) {
        const QStringView trimmed = line.trimmed();
        // A rule of dashes or underscores ends the report's section, a blank line its paragraph.
        const bool rule = !trimmed.isEmpty() && withoutLeadingPunctuation(trimmed).isEmpty();
        if (rule || (trimmed.isEmpty() && saysSomething(reason)))
            break;
        if (trimmed.isEmpty())
            continue;
        // Another recipient's line ends this one's reason; a line naming this one again
        // ("<jo@example.org>: host said: 550 ...") belongs to it.
        const QString leading = MailAddress::leading(withoutAddressLabel(line));
        if (!leading.isEmpty() && !MailAddress::same(leading, address))
            break;
        append(reason, trimmed);
    }
    return reason;
}

QString diagnosticAfter(QStringView text, QStringView address)
{
    const QStringView bounded = text.left(ReportMessage::BodyLimit);
    const qsizetype at = bounded.indexOf(address, 0, Qt::CaseInsensitive);
    if (at < 0)
        return QString();
    const qsizetype from = at + address.size();
    const qsizetype lineEnd = lineBreakAt(bounded, from);
    return reasonUnder(bounded.mid(from, lineEnd - from), bounded.mid(qMin(lineEnd + 1, bounded.size())), address);
}

FailedRecipient failedRecipient(const QString &address, const QString &reasonUnderAddress, QStringView report,
                                bool temporary, const QString &status)
{
    // Nothing under the address ("* jo@example.org" above a rule): the report's own line about
    // it, as a "technical details" paragraph gives it, is its diagnostic.
    const QString reason = saysSomething(reasonUnderAddress) ? reasonUnderAddress : lineAbout(report, address);
    FailedRecipient recipient;
    recipient.address = address;
    recipient.diagnostic = ReportText::shortened(reason);
    recipient.status = status.isEmpty() ? statusCodeInText(reason) : status;
    recipient.temporary = temporary;
    recipient.bounceClass = classifyFailure(recipient.status, reason, temporary);
    if (recipient.bounceClass == BounceClass::Unknown) {
        const QString said = reason + QLatin1Char(' ') + linesNaming(report, address);
        recipient.bounceClass = classifyFailure(recipient.status, said, temporary);
    }
    return recipient;
}
