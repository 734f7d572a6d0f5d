// Delivery-failure reports written as text by mail systems, for the reports that carry no
// delivery-status part (or none that names a usable recipient). Each format is one row of a
// table: the phrases after which its failed recipients are listed, and how they are listed.
// One pass over the body finds every phrase; the report ends where the returned message
// begins, and nothing after that is read for recipients.
#include "engine/recognition/ReportMessage.h"

#include "engine/recognition/MailAddress.h"
#include "engine/recognition/PhraseScanner.h"

namespace {

// How the recipients follow a start phrase.
enum class Listing {
    LeadingAddress,  // in the lines below, each recipient's line begins with its address
    AnyAddress,      // in the lines below, the first address of a line (display names in front)
    SameLine,        // on the start phrase's own line
    TranscriptRcpt,  // in the lines below, the address of each "RCPT TO:" line
    BareLocalPart,   // in the lines below, a name alone: a mailbox of the reporting system's domain
};

struct StartPhrase
{
    const char *phrase;  // lower case; a blank stands for any white space
    Listing listing;
    bool temporary;      // the phrase announces a delay, not a failure
};

constexpr int MaxStarts = 5;

struct TextReportFormat
{
    const char *name;
    StartPhrase starts[MaxStarts];  // unused entries have no phrase
};

// Most specific first: the first row whose phrases yield a recipient wins.
const TextReportFormat kFormats[] = {
    {"qmail",
     {{"wasn't able to deliver your message to the following addresses", Listing::LeadingAddress, false},
      {"unable to deliver your message to the following addresses", Listing::LeadingAddress, false},
      {"not able to deliver your message to the following address", Listing::LeadingAddress, false},
      {"could not deliver your message to the following addresses", Listing::LeadingAddress, false}}},
    {"yahoo",
     {{"unable to deliver message to the following address", Listing::LeadingAddress, false},
      {"we were unable to deliver your message to the following address", Listing::LeadingAddress, false}}},
    {"exim",
     {{"the following address(es) failed", Listing::LeadingAddress, false},
      {"the following addresses failed", Listing::LeadingAddress, false},
      {"the following address failed", Listing::LeadingAddress, false},
      {"address to which the message has not yet been delivered is", Listing::LeadingAddress, true},
      {"addresses to which the message has not yet been delivered are", Listing::LeadingAddress, true}}},
    {"sendmail",
     {{"following addresses had permanent fatal errors", Listing::LeadingAddress, false},
      {"following addresses had transient non-fatal errors", Listing::LeadingAddress, true}}},
    {"postfix",
     {{"i'm sorry to have to inform you", Listing::LeadingAddress, false},
      {"this is a warning only", Listing::LeadingAddress, true}}},
    {"courier",
     {{"your message to the following recipients cannot be delivered", Listing::LeadingAddress, false},
      {"your message to the following recipients has been delayed", Listing::LeadingAddress, true}}},
    {"exchange",
     {{"delivery has failed to these recipients or", Listing::AnyAddress, false},
      {"did not reach the following recipient", Listing::AnyAddress, false},
      {"could not be delivered to the following user", Listing::AnyAddress, false},
      {"recipient(s) could not be reached", Listing::AnyAddress, false},
      {"delivery is delayed to these recipients or", Listing::AnyAddress, true}}},
    {"office365",
     {{"couldn't be delivered", Listing::SameLine, false}}},
    {"gmail",
     {{"delivery to the following recipient failed permanently", Listing::LeadingAddress, false},
      {"delivery to the following recipient has been delayed", Listing::LeadingAddress, true},
      {"there was a temporary problem delivering your message to", Listing::SameLine, true},
      {"there was a problem delivering your message to", Listing::SameLine, false},
      {"wasn't delivered to", Listing::SameLine, false}}},
    {"microsoft-smtpsvc",
     {{"delivery to the following recipients failed", Listing::LeadingAddress, false},
      {"delivery to the following recipients has been delayed", Listing::LeadingAddress, true}}},
    {"domino",
     {{"was not delivered to", Listing::LeadingAddress, false}}},
    {"groupwise",
     {{"was undeliverable to the following", Listing::LeadingAddress, false},
      {"undeliverable to the following recipients", Listing::LeadingAddress, false}}},
    {"mdaemon",
     {{"following addresses did not receive a copy of your message", Listing::LeadingAddress, false},
      {"had permanent fatal delivery errors", Listing::TranscriptRcpt, false}}},
    {"aol",
     {{"your mail to the following recipients could not be delivered", Listing::BareLocalPart, false}}},
    {"imail",
     {{"delivery failed", Listing::SameLine, false},
      {"unknown user:", Listing::SameLine, false},
      {"user mailbox exceeds allowed size:", Listing::SameLine, false},
      {"invalid final delivery userid:", Listing::SameLine, false}}},
    {"messaging-server",
     {{"cannot be delivered to the following recipients", Listing::LeadingAddress, false},
      {"this message was undeliverable due to the following reason", Listing::LeadingAddress, false},
      {"could not be delivered to the following recipients", Listing::LeadingAddress, false}}},
    {"lsmtp",
     {{"error-for:", Listing::SameLine, false}}},
    {"smail",
     {{"failed addresses follow", Listing::LeadingAddress, false}}},
    {"interscan",
     {{"unable to deliver message to", Listing::SameLine, false}}},
    {"labelled-recipient",
     {{"undeliverable address:", Listing::SameLine, false},
      {"intended recipient:", Listing::SameLine, false},
      {"originally addressed to", Listing::SameLine, false},
      {"the following message, addressed to", Listing::SameLine, false},
      {"which your message was addressed", Listing::SameLine, false}}},
    {"hosting-gateway",
     {{"your message to:", Listing::LeadingAddress, false},
      {"the following message to <", Listing::SameLine, false},
      {"could not be delivered to:", Listing::LeadingAddress, false},
      {"your message could not be delivered to", Listing::LeadingAddress, false},
      {"failed recipients", Listing::LeadingAddress, false}}},
    {"mailbox-notice",
     {{"mailbox is full:", Listing::SameLine, false},
      {"unable to deliver your message to", Listing::SameLine, false}}},
};

// Where the returned message or the report's appendix begins: once a start phrase has been
// seen, the report ends at the first of these.
const char *const kReportEnds[] = {
    "original message", "below this line is a copy", "below the next line is a copy",
    "this is a copy of the", "enclosed are the original headers", "transcript of session follows",
    "message header follows", "message headers follow", "headers of the original message",
    "returned mail follows", "returned message", "message text follows", "unsent message below",
    "mensaje original", "copy of the message header", "included is a copy", "your message reads",
    "summary of the undelivered message", "old message:", "here is a copy of the first part",
    "original text follows",
};

// Header lines of a returned message: at the start of a line they end the report as well.
const char *const kReturnedHeaderLines[] = {"received:", "return-path:", "reporting-mta:", "x-sender:"};

// Words of a report that says delivery is still being tried.
const char *const kDelayPhrases[] = {
    "not yet been delivered", "has been delayed", "is delayed", "delivery delayed", "message delayed",
    "will continue trying", "will continue to attempt", "will keep trying", "will be retried",
    "still trying", "this is just a warning", "warning only", "will retry", "will continue to be made",
    "will continue to try", "has been postponed",
};

// Lines of the returned message's header that name its sender or its list.
const char *const kSenderFields[] = {"from:", "reply-to:", "sender:", "return-path:", "errors-to:", "list-"};

// Header fields that identify a message; their values look like addresses.
const char *const kIdentifyingFields[] = {"message-id:", "references:", "in-reply-to:", "content-id:"};

// Words a later line uses to give the address the failed one was made from.
// Exim's "generated by" stands under a pipe or file delivery made from an address.
const char *const kRedirections[] = {"expanded from", "generated from", "generated by", "originally addressed to"};

enum class PhraseKind { Start, End, LineStartEnd, Delay };

struct PhraseRole
{
    PhraseKind kind;
    int format = -1;  // for Start: the row and its start phrase
    int start = -1;
};

// Every phrase of the tables above, in one scanner.
struct PhraseBook
{
    QVector<QLatin1String> phrases;
    QVector<PhraseRole> roles;
    PhraseScanner scanner{{}};

