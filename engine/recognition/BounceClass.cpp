#include "engine/recognition/BounceClass.h"

#include "engine/recognition/PhraseScanner.h"

#include <QByteArray>

#include <QVector>

namespace {

// How failures are classed, in one place. A rule names either a phrase of a diagnostic in lower
// case or the subject and detail of an enhanced status code ("1.1"; a subject alone, "7", covers
// every detail of it). What the words say about the recipient decides, the code is only a hint:
// the phrase rules are asked first, in the order written, and the first whose phrase the
// diagnostic holds decides; the code rules only when no phrase is found. Hence the order of the
// phrases: words about the sender before anything (a sender's domain "not found" is a refusal),
// a full mailbox and a gone address before the refusals whose words often ride along in their
// notices, the loose wordings of a gone address ("not found") after those, and last the words
// that say nothing of the recipient ("mailbox unavailable"), which keep a code from deciding.
// A temporary failure is never hard.
struct ClassRule
{
    const char *status;   // "subject.detail" or "subject", or nullptr for a phrase rule
    const char *phrase;   // lower case, or nullptr for a code rule
    BounceClass bounceClass;
};

const ClassRule kClassRules[] = {
    // The sender, its system or its address refused.
    {nullptr, "sender address rejected", BounceClass::Policy},
    {nullptr, "sender rejected", BounceClass::Policy},
    {nullptr, "sender denied", BounceClass::Policy},
    {nullptr, "sender domain", BounceClass::Policy},
    {nullptr, "sender verif", BounceClass::Policy},
    {nullptr, "sender not", BounceClass::Policy},
    {nullptr, "sending address", BounceClass::Policy},
    {nullptr, "client host rejected", BounceClass::Policy},
    {nullptr, "helo command rejected", BounceClass::Policy},
    {nullptr, "reverse dns", BounceClass::Policy},
    {nullptr, "ptr record", BounceClass::Policy},
    {nullptr, "unauthenticated", BounceClass::Policy},
    {nullptr, "smtp authentication", BounceClass::Policy},
    {nullptr, "authentication required", BounceClass::Policy},
    {nullptr, "must authenticate", BounceClass::Policy},
    {nullptr, "not allowed to send", BounceClass::Policy},
    {nullptr, "sending network", BounceClass::Policy},
    {nullptr, "sending ip", BounceClass::Policy},
    // A name server that could not answer for now ("Host not found, try again"): the domain
    // may well be there.
    {nullptr, "not found, try again", BounceClass::Soft},
    {nullptr, "temporary failure in name resolution", BounceClass::Soft},
    // The mailbox is there but full.
    {nullptr, "mailbox full", BounceClass::Soft},
    {nullptr, "mailbox is full", BounceClass::Soft},
    {nullptr, "folder is full", BounceClass::Soft},
    {nullptr, "mailfolder is full", BounceClass::Soft},
    {nullptr, "account is full", BounceClass::Soft},
    {nullptr, "mailbox has exceeded", BounceClass::Soft},
    {nullptr, "quota", BounceClass::Soft},
    {nullptr, "insufficient storage", BounceClass::Soft},
    {nullptr, "not enough storage", BounceClass::Soft},
    {nullptr, "out of storage", BounceClass::Soft},
    {nullptr, "storage allocation", BounceClass::Soft},
    {nullptr, "enough space", BounceClass::Soft},
    {nullptr, "disk space", BounceClass::Soft},
    {nullptr, "too much mail", BounceClass::Soft},
    {nullptr, "too many messages in", BounceClass::Soft},
    {nullptr, "too many messages on", BounceClass::Soft},
    {nullptr, "postfach voll", BounceClass::Soft},
    {nullptr, "zuviele mails", BounceClass::Soft},
    {nullptr, "boite pleine", BounceClass::Soft},
    {nullptr, "bo\u00eete pleine", BounceClass::Soft},
    {nullptr, "buz\u00f3n lleno", BounceClass::Soft},
    // The recipient's address is gone: no such user or mailbox, no such domain, an account
    // closed, moved, or an address that cannot be one.
    {nullptr, "user unknown", BounceClass::Hard},
    {nullptr, "unknown user", BounceClass::Hard},
    {nullptr, "unknown recipient", BounceClass::Hard},
    {nullptr, "recipient unknown", BounceClass::Hard},
    {nullptr, "unknown local", BounceClass::Hard},
    {nullptr, "unknown address", BounceClass::Hard},
    {nullptr, "address unknown", BounceClass::Hard},
    {nullptr, "unknown mailbox", BounceClass::Hard},
    {nullptr, "mailbox unknown", BounceClass::Hard},
    {nullptr, "no such user", BounceClass::Hard},
    {nullptr, "no such mailbox", BounceClass::Hard},
    {nullptr, "no such recipient", BounceClass::Hard},
    {nullptr, "no such address", BounceClass::Hard},
    {nullptr, "no such account", BounceClass::Hard},
    {nullptr, "no such person", BounceClass::Hard},
    {nullptr, "no mailbox", BounceClass::Hard},
    {nullptr, "no mail box", BounceClass::Hard},
    {nullptr, "no account", BounceClass::Hard},
    {nullptr, "by that name", BounceClass::Hard},
    {nullptr, "nonexistent", BounceClass::Hard},
    {nullptr, "non-existent", BounceClass::Hard},
    {nullptr, "non existent", BounceClass::Hard},
    {nullptr, "user not found", BounceClass::Hard},
    {nullptr, "mailbox not found", BounceClass::Hard},
    {nullptr, "recipient not found", BounceClass::Hard},
    {nullptr, "address not found", BounceClass::Hard},
    {nullptr, "recipnotfound", BounceClass::Hard},
    {nullptr, "not a known user", BounceClass::Hard},
    {nullptr, "not our customer", BounceClass::Hard},
    {nullptr, "user doesn't have", BounceClass::Hard},
    {nullptr, "account that you tried to reach does not exist", BounceClass::Hard},
    {nullptr, "invalid recipient", BounceClass::Hard},
    {nullptr, "invalid address", BounceClass::Hard},
    {nullptr, "invalid mailbox", BounceClass::Hard},
    {nullptr, "bad recipient", BounceClass::Hard},
    {nullptr, "bad_recipient", BounceClass::Hard},
    {nullptr, "not a valid", BounceClass::Hard},
    {nullptr, "address syntax", BounceClass::Hard},
    {nullptr, "malformed address", BounceClass::Hard},
    {nullptr, "no such domain", BounceClass::Hard},
    {nullptr, "domain not found", BounceClass::Hard},
    {nullptr, "domain does not exist", BounceClass::Hard},
    {nullptr, "host or domain name not found", BounceClass::Hard},
    {nullptr, "host not found", BounceClass::Hard},
    {nullptr, "host unknown", BounceClass::Hard},
    {nullptr, "unknown host", BounceClass::Hard},
    {nullptr, "nxdomain", BounceClass::Hard},
    {nullptr, "null mx", BounceClass::Hard},
    {nullptr, "does not accept mail", BounceClass::Hard},
    {nullptr, "name or service not known", BounceClass::Hard},
    {nullptr, "couldn't find any host", BounceClass::Hard},
    {nullptr, "unrouteable", BounceClass::Hard},
    {nullptr, "unroutable", BounceClass::Hard},
    {nullptr, "disabled", BounceClass::Hard},
    {nullptr, "suspended", BounceClass::Hard},
    {nullptr, "account closed", BounceClass::Hard},
    {nullptr, "account has been closed", BounceClass::Hard},
    {nullptr, "account is closed", BounceClass::Hard},
    {nullptr, "mailbox closed", BounceClass::Hard},
    {nullptr, "mailbox is closed", BounceClass::Hard},
    {nullptr, "mailbox has been closed", BounceClass::Hard},
    {nullptr, "account is locked", BounceClass::Hard},
    {nullptr, "account locked", BounceClass::Hard},
    {nullptr, "account has been locked", BounceClass::Hard},
    {nullptr, "inactive", BounceClass::Hard},
    {nullptr, "not an active", BounceClass::Hard},
    {nullptr, "deactivated", BounceClass::Hard},
    {nullptr, "discontinued", BounceClass::Hard},
    {nullptr, "expired account", BounceClass::Hard},
    {nullptr, "account expired", BounceClass::Hard},
    {nullptr, "account has expired", BounceClass::Hard},
    {nullptr, "no longer", BounceClass::Hard},
    {nullptr, "has moved", BounceClass::Hard},
    {nullptr, "unbekannt", BounceClass::Hard},
    {nullptr, "existiert nicht", BounceClass::Hard},
    {nullptr, "inconnu", BounceClass::Hard},
    {nullptr, "n'existe pas", BounceClass::Hard},
    {nullptr, "no existe", BounceClass::Hard},
    {nullptr, "inesistente", BounceClass::Hard},
    {nullptr, "nie istnieje", BounceClass::Hard},
    // Refusals for the sender's reasons: reputation, lists of senders, authentication of the
    // domain, spam, content, relaying, rate.
    {nullptr, "spam", BounceClass::Policy},
    {nullptr, "blacklist", BounceClass::Policy},
    {nullptr, "blocklist", BounceClass::Policy},
    {nullptr, "denylist", BounceClass::Policy},
    {nullptr, "whitelist", BounceClass::Policy},
    {nullptr, "listed by", BounceClass::Policy},
    {nullptr, "listed at", BounceClass::Policy},
    {nullptr, "listed on", BounceClass::Policy},
    {nullptr, "dnsbl", BounceClass::Policy},
    {nullptr, "blocked", BounceClass::Policy},
    {nullptr, "reputation", BounceClass::Policy},
    {nullptr, "spf", BounceClass::Policy},
    {nullptr, "sender policy framework", BounceClass::Policy},
    {nullptr, "dkim", BounceClass::Policy},
    {nullptr, "dmarc", BounceClass::Policy},
    {nullptr, "virus", BounceClass::Policy},
    {nullptr, "malware", BounceClass::Policy},
    {nullptr, "unsolicited", BounceClass::Policy},
    {nullptr, "bulk mail", BounceClass::Policy},
    {nullptr, "bulk email", BounceClass::Policy},
    {nullptr, "mass mailer", BounceClass::Policy},
    {nullptr, "rbl", BounceClass::Policy},
    {nullptr, "uribl", BounceClass::Policy},
    {nullptr, "spamhaus", BounceClass::Policy},
    {nullptr, "banned", BounceClass::Policy},
    {nullptr, "content rejected", BounceClass::Policy},
    {nullptr, "content reject", BounceClass::Policy},
    {nullptr, "message content", BounceClass::Policy},
    {nullptr, "content filter", BounceClass::Policy},
    {nullptr, "policy", BounceClass::Policy},
    {nullptr, "relay access denied", BounceClass::Policy},
    {nullptr, "relaying denied", BounceClass::Policy},
    {nullptr, "relaying not", BounceClass::Policy},
    {nullptr, "not permitted to relay", BounceClass::Policy},
    {nullptr, "unable to relay", BounceClass::Policy},
    {nullptr, "we do not relay", BounceClass::Policy},
    {nullptr, "as a relay", BounceClass::Policy},
    {nullptr, "rcpthosts", BounceClass::Policy},
    {nullptr, "too many recipients", BounceClass::Policy},
    {nullptr, "too many connections", BounceClass::Policy},
    {nullptr, "too fast", BounceClass::Policy},
    {nullptr, "rate limit", BounceClass::Policy},
    {nullptr, "rate-limit", BounceClass::Policy},
    {nullptr, "ratelimit", BounceClass::Policy},
    {nullptr, "not authorized", BounceClass::Policy},
    {nullptr, "not authorised", BounceClass::Policy},
    {nullptr, "access denied", BounceClass::Policy},
    {nullptr, "prohibited", BounceClass::Policy},
    // Trouble of size, of time or of a mail system, which may pass.
    {nullptr, "too large", BounceClass::Soft},
    {nullptr, "too big", BounceClass::Soft},
    {nullptr, "size limit", BounceClass::Soft},
    {nullptr, "message size", BounceClass::Soft},
    {nullptr, "exceeds", BounceClass::Soft},
    {nullptr, "try again", BounceClass::Soft},
    {nullptr, "temporar", BounceClass::Soft},
    {nullptr, "greylist", BounceClass::Soft},
    {nullptr, "timed out", BounceClass::Soft},
    {nullptr, "timeout", BounceClass::Soft},
    {nullptr, "time-out", BounceClass::Soft},
    {nullptr, "time expired", BounceClass::Soft},
    {nullptr, "retry time", BounceClass::Soft},
    {nullptr, "will be retried", BounceClass::Soft},
    {nullptr, "connection refused", BounceClass::Soft},
    {nullptr, "connection was dropped", BounceClass::Soft},
    {nullptr, "not accepting", BounceClass::Soft},
    {nullptr, "failing for a long time", BounceClass::Soft},
    {nullptr, "service unavailable", BounceClass::Soft},
    {nullptr, "service currently unavailable", BounceClass::Soft},
    {nullptr, "loops back", BounceClass::Soft},
    {nullptr, "mail loop", BounceClass::Soft},
    {nullptr, "internal error", BounceClass::Soft},
    {nullptr, "system error", BounceClass::Soft},
    {nullptr, "server error", BounceClass::Soft},
    // Loose wordings of a gone address; in a refusal's notice they speak of something else.
    {nullptr, "does not exist", BounceClass::Hard},
    {nullptr, "doesn't exist", BounceClass::Hard},
    {nullptr, "not exist", BounceClass::Hard},
    {nullptr, "couldn't be found", BounceClass::Hard},
    {nullptr, "could not be found", BounceClass::Hard},
    {nullptr, "wasn't found", BounceClass::Hard},
    {nullptr, "not found", BounceClass::Hard},
    {nullptr, "not known", BounceClass::Hard},
    {nullptr, "not recognized", BounceClass::Hard},
    {nullptr, "not recognised", BounceClass::Hard},
    {nullptr, "not listed", BounceClass::Hard},
    // Words that say nothing of the recipient.
    {nullptr, "mailbox unavailable", BounceClass::Unknown},
    {nullptr, "mailbox not available", BounceClass::Unknown},
    {nullptr, "mailbox is unavailable", BounceClass::Unknown},
    {nullptr, "requested action not taken", BounceClass::Unknown},
    {nullptr, "recipient rejected", BounceClass::Unknown},
    {nullptr, "not unique", BounceClass::Unknown},
    // Codes, for a diagnostic none of the phrases above is found in. An address code says the
    // address is gone only from a permanent failure.
    {"1.1", nullptr, BounceClass::Hard},   // bad destination mailbox
    {"1.2", nullptr, BounceClass::Hard},   // bad destination system
    {"1.3", nullptr, BounceClass::Hard},   // bad mailbox syntax
    {"1.6", nullptr, BounceClass::Hard},   // mailbox has moved
    {"1.10", nullptr, BounceClass::Hard},  // domain accepts no mail (null MX)
    {"2.1", nullptr, BounceClass::Hard},   // mailbox disabled
    {"1.7", nullptr, BounceClass::Policy}, // bad sender's mailbox syntax
    {"1.8", nullptr, BounceClass::Policy}, // bad sender's system address
    {"2.2", nullptr, BounceClass::Soft},   // mailbox full
    {"2.3", nullptr, BounceClass::Soft},   // message longer than the mailbox takes
    {"2.4", nullptr, BounceClass::Soft},   // mailing list expansion trouble
    {"3.1", nullptr, BounceClass::Soft},   // mail system full
    {"3.2", nullptr, BounceClass::Soft},   // system not accepting messages
    {"3.4", nullptr, BounceClass::Soft},   // message too big for the system
    {"4.1", nullptr, BounceClass::Soft},   // no answer from host
    {"4.2", nullptr, BounceClass::Soft},   // bad connection
    {"4.3", nullptr, BounceClass::Soft},   // directory server failure
    {"4.5", nullptr, BounceClass::Soft},   // system congestion
    {"4.7", nullptr, BounceClass::Soft},   // delivery time expired
    {"7", nullptr, BounceClass::Policy},   // security and policy
    {"6.0", nullptr, BounceClass::Policy}, // media not supported
};

// The subject and detail of a status code ("5.1.1" -> "1.1"); empty for anything else.
QStringView subjectAndDetail(QStringView status)
{
    const qsizetype dot = status.indexOf(QLatin1Char('.'));
    return dot < 0 ? QStringView() : status.mid(dot + 1);
}

bool codeRuleMatches(const ClassRule &rule, QStringView subjectDetail)
{
    const QLatin1String key(rule.status);
    if (subjectDetail == key)
        return true;
    // A subject alone matches "7.x" for every detail x.
    return !key.contains(QLatin1Char('.')) && subjectDetail.startsWith(key)
           && subjectDetail.size() > key.size() && subjectDetail[key.size()] == QLatin1Char('.');
}

bool classFromCode(QStringView status, BounceClass &bounceClass)
{
    const QStringView subjectDetail = subjectAndDetail(status);
    if (subjectDetail.isEmpty())
        return false;
    for (const ClassRule &rule : kClassRules) {
        if (rule.status && codeRuleMatches(rule, subjectDetail)) {
            bounceClass = rule.bounceClass;
            return true;
        }
    }
    return false;
}

// The phrase rules in one scanner, so that a diagnostic is read once whatever the number of
// phrases. The scanner takes Latin-1 phrases; the table is written in UTF-8.
struct PhraseRules
{
    QVector<QByteArray> latin1;      // keeps the phrases' bytes for the scanner
    QVector<BounceClass> classes;
    PhraseScanner scanner{{}};

