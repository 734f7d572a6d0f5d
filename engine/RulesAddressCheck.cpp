#include "engine/RulesAddressCheck.h"

#include "data/AddressForm.h"
#include "engine/pop3/Pop3Component.h"
#include "engine/recognition/MailAddress.h"
#include "engine/recognition/ReportText.h"

namespace {

// Bounds that keep the check's cost small on any message.
constexpr qsizetype TextLimit = 256 * 1024;
constexpr int LineLimit = 4000;
constexpr int PartLimit = 16;
constexpr int AddressesPerLine = 20;

// Header fields that name who sent a message or the list it came through.
const char *const kSenderFields[] = {"from", "reply-to", "sender", "return-path", "errors-to", "resent-from",
                                     "resent-sender", "x-sender", "x-original-sender", "mail-followup-to",
                                     "x-complaints-to", "x-abuse", "x-report-abuse-to", "abuse-reports-to"};
// Fields of the message's own header that name the mailbox it was delivered to: the account's
// address or one of its aliases.
const char *const kOwnRecipientFields[] = {"to", "cc", "delivered-to", "x-original-to", "envelope-to",
                                           "x-envelope-to", "x-rcpt-to"};
// Header fields whose values are message ids, which look like addresses.
const char *const kMessageIdFields[] = {"message-id", "references", "in-reply-to", "resent-message-id",
                                        "content-id", "original-message-id", "x-original-message-id"};

bool isOneOf(QStringView name, const char *const *names, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// "From" of "From: jo@example.org"; empty when the line starts no header field.
QStringView fieldName(QStringView line)
{
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon > 40)
        return QStringView();
    for (QChar c : line.left(colon))
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-')))
            return QStringView();
    return line.left(colon);
}

bool isPostmaster(const QString &address)
{
    const QString local = address.left(address.lastIndexOf(QLatin1Char('@')));
    return local.compare(QLatin1String("postmaster"), Qt::CaseInsensitive) == 0
           || local.compare(QLatin1String("mailer-daemon"), Qt::CaseInsensitive) == 0;
}

} // namespace

RulesAddressCheck::RulesAddressCheck(const CPop3Message &message, const QString &ownAddress)
    : m_own(ownAddress)
{
    readOwnRecipients(message.Headers);
    readHeaderLines(message.Headers);
    readHeaderLines(message.BodyText);
    const int parts = qMin(message.MIMEPARTS.Count(), PartLimit);
    for (int k = 1; k <= parts; ++k)
        readHeaderLines(message.MIMEPARTS(qint16(k)).GetChunk(65534, 0));
}

// Header lines anywhere in the message: its own header, the returned message's (attached, or
// quoted in the text with "> " in front) and an SMTP transcript's "MAIL FROM:".
void RulesAddressCheck::readHeaderLines(const QString &text)
{
    const QStringView bounded = QStringView(text).left(TextLimit);
    Field field = Field::None;
    qsizetype start = 0;
    for (int lines = 0; lines < LineLimit && start < bounded.size(); ++lines) {
        qsizetype end = bounded.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = bounded.size();
        QStringView line = bounded.mid(start, end - start);
        start = end + 1;
        while (line.startsWith(QLatin1Char('>')))
            line = line.mid(1);
        const bool continuation = line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'));
        field = takeLine(line.trimmed(), continuation ? field : Field::None);
    }
}

void RulesAddressCheck::readOwnRecipients(const QString &headers)
{
    for (const ReportText::HeaderField &field : ReportText::readHeaderFields(QStringView(headers).left(TextLimit))) {
        if (!isOneOf(field.name, kOwnRecipientFields, std::size(kOwnRecipientFields)))
            continue;
        for (const QString &address : MailAddress::allIn(field.value(), AddressesPerLine))
            m_own.refuse(address);
    }
}

RulesAddressCheck::Field RulesAddressCheck::fieldOf(QStringView line)
{
    const QStringView name = fieldName(line);
    if (isOneOf(name, kSenderFields, std::size(kSenderFields)) || name.startsWith(QLatin1String("list-"), Qt::CaseInsensitive)
        || line.startsWith(QLatin1String("mail from:"), Qt::CaseInsensitive))
        return Field::Sender;
    return isOneOf(name, kMessageIdFields, std::size(kMessageIdFields)) ? Field::MessageId : Field::None;
}

// Takes the addresses of a line of a sender or message-id field; `field` is the field a
// continuation line belongs to, None for a line of its own. Returns the line's field.
RulesAddressCheck::Field RulesAddressCheck::takeLine(QStringView line, Field field)
{
    if (field == Field::None)
        field = fieldOf(line);
    if (field == Field::None || !line.contains(QLatin1Char('@')))
        return field;
    QSet<QString> &into = field == Field::Sender ? m_senders : m_messageIds;
    for (const QString &address : MailAddress::allIn(line, AddressesPerLine))
        into.insert(AddressForm::key(address));
    return field;
}

QString RulesAddressCheck::refusal(const QString &address) const
{
    const QString written = AddressForm::written(address);
    if (!MailAddress::isPlausible(written))
        return QStringLiteral("no valid mailbox");
    if (m_own.isRefused(written))
        return QStringLiteral("the account's own address");
    if (isPostmaster(written))
        return QStringLiteral("the reporting system's postmaster");
    const QString key = AddressForm::key(written);
    if (m_messageIds.contains(key))
        return QStringLiteral("a message id");
    if (m_senders.contains(key))
        return QStringLiteral("a sender or list address of the message");
    return QString();
}