    PhraseBook()
    {
        for (int f = 0; f < int(std::size(kFormats)); ++f)
            for (int s = 0; s < MaxStarts && kFormats[f].starts[s].phrase; ++s)
                add(kFormats[f].starts[s].phrase, {PhraseKind::Start, f, s});
        for (const char *end : kReportEnds)
            add(end, {PhraseKind::End});
        for (const char *end : kReturnedHeaderLines)
            add(end, {PhraseKind::LineStartEnd});
        for (const char *delay : kDelayPhrases)
            add(delay, {PhraseKind::Delay});
        scanner = PhraseScanner(phrases);
    }

    void add(const char *phrase, PhraseRole role)
    {
        phrases << QLatin1String(phrase);
        roles << role;
    }
};

const PhraseBook &phraseBook()
{
    static const PhraseBook book;
    return book;
}

struct StartHit
{
    int format;
    int start;
    qsizetype position;
    qsizetype length;
};

// What one pass over the body found.
struct ReportLayout
{
    QVector<StartHit> starts;
    qsizetype reportEnd = 0;    // where the report ends (the returned message begins)
    qsizetype firstEnd = -1;    // the first end phrase, start phrase seen or not
    bool delayed = false;
};

constexpr int StartHitLimit = 2000;

bool isAtLineStart(QStringView text, qsizetype position)
{
    qsizetype p = position;
    while (p > 0 && (text[p - 1] == QLatin1Char(' ') || text[p - 1] == QLatin1Char('\t') || text[p - 1] == QLatin1Char('>')))
        --p;
    return p == 0 || text[p - 1] == QLatin1Char('\n');
}

ReportLayout layoutOf(QStringView body)
{
    const PhraseBook &book = phraseBook();
    ReportLayout layout;
    layout.reportEnd = body.size();
    book.scanner.scan(body, [&](const PhraseScanner::Hit &hit) {
        const PhraseRole &role = book.roles[hit.phrase];
        switch (role.kind) {
        case PhraseKind::Start:
            if (layout.starts.size() < StartHitLimit)
                layout.starts.append({role.format, role.start, hit.position, hit.length});
            return true;
        case PhraseKind::Delay:
            layout.delayed = true;
            return true;
        case PhraseKind::LineStartEnd:
            if (!isAtLineStart(body, hit.position))
                return true;
            break;
        case PhraseKind::End:
            break;
        }
        if (layout.firstEnd < 0)
            layout.firstEnd = hit.position;
        if (layout.starts.isEmpty())
            return true;
        layout.reportEnd = hit.position;
        return false;
    });
    return layout;
}

qsizetype lineStartBefore(QStringView text, qsizetype position)
{
    const qsizetype lf = position > 0 ? text.lastIndexOf(QLatin1Char('\n'), position - 1) : -1;
    return lf < 0 ? 0 : lf + 1;
}

qsizetype lineEndAfter(QStringView text, qsizetype position)
{
    const qsizetype lf = ReportText::indexOfChar(text, u'\n', position);
    return lf < 0 ? text.size() : lf + 1;
}

bool startsWithAnyOf(QStringView line, const char *const *phrases, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (ReportText::hasLowerPrefix(line, QLatin1String(phrases[i])))
            return true;
    return false;
}

bool isSenderField(QStringView trimmedLine)
{
    return startsWithAnyOf(trimmedLine, kSenderFields, std::size(kSenderFields));
}

// Whether a header line may be one of kSenderFields: a cheap look at its first letter.
bool mayBeSenderField(QStringView trimmedLine)
{
    if (trimmedLine.isEmpty())
        return false;
    switch (trimmedLine[0].unicode() | 0x20) {
    case 'f': case 'r': case 's': case 'e': case 'l':
        return isSenderField(trimmedLine);
    default:
        return false;
    }
}

// The address after a redirection phrase in `line` ("(expanded from: jo@example.org)"); empty
// when the line has none.
QString redirectedAddress(QStringView line)
{
    static const PhraseScanner redirections = [] {
        QVector<QLatin1String> phrases;
        for (const char *words : kRedirections)
            phrases << QLatin1String(words);
        return PhraseScanner(phrases);
    }();
    if (ReportText::indexOfChar(line, u'@') < 0)
        return QString();
    qsizetype at = -1;
    redirections.scan(line, [&](const PhraseScanner::Hit &hit) {
        at = hit.position;
        return false;
    });
    if (at < 0)
        return QString();
    const QStringList found = MailAddress::allIn(line.mid(at), 1);
    return found.isEmpty() ? QString() : found.first();
}

// Addresses of mail systems that reports name in their text, never a failed recipient.
bool isSystemAddress(const QString &address)
{
    const qsizetype at = ReportText::indexOfChar(address, u'@');
    const QStringView local = at < 0 ? QStringView(address) : QStringView(address).left(at);
    for (QChar c : local) {
        if (c.unicode() > 127) {
            // Lowering other letters may change the length; only ASCII is compared in place.
            const QString lower = local.toString().toLower();
            return lower == QLatin1String("mailer-daemon") || lower == QLatin1String("postmaster");
        }
    }
    return local.compare(QLatin1String("mailer-daemon"), Qt::CaseInsensitive) == 0
           || local.compare(QLatin1String("postmaster"), Qt::CaseInsensitive) == 0;
}

// The domain of the system that wrote the report, from its From: (for reports naming mailboxes
// without their domain).
QString reporterDomain(const QVector<ReportText::HeaderField> &headers)
{
    const QStringList from = MailAddress::allIn(ReportText::fieldValue(headers, QLatin1String("From")), 1);
    return from.isEmpty() ? QString() : from.first().section(QLatin1Char('@'), 1).toLower();
}

// Reads the recipients listed after one start phrase, up to the report's end.
class ListReader
{
public:
    ListReader(QStringView report, RecipientList &list, bool temporary, const QString &domain)
        : m_report(report), m_list(list), m_temporary(temporary), m_domain(domain)
    {
    }

