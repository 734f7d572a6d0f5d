// Automatic answers (RFC 3834 and the marks older responders set, and the subjects out-of-office
// answers carry in the usual languages). They name no failed recipient.
#include "engine/recognition/ReportMessage.h"

using ReportText::HeaderField;

namespace {

// Subject words of automatic answers, lower case.
const char *const kAutoReplySubjects[] = {
    // English
    "out of office", "out of the office", "automatic reply", "auto reply", "auto-reply", "autoreply",
    "auto response", "auto-response", "autoresponse", "automated response", "away from the office",
    "away from my desk", "on vacation", "vacation reply", "on holiday", "on leave",
    // German
    "abwesenheitsnotiz", "automatische antwort", "abwesenheit", "abwesend", "nicht im b\u00fcro",
    "au\u00dfer haus", "ausser haus", "im urlaub",
    // French
    "r\u00e9ponse automatique", "reponse automatique", "message d'absence", "absent du bureau",
    "absence du bureau", "en cong\u00e9",
    // Spanish
    "respuesta autom\u00e1tica", "respuesta automatica", "fuera de la oficina", "fuera de oficina",
    "de vacaciones", "ausencia",
    // Italian
    "risposta automatica", "fuori ufficio", "fuori sede", "in ferie",
    // Dutch
    "automatisch antwoord", "afwezigheidsbericht", "afwezig", "niet aanwezig", "buiten kantoor",
    // Portuguese
    "resposta autom\u00e1tica", "resposta automatica", "aus\u00eancia", "fora do escrit\u00f3rio",
    "fora do escritorio", "de f\u00e9rias",
    // Nordic, Polish
    "autosvar", "automatiskt svar", "automatisk svar", "fr\u00e5nvaro", "frav\u00e6r",
    "automaattinen vastaus", "automatyczna odpowied\u017a", "nieobecno\u015b\u0107",
};

// Builds the lower-case subject list once, on the first call, from the UTF-8 table; the
// function-local static keeps it for every later call.
const QStringList &autoReplySubjects()
{
    static const QStringList subjects = [] {
        QStringList list;
        for (const char *subject : kAutoReplySubjects)
            list << QString::fromUtf8(subject);
        return list;
    }();
    return subjects;
}

bool hasAutoReplySubject(const QVector<HeaderField> &headers)
{
    // The subject is decoded and lowered before matching because the table holds lower-case words;
    // the test is a plain substring search, so "Out of Office: Re: plan" matches "out of office".
    const QString subject =
        ReportText::decodeEncodedWords(ReportText::fieldValue(headers, QLatin1String("Subject"))).toLower();
    if (subject.isEmpty())
        return false;
    for (const QString &words : autoReplySubjects())
        if (subject.contains(words))
            return true;
    return false;
}

// The marks responders set in the header.
bool hasAutoReplyMark(const QVector<HeaderField> &headers)
{
    const QString autoSubmitted = ReportText::fieldValue(headers, QLatin1String("Auto-Submitted")).toLower();
    if (autoSubmitted.startsWith(QLatin1String("auto-replied")))
        return true;
    for (QLatin1String name : {QLatin1String("X-Autoreply"), QLatin1String("X-Autorespond"),
                               QLatin1String("X-Autoresponder")}) {
        const QString value = ReportText::fieldValue(headers, name).trimmed().toLower();
        // The field counts when present with any value but "no" or "false", an empty value
        // included; hasField is needed because the value test alone does not say whether the field
        // is there.
        if (ReportText::hasField(headers, name) && value != QLatin1String("no") && value != QLatin1String("false"))
            return true;
    }
    const QString precedence = ReportText::fieldValue(headers, QLatin1String("Precedence")).trimmed().toLower();
    // Only these two spellings count; other values such as "bulk" or "list" do not mark a
    // responder.
    return precedence == QLatin1String("auto_reply") || precedence == QLatin1String("auto-reply");
}

// Delivery reports carry the same marks (RFC 3834 asks them to); they come from the mail
// system, not from a person's responder.
bool isFromMailSystem(const QVector<HeaderField> &headers)
{
    const QString from = ReportText::fieldValue(headers, QLatin1String("From")).toLower();
    // The lowered From is searched as a whole, so both a display name ("Mail Delivery Subsystem")
    // and an address ("mailer-daemon@...") match.
    if (from.contains(QLatin1String("mailer-daemon")) || from.contains(QLatin1String("postmaster"))
        || from.contains(QLatin1String("mail delivery")) || from.contains(QLatin1String("mail administrator")))
        return true;
    const QString type = ReportText::fieldValue(headers, QLatin1String("Content-Type")).toLower();
    // Any Content-Type holding "report", such as multipart/report, marks the message as coming
    // from a mail system.
    return type.contains(QLatin1String("report"));
}

} // namespace

bool recogniseAutoReply(const ReportMessage &message, PreciseVerdict &verdict)
{
    // This runs first, so a delivery report that also carries "Auto-Submitted: auto-replied" is
    // never taken for an automatic answer.
    if (isFromMailSystem(message.headers))
        return false;
    // Either a header mark or a subject suffices; the subject is decoded and scanned only when no
    // mark is found.
    if (!hasAutoReplyMark(message.headers) && !hasAutoReplySubject(message.headers))
        return false;
    // The verdict is written only on recognition; when false is returned it is left as it was.
    verdict.kind = PreciseVerdict::AutoReply;
    verdict.format = QStringLiteral("auto-reply");
    return true;
}
