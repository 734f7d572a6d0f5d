// The precise recognition on bounces written for this project in the style of each mail system
// (tests/fixtures/precise), mapped by the POP3 component as the scan gets them, and on bad input.
#include "engine/pop3/Pop3Component.h"
#include "engine/recognition/PreciseRecognition.h"

#include <QtTest>

namespace {

// The own address passed to every recognisePrecisely call here. The badInput rows expect a
// Final-Recipient equal to it to be dropped, whether it is written in other letter case or with a
// "+tag" local part.
const QString kOwn = QStringLiteral("bounces@lists.example.org");

// Holds the three message inputs recognisePrecisely takes besides the own address: the header
// text, the body text, and the (subtype, text) parts in message order.
struct MessageTexts
{
    QString headers;
    QString body;
    QVector<MessagePartText> parts;
};

// Reads the named file from the precise fixtures directory, maps its raw bytes with
// parsePop3Message, and copies the headers, the body text and each MIME part's subtype and chunk
// into a MessageTexts. A file that cannot be opened or mapped calls qFatal. That ends the whole
// test run, not just the current data row.
MessageTexts fixture(const QString &name)
{
    // VANDREL_TEST_SOURCE_DIR is joined with the directory suffix at compile time, as adjacent
    // string literals. The file name is appended at run time.
    QFile file(QStringLiteral(VANDREL_TEST_SOURCE_DIR "/fixtures/precise/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    const QByteArray bytes = file.readAll();
    CPop3Message message;
    // The bytes go in with their explicit size, so embedded NUL bytes do not cut the message
    // short.
    if (!parsePop3Message(bytes.constData(), bytes.size(), message))
        qFatal("fixture %s not mapped", qPrintable(name));
    // parts starts empty and is filled by the loop below, in the order message.MIMEPARTS.parts
    // lists them.
    MessageTexts texts{message.Headers, message.BodyText, {}};
    // Each part's ContentSubType becomes the subtype key. This is the same kind of string the
    // hand-built tests pass, such as "delivery-status" or "feedback-report".
    for (const CMimePart &part : message.MIMEPARTS.parts)
        texts.parts.append({part.ContentSubType, part.GetChunk(65534, 0)});
    return texts;
}

// "address class P|T status" per recipient, in the verdict's order.
QStringList described(const PreciseVerdict &verdict)
{
    QStringList lines;
    for (const FailedRecipient &r : verdict.recipients)
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(r.address, bounceClassName(r.bounceClass), r.temporary ? QStringLiteral("T") : QStringLiteral("P"), r.status)
                     .trimmed();
    return lines;
}

// Takes its argument by value and replaces every LF with CRLF in that copy. For example, "a\nb"
// becomes "a\r\nb". This lets the test strings be written with plain "\n" while the recogniser
// gets mail-style line ends.
QString crlf(QString text)
{
    return text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
}

// A delivery-status part with one block per given recipient field line.
QString statusReport(const QStringList &blocks)
{
    // Starts with a per-message field and a blank line, then appends each recipient block followed
    // by a blank line. For example, blocks {"A","B"} give "Reporting-MTA: dns;
    // mx.example.net\n\nA\n\nB\n\n" before the CRLF conversion, which is the shape of a real
    // delivery-status part.
    QString text = QStringLiteral("Reporting-MTA: dns; mx.example.net\n\n");
    for (const QString &block : blocks)
        text += block + QStringLiteral("\n\n");
    return crlf(text);
}

// Runs recognisePrecisely on one delivery-status part holding the report, with an empty body and
// kOwn. The headers default to empty and are converted to CRLF, while the report is passed as
// given, since statusReport already converted it.
PreciseVerdict recogniseReport(const QString &report, const QString &headers = QString())
{
    return recognisePrecisely(crlf(headers), QString(), {{QStringLiteral("delivery-status"), report}}, kOwn);
}

} // namespace

// A data-driven Qt Test. For each slot named X with a matching X_data, the data slot declares
// columns and rows, and QtTest runs X once per row, with QFETCH reading that row's values.
class TestPreciseRecognition : public QObject
{
    Q_OBJECT

private slots:
    // Columns: fixture file name, expected verdict kind, expected format name, and the expected
    // described() lines. The kind is stored as an int and cast back to PreciseVerdict::Kind in
    // fixtures().
    void fixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("recipients");

        // A shortcut for the most common expected kind, already converted to int for the column.
        const int bounce = PreciseVerdict::Bounce;
        // Delivery-status reports.
        QTest::newRow("dsn: failed ones kept, delivered one not")
            << "dsn-postfix.eml" << bounce << "delivery-status"
            << QStringList{"anna.berg@example.com hard P 5.1.1", "quota.kim@example.de soft P 5.2.2"};
        QTest::newRow("dsn: delayed is temporary")
            << "dsn-delayed.eml" << bounce << "delivery-status" << QStringList{"ola@example.no soft T 4.4.1"};
        // A report that yields no failed recipient still names its format but is expected to give
        // NoBounce with an empty list.
        QTest::newRow("dsn: relayed only is no bounce")
            << "dsn-relayed.eml" << int(PreciseVerdict::NoBounce) << "delivery-status" << QStringList{};
        QTest::newRow("dsn: global report in multipart/mixed, utf-8 original recipient")
            << "dsn-in-mixed.eml" << bounce << "delivery-status"
            << QStringList{QString::fromUtf8("jos\u00e9+news@example.fr hard P 5.2.1")};
        QTest::newRow("dsn: a report attached as a message")
            << "dsn-attached-as-message.eml" << bounce << "delivery-status" << QStringList{"rosa@example.com hard P 5.1.1"};
        // Header fields of mail systems.
        QTest::newRow("exim: X-Failed-Recipients, reasons from the body")
            << "exim-failed-header.eml" << bounce << "failure-headers"
            << QStringList{"tom.fischer@example.de hard P 5.1.1", "lea@example.de soft P 5.2.2"};
        // The local part arrives as an encoded word and is expected decoded. With no status code,
        // the line ends at "P" after trimming.
        QTest::newRow("exim: X-Failed-Recipients with an encoded-word local part")
            << "failure-header-encoded.eml" << bounce << "failure-headers" << QStringList{"john+news@example.org unknown P"};
        // Feedback reports.
        QTest::newRow("arf: Original-Rcpt-To") << "arf-complaint.eml" << int(PreciseVerdict::Complaint)
                                               << "feedback-report" << QStringList{"hans.meier@isp.example.net complaint P"};
        QTest::newRow("arf: To of the returned message")
            << "arf-attached-to.eml" << int(PreciseVerdict::Complaint) << "feedback-report"
            << QStringList{"emma.rossi@isp.example.com complaint P"};
        // A complaint forwarded by the list must not resolve to the list's own address or the
        // sender's. Complaint recipients always read "complaint P" with no status.
        QTest::newRow("arf: forwarded by the list, neither list nor sender addresses")
            << "arf-list-forwarded.eml" << int(PreciseVerdict::Complaint) << "feedback-report"
            << QStringList{"tove.lind@example.net complaint P"};
        // Here the returned To header is the sender, so the expected complainer comes from
        // Delivered-To instead.
        QTest::newRow("arf: returned To is the sender, Delivered-To the complainer")
            << "arf-reporter-addresses.eml" << int(PreciseVerdict::Complaint) << "feedback-report"
            << QStringList{"piet.jansen@isp.example.net complaint P"};
        // There is no feedback-report part, yet the format is still "feedback-report", and the
        // recipient comes from what the message records as the original recipient.
        QTest::newRow("complaint loop without a report part: the recorded original recipient")
            << "complaint-without-report.eml" << int(PreciseVerdict::Complaint) << "feedback-report"
            << QStringList{"olga.p@mail.example.com complaint P"};
        // Automatic replies and other mail.
        QTest::newRow("auto-reply: Auto-Submitted") << "autoreply-rfc3834.eml" << int(PreciseVerdict::AutoReply)
                                                    << "auto-reply" << QStringList{};
        QTest::newRow("auto-reply: encoded German subject")
            << "autoreply-subject-de.eml" << int(PreciseVerdict::AutoReply) << "auto-reply" << QStringList{};
        // A person's reply that names an address is expected to be NotRecognised, with an empty
        // format string and no recipients.
        QTest::newRow("a person's reply naming an address")
            << "human-reply.eml" << int(PreciseVerdict::NotRecognised) << "" << QStringList{};
        // Text reports.
        QTest::newRow("exim: generated from") << "exim-text.eml" << bounce << "exim" << QStringList{"mia.kovac@example.hr unknown P"};
        QTest::newRow("exim: delay warning") << "exim-delay.eml" << bounce << "exim" << QStringList{"piet@example.nl soft T"};
        QTest::newRow("qmail") << "qmail.eml" << bounce << "qmail"
                               << QStringList{"gone@example.com hard P 5.1.1", "full@example.com soft P"};
        // One sendmail report gives two recipients with different classes, listed in report order.
        QTest::newRow("sendmail: expanded from, spam refusal")
            << "sendmail.eml" << bounce << "sendmail"
            << QStringList{"john.smith@example.edu unknown P", "rdoe@example.edu policy P 5.7.1"};
        QTest::newRow("exchange 2003") << "exchange-2003.eml" << bounce << "exchange"
                                       << QStringList{"maria.lopez@corp.example.com hard P 5.1.1"};
        QTest::newRow("office 365") << "office365-text.eml" << bounce << "office365"
                                    << QStringList{"j.baker@contoso.example.com hard P 5.1.10"};
        QTest::newRow("gmail") << "gmail.eml" << bounce << "gmail" << QStringList{"no.such.person@gmail.example.com hard P 5.1.1"};
        QTest::newRow("domino") << "domino.eml" << bounce << "domino" << QStringList{"karl.weber@notes.example.com hard P"};
        QTest::newRow("groupwise") << "groupwise.eml" << bounce << "groupwise" << QStringList{"ines.martin@gw.example.org hard P"};
        QTest::newRow("courier") << "courier.eml" << bounce << "courier" << QStringList{"giulia@example.it hard P 5.1.1"};
        QTest::newRow("mdaemon") << "mdaemon.eml" << bounce << "mdaemon" << QStringList{"piotr@example.pl hard P 5.1.1"};
        // Addresses belonging to senders of the returned copy are left out. Only the failed
        // recipient remains.
        QTest::newRow("a mail system's notice in no known format, senders of the copy left out")
            << "notice-unknown-format.eml" << bounce << "mail-system-notice" << QStringList{"franz@example.at hard P"};
        QTest::newRow("yahoo") << "yahoo.eml" << bounce << "yahoo" << QStringList{"closed.account@yahoo.example.com hard P"};
        // All four transcript replies are kept, each classified on its own. The last is temporary,
        // so it reads soft T.
        QTest::newRow("sendmail v5: every transcript reply, each its reason")
            << "sendmail-v5-transcript.eml" << bounce << "sendmail-transcript"
            << QStringList{"jo@example.com hard P", "ann.lee@example.net hard P", "kim@nowhere.example.org hard P",
                           "busy@example.com soft T"};
        // A pipe address generated by a user and a routed address each become a recipient. The
        // routed one keeps only its final mailbox.
        QTest::newRow("exim: pipe generated by an address, routed address")
            << "exim-pipe-routed.eml" << bounce << "exim"
            << QStringList{"sam@example.org unknown P", "jo@example.org hard P 5.1.1"};
        QTest::newRow("list manager's error notice: not the quoted To, not the list")
            << "listmanager-error-notice.eml" << bounce << "mail-system-notice"
            << QStringList{"taro.yamada@example.co.jp hard P 5.1.1"};
        // The gateway note holds a message identifier next to the phone-number address. Only the
        // address is expected.
        QTest::newRow("sms gateway note, a message identifier beside the number")
            << "sms-gateway-note.eml" << bounce << "mail-system-notice"
            << QStringList{"15551234567@sms.example.net unknown P"};
        QTest::newRow("webmail note greeting the sender")
            << "webmail-note.eml" << bounce << "mail-system-notice" << QStringList{"liv.berg@example.org unknown P"};
        // Notifications of sending services.
        QTest::newRow("ses: bounce in the SNS envelope")
            << "ses-bounce-json.eml" << bounce << "ses-notification"
            << QStringList{"nora.vik@example.no hard P 5.1.1", "bjorn@example.no hard P 5.0.0"};
        QTest::newRow("ses: transient bounce is temporary")
            << "ses-transient-json.eml" << bounce << "ses-notification" << QStringList{"full.box@example.se soft T 4.2.2"};
        QTest::newRow("ses: complaint") << "ses-complaint-json.eml" << int(PreciseVerdict::Complaint)
                                        << "ses-notification" << QStringList{"lars.holm@example.dk complaint P"};
        // A DMARC aggregate report is expected to give NoBounce under its own format,
        // "aggregate-report".
        QTest::newRow("dmarc aggregate report is no bounce")
            << "dmarc-aggregate.eml" << int(PreciseVerdict::NoBounce) << "aggregate-report" << QStringList{};
    }

    // Maps the fixture, runs recognisePrecisely with kOwn, and compares kind, format and recipient
    // lines. It then checks that every diagnostic is at most 200 characters, printing the
    // offending text if one is longer.
    void fixtures()
    {
        QFETCH(QString, file);
        QFETCH(int, kind);
        QFETCH(QString, format);
        QFETCH(QStringList, recipients);

        const MessageTexts texts = fixture(file);
        const PreciseVerdict verdict = recognisePrecisely(texts.headers, texts.body, texts.parts, kOwn);
        // Kinds are compared through verdictKindName, so a mismatch prints readable names instead
        // of two integers.
        QCOMPARE(verdictKindName(verdict.kind), verdictKindName(PreciseVerdict::Kind(kind)));
        QCOMPARE(verdict.format, format);
        QCOMPARE(described(verdict), recipients);
        for (const FailedRecipient &r : verdict.recipients)
            QVERIFY2(r.diagnostic.size() <= 200, qPrintable(r.diagnostic));
    }

    // Each row holds the recipient field groups for one delivery-status part and the described()
    // lines expected from it. An empty list means no recipient may survive.
    void badInput_data()
    {
        QTest::addColumn<QStringList>("blocks");
        QTest::addColumn<QStringList>("recipients");

        // The own address in mixed case must still match kOwn and be dropped.
        QTest::newRow("own address as recipient")
            << QStringList{"Final-Recipient: rfc822; Bounces@Lists.Example.org\nAction: failed\nStatus: 5.1.1"}
            << QStringList{};
        // A tag after "+" in the own local part must still be recognised as the own address.
        QTest::newRow("own address with a tag")
            << QStringList{"Final-Recipient: rfc822; bounces+jo=example.com@lists.example.org\nAction: failed\nStatus: 5.1.1"}
            << QStringList{};
        QTest::newRow("display name and brackets")
            << QStringList{"Final-Recipient: rfc822; \"Jo Do\" <Jo.Do@EXAMPLE.org>\nAction: failed\nStatus: 5.1.1"}
            << QStringList{"Jo.Do@example.org hard P 5.1.1"};
        // The local parts are kept exactly as written, including case, "+", an apostrophe, the
        // special characters, quotes around a dotted local part, and non-ASCII under the utf-8
        // address type. Only the domain is lower-cased.
        QTest::newRow("addresses as written: sub-address, apostrophe, specials, quoted, non-ASCII")
            << QStringList{"Final-Recipient: rfc822; John+News@Example.org\nAction: failed\nStatus: 5.1.1",
                           "Final-Recipient: rfc822; o'brien@example.ie\nAction: failed\nStatus: 5.1.1",
                           "Final-Recipient: rfc822; a!#$%&*/=?^_`{|}~z@example.org\nAction: failed\nStatus: 5.1.1",
                           "Final-Recipient: rfc822; <\"john..doe\"@example.org>\nAction: failed\nStatus: 5.1.1",
                           "Final-Recipient: utf-8; \u00e9lise@caf\u00e9.fr\nAction: failed\nStatus: 5.1.1"}
            << QStringList{"John+News@example.org hard P 5.1.1", "o'brien@example.ie hard P 5.1.1",
                           "a!#$%&*/=?^_`{|}~z@example.org hard P 5.1.1", "\"john..doe\"@example.org hard P 5.1.1",
                           "\u00e9lise@caf\u00e9.fr hard P 5.1.1"};
        QTest::newRow("unusable final, xtext original")
            << QStringList{"Original-Recipient: rfc822; jo+2Bnews@example.org\nFinal-Recipient: x-unix; /home/jo\nAction: failed\nStatus: 5.1.1"}
            << QStringList{"jo+news@example.org hard P 5.1.1"};
        // Class 9 is not a valid status class, so the status is left empty. The class then comes
        // from the words "mailbox full", which give soft.
        QTest::newRow("status 9.9.9, class from the text")
            << QStringList{"Final-Recipient: rfc822; jo@example.org\nAction: failed\nStatus: 9.9.9\nDiagnostic-Code: smtp; mailbox full"}
            << QStringList{"jo@example.org soft P"};
        // The Status field is words, so the 5.7.1 code is taken from the reply in Diagnostic-Code.
        // That code becomes both the status and the policy class.
        QTest::newRow("words instead of a code, code in the diagnostic")
            << QStringList{"Final-Recipient: rfc822; jo@example.org\nAction: failed\nStatus: permanent failure\nDiagnostic-Code: smtp; 550 5.7.1 blocked by policy"}
            << QStringList{"jo@example.org policy P 5.7.1"};
        // Without an Action field, the 4 in 4.2.2 is expected to make the failure temporary (T).
        QTest::newRow("no action: the status class decides")
            << QStringList{"Final-Recipient: rfc822; jo@example.org\nStatus: 4.2.2"} << QStringList{"jo@example.org soft T 4.2.2"};
        QTest::newRow("encoded words as local parts, xtext original")
            << QStringList{"Final-Recipient: rfc822; =?utf-8?Q?john+news?=@example.org\nAction: failed\nStatus: 5.1.1",
                           "Final-Recipient: rfc822; =?UTF-8?B?aW5lcytvZmZlcnM=?=@example.org\nAction: failed\nStatus: 5.1.1",
                           "Original-Recipient: rfc822; mia+2Boffers@example.org\nFinal-Recipient: rfc822; mia@mx.example.org\n"
                           "Action: failed\nStatus: 5.1.1"}
            << QStringList{"john+news@example.org hard P 5.1.1", "ines+offers@example.org hard P 5.1.1",
                           "mia+offers@example.org hard P 5.1.1"};
        QTest::newRow("routed address")
            << QStringList{"Final-Recipient: rfc822; <@relay.example.net:jo@example.org>\nAction: failed\nStatus: 5.1.1"}
            << QStringList{"jo@example.org hard P 5.1.1"};
        // None of these values may become a recipient: text with no at sign, a single-label
        // domain, a bare IP domain, a space in the local part, a doubled at sign, and an empty
        // value. These blocks also carry no Status.
        QTest::newRow("garbage addresses")
            << QStringList{"Final-Recipient: rfc822; not an address\nAction: failed",
                           "Final-Recipient: rfc822; root@localhost\nAction: failed",
                           "Final-Recipient: rfc822; jo@192.0.2.1\nAction: failed",
                           "Final-Recipient: rfc822; a b@example.org\nAction: failed",
                           "Final-Recipient: rfc822; jo@@example.org\nAction: failed",
                           "Final-Recipient: rfc822;\nAction: failed"}
            << QStringList{};
        // Two recipient groups run together with no blank line. A second Final-Recipient is
        // expected to start a new recipient.
        QTest::newRow("blocks without blank lines between them")
            << QStringList{"Final-Recipient: rfc822; a@example.org\nAction: failed\nStatus: 5.1.1\n"
                           "Final-Recipient: rfc822; b@example.org\nAction: failed\nStatus: 5.1.2"}
            << QStringList{"a@example.org hard P 5.1.1", "b@example.org hard P 5.1.2"};
        // The same address in two groups is merged into one entry. The failed 5.4.4 group wins
        // over the delayed 4.4.1 one, so the result is permanent.
        QTest::newRow("the same recipient twice: permanent wins")
            << QStringList{"Final-Recipient: rfc822; jo@example.org\nAction: delayed\nStatus: 4.4.1",
                           "Final-Recipient: rfc822; jo@example.org\nAction: failed\nStatus: 5.4.4"}
            << QStringList{"jo@example.org unknown P 5.4.4"};
        // A non-ASCII local part and domain are expected back exactly as written, in Unicode.
        QTest::newRow("internationalised domain")
            << QStringList{QString::fromUtf8("Final-Recipient: rfc822; j\u00fcrgen@b\u00fccher.example\nAction: failed\nStatus: 5.1.1")}
            << QStringList{QString::fromUtf8("j\u00fcrgen@b\u00fccher.example hard P 5.1.1")};
    }

    // Builds a whole delivery-status part from the row's blocks and runs it with no headers and no
    // body.
    void badInput()
    {
        QFETCH(QStringList, blocks);
        QFETCH(QStringList, recipients);
        QCOMPARE(described(recogniseReport(statusReport(blocks))), recipients);
    }

    // A report naming far more recipients than one message can carry is cut, not refused.
    void tenThousandRecipients()
    {
        // Builds 10000 recipient groups named member0 to member9999, all failed with 5.1.1.
        QStringList blocks;
        for (int i = 0; i < 10000; ++i)
            blocks << QStringLiteral("Final-Recipient: rfc822; member%1@example.org\nAction: failed\nStatus: 5.1.1").arg(i);
        const PreciseVerdict verdict = recogniseReport(statusReport(blocks));
        QCOMPARE(verdict.kind, PreciseVerdict::Bounce);
        // The kind stays Bounce and the list is cut at MaxFailedRecipients. The last kept address
        // is member999, the thousandth group generated.
        QCOMPARE(verdict.recipients.size(), MaxFailedRecipients);
        QCOMPARE(verdict.recipients.last().address, QStringLiteral("member999@example.org"));
    }

    void longDiagnosticIsShortened()
    {
        // Builds a diagnostic longer than 5000 characters. The block carries no Status field, so
        // the code can only come from the diagnostic.
        const QString diagnostic = QStringLiteral("smtp; 550 5.1.1 ") + QString(5000, QLatin1Char('x'));
        const PreciseVerdict verdict = recogniseReport(
            statusReport({QStringLiteral("Final-Recipient: rfc822; jo@example.org\nAction: failed\nDiagnostic-Code: ") + diagnostic}));
        QCOMPARE(verdict.recipients.size(), 1);
        // Any overlong diagnostic is expected cut to exactly 200 characters, ending in "...".
        QCOMPARE(verdict.recipients.first().diagnostic.size(), 200);
        QVERIFY(verdict.recipients.first().diagnostic.endsWith(QLatin1String("...")));
    }

    // The diagnostic kept for each recipient: its own reason, whole and unfolded, never the
    // punctuation left after its address.
    void diagnostics_data()
    {
        // Each row has a human-readable body, an optional report text (empty means no part), and
        // expected lines "address class [diagnostic]". Status and P/T are not compared here.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QStringList>("recipients");

        QTest::newRow("text: the lines under the address, not its brackets")
            << "Hi. This is the qmail-send program at mx.example.net.\n"
               "I'm afraid I wasn't able to deliver your message to the following addresses.\n\n"
               "<jo@example.org>:\n192.0.2.1 does not like recipient.\nRemote host said: 550 sorry, no mailbox here by that name.\n\n"
               "<ann@example.org>:\nRemote host said: 552 Mailbox is full\n\n"
               "--- Below this line is a copy of the message.\n"
            << ""
            << QStringList{"jo@example.org hard [192.0.2.1 does not like recipient. Remote host said: 550 sorry, no mailbox here by that name.]",
                           "ann@example.org soft [Remote host said: 552 Mailbox is full]"};
        // The reply lines after each RCPT TO, including the continuation "550-5.1.1 ..." and the
        // bare "550", are joined into that recipient's diagnostic.
        QTest::newRow("text: a transcript, each recipient with its own reply")
            << "The attached message had PERMANENT fatal delivery errors!\n\n"
               "RCPT TO:<jo@example.org>\n550-5.1.1 user unknown\n550\n"
               "RCPT TO:<ann@example.org>\n452 4.2.2 over quota\n"
            << ""
            << QStringList{"jo@example.org hard [550-5.1.1 user unknown 550]", "ann@example.org soft [452 4.2.2 over quota]"};
        // Exim style. The address repeated inside its own indented reason stays part of that
        // reason and does not start a new recipient. Indentation is removed when the lines are
        // joined.
        QTest::newRow("text: the address named again under itself belongs to its reason")
            << "This message was created automatically by mail delivery software.\n\n"
               "A message that you sent could not be delivered to one or more of its\n"
               "recipients. This is a permanent error. The following address(es) failed:\n\n"
               "  jo@example.org\n    SMTP error from remote mailer after RCPT TO:\n    <jo@example.org>:\n"
               "    host mx.example.org [192.0.2.1]: 553 5.1.1 unknown or illegal user\n"
               "  ann@example.org\n    mailbox is full\n"
            << ""
            << QStringList{"jo@example.org hard [SMTP error from remote mailer after RCPT TO: <jo@example.org>: host mx.example.org "
                           "[192.0.2.1]: 553 5.1.1 unknown or illegal user]",
                           "ann@example.org soft [mailbox is full]"};
        // The quoted display name only repeats the address, so the diagnostic is empty and the
        // class is unknown.
        QTest::newRow("text: a display name repeating the address is no reason")
            << "The email below could not be delivered to the following user:\n\n"
               "\"jo@example.org\" <jo@example.org>\n\nOld message:\n"
            << "" << QStringList{"jo@example.org unknown []"};
        // Nothing stands under the address, so the reason is taken from the later
        // technical-details line that names it.
        QTest::newRow("text: nothing under the address, the server's reply further down")
            << "Delivery to the following recipients failed permanently:\n\n   * jo@example.org\n\n"
               "==========================================\n   Technical details:\n\n"
               "SMTP:RCPT host 192.0.2.1: 553 5.3.0 <jo@example.org>... No such user here\n"
            << "" << QStringList{"jo@example.org hard [SMTP:RCPT host 192.0.2.1: 553 5.3.0 <jo@example.org>... No such user here]"};
        // The folded second line of Diagnostic-Code is unfolded into one line with a single space,
        // and the "smtp; " type prefix is dropped.
        QTest::newRow("report: a folded diagnostic made one line")
            << ""
            << "Final-Recipient: rfc822; jo@example.org\nAction: failed\nStatus: 5.0.0\n"
               "Diagnostic-Code: smtp; 550-5.1.1 The email account that you tried to reach does\n 550 5.1.1 not exist."
            << QStringList{"jo@example.org hard [550-5.1.1 The email account that you tried to reach does 550 5.1.1 not exist.]"};
        // The report has no Diagnostic-Code, so the reason comes from the body lines after "Failed
        // to deliver to" and is joined into one line.
        QTest::newRow("report without a diagnostic: the reason of the text for people")
            << "Failed to deliver to '<jo@example.org>'\nSMTP module reports:\n host mx.example.org says:\n 550 unknown user account\n"
            << "Final-Recipient: rfc822; jo@example.org\nAction: failed\nStatus: 5.0.0"
            << QStringList{"jo@example.org hard [SMTP module reports: host mx.example.org says: 550 unknown user account]"};
        // The report's own diagnostic is kept even though it is generic. The transcript line
        // naming the recipient is not used.
        QTest::newRow("report: a generic diagnostic, the transcript's words about the recipient")
            << "   ----- Transcript of session follows -----\n>>> DATA\n<<< 550 mailbox unavailable\n550 5.1.1 <jo@example.org>... User unknown\n"
            << "Final-Recipient: rfc822; jo@example.org\nAction: failed\nStatus: 5.1.1\nDiagnostic-Code: smtp; 550 mailbox unavailable"
            << QStringList{"jo@example.org hard [550 mailbox unavailable]"};
    }

    // Uses fixed headers from MAILER-DAEMON for every row. A delivery-status part is added only
    // when the row has report text, so text-only rows pass an empty parts list.
    void diagnostics()
    {
        QFETCH(QString, body);
        QFETCH(QString, report);
        QFETCH(QStringList, recipients);
        const QString headers = crlf(QStringLiteral("From: MAILER-DAEMON@mx.example.net\nSubject: failure notice\n"));
        QVector<MessagePartText> parts;
        if (!report.isEmpty())
            parts.append({QStringLiteral("delivery-status"), statusReport({report})});
        const PreciseVerdict verdict = recognisePrecisely(headers, crlf(body), parts, kOwn);
        QStringList found;
        for (const FailedRecipient &r : verdict.recipients)
            found << QStringLiteral("%1 %2 [%3]").arg(r.address, bounceClassName(r.bounceClass), r.diagnostic);
        QCOMPARE(found, recipients);
    }

    // A mail system's notice whose only address is the returned message's sender names no one.
    void quotedSenderIsNotARecipient()
    {
        // The only addresses are in the quoted From and Reply-To of the returned copy. The test
        // expects NotRecognised, not a bounce with an empty list.
        const QString headers = crlf(QStringLiteral("From: MAILER-DAEMON@mx.example.net\nSubject: Returned mail\n"));
        const QString body = crlf(QStringLiteral("Your mail could not be delivered.\n\n"
                                                 "From: Someone <someone@example.org>\nReply-To: list@example.org\nTo: "
                                                 "Members\nSubject: hello\n"));
        const PreciseVerdict verdict = recognisePrecisely(headers, body, {}, kOwn);
        QCOMPARE(verdict.kind, PreciseVerdict::NotRecognised);
    }

    // An aggregate report known by its subject alone, from a sender that is no DMARC address.
    void aggregateReportBySubject()
    {
        // The Subject carries the "Report Domain: ... Submitter: ... Report-ID:" pattern, while
        // the body contains "Delivery failed" and an address. The subject alone is expected to
        // decide NoBounce, with no recipients.
        const QString headers = crlf(QStringLiteral("From: reports@mail.example.net\nSubject: Report Domain: example.org "
                                                    "Submitter: mail.example.net Report-ID: <7713@mail.example.net>\n"));
        const QString body = crlf(QStringLiteral("Delivery failed for nobody; questions to help@mail.example.net\n"));
        const PreciseVerdict verdict = recognisePrecisely(headers, body, {}, kOwn);
        QCOMPARE(verdictKindName(verdict.kind), verdictKindName(PreciseVerdict::NoBounce));
        QVERIFY(verdict.recipients.isEmpty());
    }

    // Each row has headers, a body, a part subtype (empty means no part) and a part text. The rows
    // are degenerate: empty input, an empty report, 3000 colons, 5000 at signs, a start phrase
    // with nothing after it, an encoded word with no closing "?=", and a feedback-report part of
    // blank lines.
    void emptyAndJunkInput_data()
    {
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("subtype");
        QTest::addColumn<QString>("part");

        QTest::newRow("nothing") << "" << "" << "" << "";
        QTest::newRow("empty report part") << "" << "" << "delivery-status" << "";
        QTest::newRow("report of colons") << "" << "" << "delivery-status" << QString(3000, QLatin1Char(':'));
        QTest::newRow("at signs") << "From: MAILER-DAEMON@x.example\r\n" << QString(5000, QLatin1Char('@')) << "" << "";
        QTest::newRow("start phrase at the very end")
            << "" << "I'm afraid I wasn't able to deliver your message to the following addresses" << "" << "";
        QTest::newRow("encoded word cut short") << "Subject: =?utf-8?q?Abwesen" << "" << "" << "";
        QTest::newRow("feedback report without fields") << "" << "" << "feedback-report" << "\r\n\r\n";
    }

    // The headers and body are passed as given, without crlf(). The test requires only an empty
    // recipient list and a kind other than Bounce; any other kind passes.
    void emptyAndJunkInput()
    {
        QFETCH(QString, headers);
        QFETCH(QString, body);
        QFETCH(QString, subtype);
        QFETCH(QString, part);
        QVector<MessagePartText> parts;
        if (!subtype.isEmpty())
            parts.append({subtype, part});
        const PreciseVerdict verdict = recognisePrecisely(headers, body, parts, kOwn);
        QVERIFY(verdict.recipients.isEmpty());
        QVERIFY(verdict.kind != PreciseVerdict::Bounce);
    }

    // One row per class, pairing each enum value, stored as int, with its lower-case name.
    void classNames_data()
    {
        QTest::addColumn<int>("bounceClass");
        QTest::addColumn<QString>("name");
        QTest::newRow("hard") << int(BounceClass::Hard) << "hard";
        QTest::newRow("soft") << int(BounceClass::Soft) << "soft";
        QTest::newRow("policy") << int(BounceClass::Policy) << "policy";
        QTest::newRow("complaint") << int(BounceClass::Complaint) << "complaint";
        QTest::newRow("unknown") << int(BounceClass::Unknown) << "unknown";
    }

    // Checks the name in both directions. Looking up the upper-cased name must give the class
    // back, so the lookup ignores case.
    void classNames()
    {
        QFETCH(int, bounceClass);
        QFETCH(QString, name);
        QCOMPARE(bounceClassName(BounceClass(bounceClass)), name);
        QCOMPARE(int(bounceClassFromName(name.toUpper())), bounceClass);
    }

    // A word that names no class, given here as a UTF-16 literal, must map to Unknown.
    void unknownNameIsUnknown()
    {
        QCOMPARE(bounceClassFromName(u"permanent"), BounceClass::Unknown);
    }

    // Columns: status code, diagnostic words, the temporary flag passed to classifyFailure, and
    // the expected class name.
    void classification_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("diagnostic");
        QTest::addColumn<bool>("temporary");
        QTest::addColumn<QString>("expected");

        // The words about the recipient decide, family by family.
        QTest::newRow("gone: unknown user") << "5.0.0" << "550 <jo@example.org>: Recipient address rejected: User unknown" << false << "hard";
        QTest::newRow("gone: no such domain") << "5.4.4" << "Host or domain name not found. Name service error for name=example.org" << false << "hard";
        QTest::newRow("gone: domain takes no mail") << "5.0.0" << "550 example.org does not accept mail (null MX)" << false << "hard";
        QTest::newRow("gone: account closed") << "5.0.0" << "554 This account has been disabled or discontinued" << false << "hard";
        QTest::newRow("gone: moved") << "" << "551 User has moved; please try <jo@example.net>" << false << "hard";
        QTest::newRow("gone: bad address") << "5.0.0" << "553 invalid address syntax" << false << "hard";
        QTest::newRow("policy: authentication") << "5.0.0" << "550 Please turn on SMTP Authentication in your mail client" << false << "policy";
        QTest::newRow("policy: sending network") << "" << "550 192.0.2.1 is not allowed to send mail from example.com" << false << "policy";
        QTest::newRow("policy: blocklist") << "5.0.0" << "550 sender IP listed on a blocklist" << false << "policy";
        QTest::newRow("policy: dmarc") << "5.7.1" << "550 5.7.1 Unauthenticated email is not accepted due to the domain's DMARC policy" << false << "policy";
        QTest::newRow("policy: spam") << "5.0.0" << "554 Message rejected as spam by Content Filtering" << false << "policy";
        QTest::newRow("policy: relaying") << "" << "554 <jo@example.org>: Relay access denied" << false << "policy";
        // The rate words give policy even though the failure is temporary.
        QTest::newRow("policy: rate") << "4.7.0" << "421 You are receiving mail too fast, slow down" << true << "policy";
        QTest::newRow("soft: mailbox full") << "5.0.0" << "552 Mailbox is full" << false << "soft";
        QTest::newRow("soft: mail folder full") << "" << "could not be delivered because the user's mailfolder is full" << false << "soft";
        QTest::newRow("soft: name server did not answer for now")
            << "" << "Name service error for domain example.org: Host not found, try again" << false << "soft";
        QTest::newRow("soft: too large") << "5.0.0" << "552 message size exceeds fixed limit" << false << "soft";
        // The 4.4.7 code comes with temporary set to false. The expiry words still give soft.
        QTest::newRow("soft: expired") << "4.4.7" << "retry timeout exceeded" << false << "soft";
        QTest::newRow("soft: refused connection") << "" << "connect to mx.example.org: Connection refused" << false << "soft";
        QTest::newRow("soft: system error") << "5.0.0" << "451 internal error, please try later" << false << "soft";
        QTest::newRow("generic words say nothing") << "5.1.1" << "550 Requested action not taken: mailbox unavailable" << false << "unknown";
        QTest::newRow("generic code says nothing") << "5.0.0" << "550 5.0.0" << false << "unknown";
        // Traps: who the words are about, and phrases that overlap.
        QTest::newRow("sender's domain not found") << "5.1.8" << "553 <a@x.example>: Sender address rejected: Domain not found" << false << "policy";
        QTest::newRow("recipient's domain not found") << "5.1.2" << "550 <jo@x.example>: Recipient address rejected: Domain not found" << false << "hard";
        QTest::newRow("not found in a refusal") << "5.7.1" << "554 5.7.1 Client host rejected: reverse hostname not found" << false << "policy";
        QTest::newRow("not listed in a directory") << "" << "User jo not listed in Domino Directory" << false << "hard";
        // When words for a refusal and for a gone recipient both appear, the recipient's words win
        // and give hard.
        QTest::newRow("the recipient's words before a refusal's") << "" << "rejected as spam, user unknown" << false << "hard";
        // The words override the code in both directions: "mailbox full" under 5.1.1 gives soft,
        // and "No such user" under 5.7.1 gives hard.
        QTest::newRow("a full mailbox under an address code") << "5.1.1" << "mailbox full" << false << "soft";
        QTest::newRow("gone under a security code") << "5.7.1" << "550 5.7.1 No such user" << false << "hard";
        // The code alone, where there are no words.
        QTest::newRow("code: no such mailbox") << "5.1.1" << "" << false << "hard";
        QTest::newRow("code: moved") << "5.1.6" << "" << false << "hard";
        QTest::newRow("code: disabled") << "5.2.1" << "" << false << "hard";
        QTest::newRow("code: security") << "5.7.26" << "" << false << "policy";
        QTest::newRow("code: mailbox full") << "4.2.2" << "" << true << "soft";
        QTest::newRow("code: message too big") << "5.3.4" << "" << false << "soft";
        // In these rows a temporary failure comes out soft, even with a gone-address code or
        // gone-address words.
        QTest::newRow("code: address code, temporary") << "4.1.1" << "" << true << "soft";
        QTest::newRow("words of a gone address, temporary") << "4.0.0" << "450 user unknown" << true << "soft";
        QTest::newRow("nothing known, temporary") << "" << "connection lost" << true << "soft";
        // A permanent code in an unknown category with no words stays unknown.
        QTest::newRow("nothing known, permanent code") << "5.9.9" << "" << false << "unknown";
        QTest::newRow("nothing at all") << "" << "" << false << "unknown";
    }