    void read(const StartHit &hit, Listing listing)
    {
        const qsizetype lineStart = lineStartBefore(m_report, hit.position);
        const qsizetype lineEnd = lineEndAfter(m_report, hit.position + hit.length);
        if (listing == Listing::SameLine) {
            const QStringView line = m_report.mid(lineStart, lineEnd - lineStart);
            for (const QString &address : MailAddress::allIn(line, 10))
                addRecipient(address, line, lineEnd, RecipientList::Evidence::Named);
            return;
        }
        // An address on the rest of the start line ("... the following recipient: jo@example.org").
        const QStringView rest = m_report.mid(hit.position + hit.length, lineEnd - hit.position - hit.length);
        QStringView afterPhrase = rest.trimmed();
        while (afterPhrase.startsWith(QLatin1Char(':')) || afterPhrase.startsWith(QLatin1Char('-')))
            afterPhrase = afterPhrase.mid(1).trimmed();
        const QString onLine = MailAddress::leading(afterPhrase);
        if (!onLine.isEmpty())
            addRecipient(onLine, rest, lineEnd, RecipientList::Evidence::Named);
        readLines(lineEnd, listing);
    }

private:
    static constexpr int LineLimit = 400;

    void readLines(qsizetype position, Listing listing)
    {
        for (int lines = 0; lines < LineLimit && position < m_report.size() && !m_list.isFull(); ++lines) {
            const qsizetype lineStart = position;
            const qsizetype next = lineEndAfter(m_report, position);
            const QStringView line = m_report.mid(position, next - position).trimmed();
            position = next;
            if (line.isEmpty() || mayBeSenderField(line))
                continue;
            const QString address = listedAddress(line, listing);
            const QString redirected = redirectedAddress(line);
            if (redirected.isEmpty()) {
                if (!address.isEmpty())
                    addRecipient(address, line, next, evidenceOf(listing));
            } else if (address.isEmpty() && m_lastLineEnd == lineStart) {
                // "(expanded from: ...)" under the address made from it: the mail went to this one.
                replaceLast(redirected, line, next);
            } else {
                addRecipient(redirected, line, next);
            }
        }
    }

