// Reports of old Sendmail versions that carry nothing but the session transcript: one reply
// line per failed recipient ("550 <jo@example.com>... User unknown"), each its own reason.
// Later versions list the recipients above the transcript; the text reports read those.
#include "engine/recognition/ReportMessage.h"

#include "engine/recognition/MailAddress.h"

namespace {

constexpr int TranscriptLineLimit = 500;

// The text under the transcript's heading, empty when the body has none.
QStringView transcriptIn(QStringView body)
{
    const qsizetype heading = body.indexOf(QLatin1String("transcript of session follows"), 0, Qt::CaseInsensitive);
    if (heading < 0)
        return QStringView();
    const qsizetype lineEnd = ReportText::indexOfChar(body, u'\n', heading);
    return lineEnd < 0 ? QStringView() : body.mid(lineEnd + 1);
}

bool isReplyCode(QStringView text)
{
    return text.size() >= 4 && (text[0] == QLatin1Char('4') || text[0] == QLatin1Char('5')) && text[1].isDigit()
           && text[2].isDigit() && (text[3] == QLatin1Char(' ') || text[3] == QLatin1Char('-'));
}

// A failure reply about one recipient: "550 <jo@example.com>... User unknown", perhaps after
// "... " or "<<< " and with an enhanced code after the reply code. Its address, or empty.
QString recipientOfReply(QStringView reply)
{
    if (!isReplyCode(reply))
        return QString();
    QStringView rest = reply.mid(4).trimmed();
    rest = rest.mid(leadingStatusCode(rest).size()).trimmed();
    return MailAddress::leading(rest);
}

QStringView withoutTranscriptMarks(QStringView line)
{
    QStringView rest = line.trimmed();
    for (QLatin1String mark : {QLatin1String("<<<"), QLatin1String("...")})
        if (rest.startsWith(mark))
            rest = rest.mid(mark.size()).trimmed();
    return rest;
}

} // namespace

bool recogniseSendmailTranscript(const ReportMessage &message, PreciseVerdict &verdict)
{
    const QStringView transcript = transcriptIn(message.body);
    if (transcript.isEmpty())
        return false;
    RecipientList list(message.ownAddress);
    ReportText::LineReader lines(transcript, ReportMessage::BodyLimit);
    QStringView line;
    for (int count = 0; count < TranscriptLineLimit && lines.next(line) && !list.isFull(); ++count) {
        // The next heading ("----- Unsent message follows -----") ends the transcript.
        if (line.trimmed().startsWith(QLatin1String("-----")))
            break;
        const QStringView reply = withoutTranscriptMarks(line);
        const QString address = recipientOfReply(reply);
        if (!address.isEmpty())
            list.add(failedRecipient(address, reply.toString(), QStringView(), reply[0] == QLatin1Char('4')));
    }
    return takeRecipients(list, PreciseVerdict::Bounce, "sendmail-transcript", verdict);
}