    // Calls classifyFailure directly and compares the class by name.
    void classification()
    {
        QFETCH(QString, status);
        QFETCH(QString, diagnostic);
        QFETCH(bool, temporary);
        QFETCH(QString, expected);
        QCOMPARE(bounceClassName(classifyFailure(status, diagnostic, temporary)), expected);
    }

    // Columns: the input text, what leadingStatusCode should return, and what statusCodeInText
    // should return. An empty string means no code is found.
    void statusCodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("leading");
        QTest::addColumn<QString>("inText");

        QTest::newRow("plain") << "5.1.1" << "5.1.1" << "5.1.1";
        // A leading space and a trailing comment still allow the code to count as leading.
        QTest::newRow("with comment") << " 4.4.1 (no answer from host)" << "4.4.1" << "4.4.1";
        QTest::newRow("three-digit detail") << "5.1.10" << "5.1.10" << "5.1.10";
        // Class 9 is rejected by both functions, as is a detail part of four digits.
        QTest::newRow("impossible class") << "9.9.9" << "" << "";
        QTest::newRow("too many digits") << "5.1.1234" << "" << "";
        // A code preceded by a letter and followed by ".2" belongs to a version number and is
        // found by neither function.
        QTest::newRow("part of a version") << "v5.1.1.2" << "" << "";
        // The code follows the reply number 550, so it is not leading, but statusCodeInText finds
        // it.
        QTest::newRow("in a reply") << "550 5.7.1 <jo@example.org> refused" << "" << "5.7.1";
        // A class 2 success code is not returned as a failure code.
        QTest::newRow("success is no failure code") << "250 2.0.0 ok" << "" << "";
        // Digits inside an address's local part must not be read as a code.
        QTest::newRow("an address's digits") << "jo5.1.1@example.org" << "" << "";
    }

    // Checks each text against both status-code functions.
    void statusCodes()
    {
        QFETCH(QString, text);
        QFETCH(QString, leading);
        QFETCH(QString, inText);
        QCOMPARE(leadingStatusCode(text), leading);
        QCOMPARE(statusCodeInText(text), inText);
    }
};

// Generates a main() that runs the tests without a GUI application. The moc include after it is
// required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestPreciseRecognition)
#include "tst_preciserecognition.moc"