    static RecipientList::Evidence evidenceOf(Listing listing)
    {
        return listing == Listing::AnyAddress || listing == Listing::SameLine ? RecipientList::Evidence::Named
                                                                               : RecipientList::Evidence::Listed;
    }

    QString listedAddress(QStringView line, Listing listing) const
    {
        switch (listing) {
        case Listing::LeadingAddress:
            return MailAddress::leading(withoutAddressLabel(line));
        case Listing::AnyAddress: {
            const QStringList found = MailAddress::allIn(line, 1);
            return found.isEmpty() ? QString() : found.first();
        }
        case Listing::TranscriptRcpt: {
            const qsizetype rcpt = line.indexOf(QLatin1String("rcpt to:"), 0, Qt::CaseInsensitive);
            return rcpt < 0 ? QString() : MailAddress::leading(line.mid(rcpt + 8));
        }
        case Listing::BareLocalPart:
            return bareLocalPart(line);
        case Listing::SameLine:
            break;
        }
        return QString();
    }

    QString bareLocalPart(QStringView line) const
    {
        if (m_domain.isEmpty() || line.contains(QLatin1Char(' ')) || line.contains(QLatin1Char('@')))
            return QString();
        const QString candidate = line.toString() + QLatin1Char('@') + m_domain;
        return MailAddress::isPlausible(candidate) ? MailAddress::normalized(candidate) : QString();
    }

