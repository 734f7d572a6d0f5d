// Delivery-status reports (RFC 3464, RFC 6533): one block of fields per recipient.
#include "engine/recognition/ReportMessage.h"

#include "engine/recognition/MailAddress.h"

using ReportText::HeaderField;

namespace {

enum class Action { Unknown, Failed, Delayed, Succeeded };

// The fields of one recipient's block.
struct RecipientBlock
{
    QString finalRecipient;
    QString originalRecipient;
    QString action;
    QString status;
    QString diagnostic;

    bool hasRecipient() const { return !finalRecipient.isEmpty() || !originalRecipient.isEmpty(); }
};

// What the blocks of a report said, over all its recipients.
struct ReportCount
{
    int blocks = 0;
    int succeeded = 0;
};

Action actionOf(const RecipientBlock &block, const QString &status)
{
    const QString action = block.action.trimmed().toLower();
    if (action.startsWith(QLatin1String("fail")) || action.startsWith(QLatin1String("undeliver"))
        || action.startsWith(QLatin1String("bounce")) || action.startsWith(QLatin1String("reject")))
        return Action::Failed;
    if (action.startsWith(QLatin1String("delay")) || action.startsWith(QLatin1String("defer")))
        return Action::Delayed;
    if (action.startsWith(QLatin1String("deliver")) || action.startsWith(QLatin1String("relay"))
        || action.startsWith(QLatin1String("expand")))
        return Action::Succeeded;
    // Without a usable action the status class says it.
    if (status.startsWith(QLatin1Char('5')))
        return Action::Failed;
    if (status.startsWith(QLatin1Char('4')))
        return Action::Delayed;
    if (status.startsWith(QLatin1Char('2')))
        return Action::Succeeded;
    return block.diagnostic.isEmpty() ? Action::Unknown : Action::Failed;
}

// "rfc822; jo@example.org" -> the address; other address types are read the same way when
// what they hold is a mail address. `xtext`: the value may carry xtext escapes.
QString addressOfRecipientField(const QString &value, bool xtext)
{
    const qsizetype semicolon = value.indexOf(QLatin1Char(';'));
    const QStringView type = semicolon < 0 ? QStringView() : QStringView(value).left(semicolon).trimmed();
    QStringView raw = semicolon < 0 ? QStringView(value) : QStringView(value).mid(semicolon + 1);
    if (xtext || type.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0)
        return MailAddress::cleaned(MailAddress::decodeXtext(raw));
    return MailAddress::cleaned(raw);
}

// "smtp; 550 5.1.1 ..." -> "550 5.1.1 ...".
QString withoutTypePrefix(const QString &value)
{
    const qsizetype semicolon = value.indexOf(QLatin1Char(';'));
    if (semicolon > 0 && semicolon < 16 && !value.left(semicolon).contains(QLatin1Char(' ')))
        return value.mid(semicolon + 1).trimmed();
    return value;
}

// The usable address of a block. The original recipient is the address the mail was sent to,
// so the one the sender knows; a forwarding or an alias makes the final one differ from it.
// Without a usable original, the final recipient.
QString addressOfBlock(const RecipientBlock &block, const RecipientList &list)
{
    const QString original = addressOfRecipientField(block.originalRecipient, true);
    if (!original.isEmpty() && !list.isRefused(original))
        return original;
    return addressOfRecipientField(block.finalRecipient, false);
}

// Whether a reason has words, not only a status code.
bool hasWords(QStringView reason)
{
    for (QChar c : reason)
        if (c.isLetter())
            return true;
    return false;
}

// `body`: the report's text for people, where a block without a diagnostic finds its reason.
void takeBlock(const RecipientBlock &block, QStringView body, RecipientList &list, ReportCount &count)
{
    if (!block.hasRecipient())
        return;
    ++count.blocks;
    const QString diagnosticValue = withoutTypePrefix(block.diagnostic);
    QString status = leadingStatusCode(block.status);
    if (status.isEmpty())
        status = statusCodeInText(diagnosticValue);
    const Action action = actionOf(block, status);
    if (action == Action::Succeeded) {
        ++count.succeeded;
        return;
    }
    if (action == Action::Unknown)
        return;
    const QString address = addressOfBlock(block, list);
    if (address.isEmpty())
        return;
    // Without a diagnostic, the words after the status code ("4.4.1 (no answer from host)"), and
    // without those the reason the text for people gives under the address.
    QString reason = diagnosticValue.isEmpty() ? block.status.mid(leadingStatusCode(block.status).size()).trimmed()
                                               : diagnosticValue;
    if (!hasWords(reason))
        reason = diagnosticAfter(body, address);
    list.addOrUpgrade(failedRecipient(address, reason, body, action == Action::Delayed, status));
}

bool isField(const HeaderField &field, QLatin1String name)
{
    return field.name.compare(name, Qt::CaseInsensitive) == 0;
}

// Reads the recipient blocks of one report text. Blocks are separated by empty lines; a
// second recipient field in the same block (some writers leave out the empty line) starts a
// new one.
void readReport(QStringView text, QStringView body, RecipientList &list, ReportCount &count)
{
    qsizetype position = 0;
    while (position < text.size() && !list.isFull()) {
        qsizetype end = position;
        const QVector<HeaderField> fields = ReportText::readHeaderFields(text, position, &end);
        RecipientBlock block;
        for (const HeaderField &field : fields) {
            const bool isFinal = isField(field, QLatin1String("Final-Recipient"));
            const bool isOriginal = isField(field, QLatin1String("Original-Recipient"));
            if ((isFinal && !block.finalRecipient.isEmpty())
                || (isOriginal && (!block.originalRecipient.isEmpty() || !block.finalRecipient.isEmpty()))) {
                takeBlock(block, body, list, count);
                block = RecipientBlock();
            }
            if (isFinal)
                block.finalRecipient = field.value();
            else if (isOriginal)
                block.originalRecipient = field.value();
            else if (isField(field, QLatin1String("Action")))
                block.action = field.value();
            else if (isField(field, QLatin1String("Status")))
                block.status = field.value();
            else if (isField(field, QLatin1String("Diagnostic-Code")))
                block.diagnostic = field.value();
        }
        takeBlock(block, body, list, count);
        if (end <= position)
            break;
        position = end;
    }
}

// A report written into the body text, as some systems do instead of a part of its own: from
// the first line that starts a report's fields, when an action follows.
QStringView reportInBody(QStringView body)
{
    const QLatin1String starts[] = {QLatin1String("Reporting-MTA:"), QLatin1String("Final-Recipient:"),
                                    QLatin1String("Original-Recipient:")};
    ReportText::LineReader lines(body);
    QStringView line;
    qsizetype lineStart = 0;
    while (lines.next(line)) {
        const char16_t first = line.isEmpty() ? 0 : char16_t(line[0].unicode() | 0x20);
        if (first == 'r' || first == 'f' || first == 'o') {
            for (QLatin1String start : starts) {
                if (line.startsWith(start, Qt::CaseInsensitive)) {
                    const QStringView rest = body.mid(lineStart);
                    return rest.contains(QLatin1String("\nAction:"), Qt::CaseInsensitive) ? rest : QStringView();
                }
            }
        }
        lineStart = lines.position();
    }
    return QStringView();
}

// A whole report attached as a message (some gateways forward the report they got): its text,
// when its header says it is one.
QStringView reportInAttachedMessage(const ReportMessage &message)
{
    const QStringView attached = message.returnedMessage();
    const QVector<HeaderField> fields = ReportText::readHeaderFields(attached.left(16 * 1024));
    const QString type = ReportText::fieldValue(fields, QLatin1String("Content-Type"));
    if (!type.contains(QLatin1String("delivery-status"), Qt::CaseInsensitive))
        return QStringView();
    return reportInBody(attached);
}

} // namespace

bool recogniseDeliveryStatus(const ReportMessage &message, PreciseVerdict &verdict)
{
    QVector<QStringView> reports = message.partsOfSubtype(QLatin1String("delivery-status"), true);
    // The text for people: the body, or in a body that holds the report the part before it.
    QStringView forPeople = message.body;
    if (reports.isEmpty()) {
        QStringView inText = reportInBody(message.body);
        if (inText.isEmpty())
            inText = reportInAttachedMessage(message);
        else
            forPeople = message.body.left(inText.data() - message.body.data());
        if (!inText.isEmpty())
            reports << inText;
    }
    if (reports.isEmpty())
        return false;
    RecipientList list(message.ownAddress);
    ReportCount count;
    for (QStringView report : reports)
        readReport(report, forPeople, list, count);
    if (takeRecipients(list, PreciseVerdict::Bounce, "delivery-status", verdict))
        return true;
    if (count.blocks > 0 && count.succeeded == count.blocks) {
        verdict.kind = PreciseVerdict::NoBounce;
        verdict.format = QStringLiteral("delivery-status");
        return true;
    }
    return false;
}