    PhraseRules()
    {
        for (const ClassRule &rule : kClassRules) {
            if (!rule.phrase)
                continue;
            latin1 << QString::fromUtf8(rule.phrase).toLatin1();
            classes << rule.bounceClass;
        }
        QVector<QLatin1String> phrases;
        for (const QByteArray &phrase : latin1)
            phrases << QLatin1String(phrase.constData(), phrase.size());
        scanner = PhraseScanner(phrases);
    }
};

const PhraseRules &phraseRules()
{
    static const PhraseRules rules;
    return rules;
}

// The first rule, in table order, whose phrase the diagnostic holds.
bool classFromPhrase(QStringView diagnostic, BounceClass &bounceClass)
{
    const PhraseRules &rules = phraseRules();
    int first = -1;
    rules.scanner.scan(diagnostic, [&](const PhraseScanner::Hit &hit) {
        if (first < 0 || hit.phrase < first)
            first = hit.phrase;
        return first != 0;
    });
    if (first < 0)
        return false;
    bounceClass = rules.classes[first];
    return true;
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Digits from `from`, one to three of them; returns how many (0 when none or more than three).
qsizetype digitRun(QStringView text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    const qsizetype length = end - from;
    return length >= 1 && length <= 3 ? length : 0;
}

// The length of a status code starting at `from`, or 0.
qsizetype statusCodeLength(QStringView text, qsizetype from)
{
    if (from >= text.size())
        return 0;
    const QChar first = text[from];
    if (first != QLatin1Char('2') && first != QLatin1Char('4') && first != QLatin1Char('5'))
        return 0;
    qsizetype p = from + 1;
    if (p >= text.size() || text[p] != QLatin1Char('.'))
        return 0;
    const qsizetype subject = digitRun(text, p + 1);
    if (!subject)
        return 0;
    p += 1 + subject;
    if (p >= text.size() || text[p] != QLatin1Char('.'))
        return 0;
    const qsizetype detail = digitRun(text, p + 1);
    if (!detail)
        return 0;
    p += 1 + detail;
    // "5.1.1.2" or "5.1.12a" is no status code.
    if (p < text.size() && (text[p].isLetterOrNumber() || (text[p] == QLatin1Char('.') && p + 1 < text.size() && isDigit(text[p + 1]))))
        return 0;
    return p - from;
}

} // namespace

QString bounceClassName(BounceClass bounceClass)
{
    switch (bounceClass) {
    case BounceClass::Hard: return QStringLiteral("hard");
    case BounceClass::Soft: return QStringLiteral("soft");
    case BounceClass::Policy: return QStringLiteral("policy");
    case BounceClass::Complaint: return QStringLiteral("complaint");
    case BounceClass::Unknown: break;
    }
    return QStringLiteral("unknown");
}

BounceClass bounceClassFromName(QStringView name)
{
    for (BounceClass c : {BounceClass::Hard, BounceClass::Soft, BounceClass::Policy, BounceClass::Complaint})
        if (name.compare(bounceClassName(c), Qt::CaseInsensitive) == 0)
            return c;
    return BounceClass::Unknown;
}

QString leadingStatusCode(QStringView text)
{
    qsizetype from = 0;
    while (from < text.size() && text[from].isSpace())
        ++from;
    const qsizetype length = statusCodeLength(text, from);
    return length ? text.mid(from, length).toString() : QString();
}

QString statusCodeInText(QStringView text)
{
    for (qsizetype i = 0; i + 4 < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('4') && c != QLatin1Char('5'))
            continue;
        if (i > 0 && (text[i - 1].isLetterOrNumber() || text[i - 1] == QLatin1Char('.')))
            continue;
        const qsizetype length = statusCodeLength(text, i);
        if (length)
            return text.mid(i, length).toString();
    }
    return QString();
}

BounceClass classifyFailure(QStringView status, QStringView diagnostic, bool temporary)
{
    BounceClass bounceClass = BounceClass::Unknown;
    if (!classFromPhrase(diagnostic, bounceClass))
        classFromCode(status, bounceClass);
    const bool mayPass = temporary || status.startsWith(QLatin1Char('4'));
    if (mayPass && (bounceClass == BounceClass::Hard || bounceClass == BounceClass::Unknown))
        return BounceClass::Soft;
    return bounceClass;
}