    // The reason under the recipient's address: the rest of its line when the line names it,
    // and the lines from `after`.
    QString reasonAfter(QStringView line, const QString &address, qsizetype after) const
    {
        const qsizetype at = line.indexOf(address, 0, Qt::CaseInsensitive);
        const QStringView rest = at < 0 ? QStringView() : line.mid(at + address.size());
        return reasonUnder(rest, m_report.mid(after), address);
    }

    void addRecipient(const QString &address, QStringView line, qsizetype after,
                      RecipientList::Evidence evidence = RecipientList::Evidence::Listed)
    {
        if (isSystemAddress(address))
            return;
        if (m_list.add(failedRecipient(address, reasonAfter(line, address, after), m_report, m_temporary), evidence)) {
            m_lastAddress = address;
            m_lastLineEnd = after;
        }
    }

    void replaceLast(const QString &address, QStringView line, qsizetype after)
    {
        if (!m_lastAddress.isEmpty())
            m_list.remove(m_lastAddress);
        m_lastAddress.clear();
        addRecipient(address, line, after);
    }

    QStringView m_report;
    RecipientList &m_list;
    bool m_temporary;
    QString m_domain;
    QString m_lastAddress;
    qsizetype m_lastLineEnd = -1;
};

bool subjectSaysDelay(const QVector<ReportText::HeaderField> &headers)
{
    const QString subject = ReportText::fieldValue(headers, QLatin1String("Subject")).toLower();
    return subject.contains(QLatin1String("delay")) || subject.startsWith(QLatin1String("warning"));
}

void refuseAddressesOf(QStringView line, RecipientList &list)
{
    for (const QString &address : MailAddress::allIn(line, 20))
        list.refuseUnlessListed(address);
}

constexpr int ReturnedHeaderLineLimit = 300;

// The senders and list addresses in the header of a returned message: never failed recipients
// unless the report lists them. Quoted headers ("> From: ...") count as well; the returned
// message's body is not read.
void refuseReturnedSenders(QStringView returned, RecipientList &list)
{
    ReportText::LineReader lines(returned, 64 * 1024);
    QStringView line;
    bool inSenderField = false;
    bool inHeader = false;
    for (int count = 0; count < ReturnedHeaderLineLimit && lines.next(line); ++count) {
        if (inSenderField && !line.isEmpty() && (line[0] == QLatin1Char(' ') || line[0] == QLatin1Char('\t'))) {
            refuseAddressesOf(line, list);
            continue;
        }
        QStringView trimmed = line.trimmed();
        while (trimmed.startsWith(QLatin1Char('>')))
            trimmed = trimmed.mid(1).trimmed();
        if (trimmed.isEmpty()) {
            if (inHeader)
                return;
            continue;
        }
        inHeader = true;
        inSenderField = mayBeSenderField(trimmed);
        if (inSenderField)
            refuseAddressesOf(trimmed, list);
    }
}

// Whether the message comes from a mail system's delivery reports.
bool isFromMailSystem(const QVector<ReportText::HeaderField> &headers)
{
    const QString from = ReportText::fieldValue(headers, QLatin1String("From")).toLower();
    for (const char *sender : {"mailer-daemon", "postmaster", "mdaemon", "mail delivery", "mail.delivery"})
        if (from.contains(QLatin1String(sender)))
            return true;
    const QString subject = ReportText::fieldValue(headers, QLatin1String("Subject")).toLower();
    for (const char *words : {"undeliver", "delivery fail", "failure", "failed", "returned mail",
                              "not delivered", "delivery problem", "non remis", "unzustellbar", "error notice"})
        if (subject.contains(QLatin1String(words)))
            return true;
    return false;
}

QStringView withoutQuoteMarks(QStringView line)
{
    QStringView rest = line.trimmed();
    while (rest.startsWith(QLatin1Char('>')))
        rest = rest.mid(1).trimmed();
    return rest;
}

// Whether a line looks like a header field: a name of letters, digits and hyphens, a colon.
bool isHeaderFieldLine(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && i < 40 && (line[i].unicode() < 128 && (line[i].isLetterOrNumber() || line[i] == QLatin1Char('-'))))
        ++i;
    return i > 1 && i < line.size() && line[i] == QLatin1Char(':');
}

// A field of the returned message's header copied into a notice: its recipients (when quoted
// with ">" or under another field) and its identifiers are never the failed recipients.
bool isQuotedHeaderField(QStringView trimmed, bool afterField)
{
    const QStringView field = withoutQuoteMarks(trimmed);
    if (startsWithAnyOf(field, kIdentifyingFields, std::size(kIdentifyingFields)))
        return true;
    const bool recipients = ReportText::hasLowerPrefix(field, QLatin1String("to:")) || ReportText::hasLowerPrefix(field, QLatin1String("cc:"));
    return recipients && (afterField || trimmed.startsWith(QLatin1Char('>')));
}

// The report's own addresses: its sender and, when that is a mailing list's control address,
// the list; the fields the list sets; its recipients (the sender of the returned message,
// unless the report lists them).
void refuseOwnAddresses(const QVector<ReportText::HeaderField> &headers, RecipientList &list)
{
    for (const ReportText::HeaderField &field : headers) {
        const bool isFrom = field.name.compare(QLatin1String("From"), Qt::CaseInsensitive) == 0;
        const bool isTo = field.name.compare(QLatin1String("To"), Qt::CaseInsensitive) == 0
                          || field.name.compare(QLatin1String("Cc"), Qt::CaseInsensitive) == 0;
        if (!isFrom && !isTo && !field.name.startsWith(QLatin1String("List-"), Qt::CaseInsensitive))
            continue;
        for (const QString &address : MailAddress::allIn(field.value(), 5)) {
            if (isTo) {
                list.refuseUnlessListed(address);
                continue;
            }
            list.refuse(address);
            list.refuse(MailAddress::listOfControl(address));
        }
    }
}

constexpr qsizetype NoticeLimit = 4096;
constexpr int NoticeAddressLimit = 3;

// A mail system's notice in no known format: the few addresses it names before the returned
// message, when it names few enough to be read as its failed recipients.
bool readNotice(QStringView body, const ReportLayout &layout, RecipientList &list)
{
    const qsizetype end = qMin(layout.firstEnd >= 0 ? layout.firstEnd : body.size(), NoticeLimit);
    const QStringView notice = body.left(end);
    QStringList addresses;
    ReportText::LineReader lines(notice);
    QStringView line;
    bool afterField = false;
    while (lines.next(line)) {
        const QStringView trimmed = line.trimmed();
        const bool quotedField = isQuotedHeaderField(trimmed, afterField);
        afterField = isHeaderFieldLine(withoutQuoteMarks(trimmed));
        if (mayBeSenderField(withoutQuoteMarks(trimmed)) || quotedField)
            continue;
        for (const QString &address : MailAddress::allIn(line, 10)) {
            if (isSystemAddress(address) || list.isRefused(address, RecipientList::Evidence::Named))
                continue;
            if (!addresses.contains(address, Qt::CaseInsensitive))
                addresses << address;
        }
    }
    if (addresses.isEmpty() || addresses.size() > NoticeAddressLimit)
        return false;
    const bool delayed = layout.delayed;
    for (const QString &address : addresses)
        list.add(failedRecipient(address, diagnosticAfter(notice, address), notice, delayed), RecipientList::Evidence::Named);
    return !list.isEmpty();
}

// A report about one recipient often gives the status code away from the address, in a
// "technical details" paragraph: the first failure code of the whole report is that one's.
void completeSingleRecipient(PreciseVerdict &verdict, QStringView report)
{
    if (verdict.recipients.size() != 1 || !verdict.recipients.first().status.isEmpty())
        return;
    FailedRecipient &recipient = verdict.recipients.first();
    recipient.status = statusCodeInText(report);
    // The code is a hint only where the words said nothing.
    if (!recipient.status.isEmpty() && recipient.bounceClass == BounceClass::Unknown)
        recipient.bounceClass = classifyFailure(recipient.status, recipient.diagnostic, recipient.temporary);
}

} // namespace

bool recogniseTextReport(const ReportMessage &message, PreciseVerdict &verdict)
{
    const QStringView body = message.body;
    const ReportLayout layout = layoutOf(body);
    const QStringView report = body.left(layout.reportEnd);
    const bool delayed = layout.delayed || subjectSaysDelay(message.headers);

    RecipientList list(message.ownAddress);
    refuseReturnedSenders(message.returnedMessage(), list);
    refuseReturnedSenders(body.mid(layout.firstEnd >= 0 ? layout.firstEnd : body.size()), list);
    refuseOwnAddresses(message.headers, list);

    const QString domain = reporterDomain(message.headers);
    const auto decided = [&](const char *format) {
        if (!takeRecipients(list, PreciseVerdict::Bounce, format, verdict))
            return false;
        completeSingleRecipient(verdict, report);
        return true;
    };
    for (int f = 0; f < int(std::size(kFormats)); ++f) {
        for (const StartHit &hit : layout.starts) {
            if (hit.format != f || list.isFull())
                continue;
            const StartPhrase &start = kFormats[f].starts[hit.start];
            ListReader(report, list, delayed || start.temporary, domain).read(hit, start.listing);
        }
        if (decided(kFormats[f].name))
            return true;
    }
    return layout.starts.isEmpty() && isFromMailSystem(message.headers) && readNotice(body, layout, list)
           && decided("mail-system-notice");
}
