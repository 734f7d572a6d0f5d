// The MIME mapping of downloaded messages, on fixture bounces written for this project.

#include "engine/pop3/Pop3Component.h"
#include "tests/support/MailFixtures.h"
#include "data/VandrelError.h"

#include <QtTest>

namespace {

// Every text the engine sees splits into lines at CR (no bare LF, no bare CR) and holds no NUL,
// at which the database driver would end it.
bool isEngineText(const QString &text)
{
    // The scan steps over each CR LF as a pair. A CR at the end or before anything other than LF
    // fails, as does any LF or NUL standing alone. An empty text passes.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\r')) {
            if (i + 1 >= text.size() || text[i + 1] != QLatin1Char('\n'))
                return false;
            ++i;
        } else if (text[i] == QLatin1Char('\n') || text[i].isNull()) {
            return false;
        }
    }
    return true;
}

// A failing QVERIFY2 here returns only from this helper, so callers in loops check
// QTest::currentTestFailed() afterwards.
void verifyEngineTexts(const CPop3Message &message)
{
    QVERIFY2(isEngineText(message.Headers), "Headers");
    QVERIFY2(isEngineText(message.BodyText), "BodyText");
    for (const CMimePart &part : message.MIMEPARTS.parts)
        QVERIFY2(isEngineText(part.Content), qPrintable(part.ContentSubType));
}

// A refusal only logs a warning. The message is returned as filled so far, and the field
// comparisons then show what went wrong.
CPop3Message parsed(const QByteArray &bytes)
{
    CPop3Message message;
    if (!parsePop3Message(bytes.constData(), bytes.size(), message))
        qWarning("parsePop3Message refused the message");
    return message;
}

} // namespace

class TestPop3Mime : public QObject
{
    Q_OBJECT

private slots:
    void fixtureBounces_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("subtypes");
        QTest::addColumn<QString>("headersContain");
        QTest::addColumn<QString>("bodyContains");
        // part is a 1-based index into MIMEPARTS; 0 skips the part check.
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("partContains");

        // Three parts in order, with the attached message as the third.
        QTest::newRow("report with attached message")
            << "dsn-full.eml" << QStringList{"plain", "delivery-status", "rfc822"}
            << "Subject: Undelivered Mail Returned to Sender\r\n"
            << "could not\r\nbe delivered to one or more recipients.\r\n\r\n<jane.doe@example.org>:"
            << 2 << "Final-Recipient: rfc822; jane.doe@example.org\r\nOriginal-Recipient:";
        // The attached message counts once, its own parts included in its text.
        QTest::newRow("attached message is one part")
            << "dsn-full.eml" << QStringList{"plain", "delivery-status", "rfc822"}
            << "boundary=\"=_report_4F2A1\"" << "User unknown\r\n.. a line that began with two dots\r\n."
            << 3 << "<p>Our spring offers.</p>";
        // Here the third part carries only the original message's headers, as subtype
        // rfc822-headers.
        QTest::newRow("report with headers only")
            << "dsn-headers-only.eml" << QStringList{"plain", "delivery-status", "rfc822-headers"}
            << "Subject: Delivery Status Notification (Failure)"
            << "max.mustermann@example.de" << 3 << "To: max.mustermann@example.de\r\nSubject: Winter sale";
        // Without MIME structure there are no parts, and BodyText is the text after the header
        // block.
        QTest::newRow("plain text without MIME")
            << "plain-bounce.eml" << QStringList{} << "Subject: failure notice\r\n"
            << "<nobody@example.invalid>:\r\nSorry, no mailbox here by that name. (#5.1.1)\r\n"
            << 0 << "";
        // Quoted-printable Latin-1 comes out as Unicode, and the soft line break is joined into
        // one line.
        QTest::newRow("quoted-printable latin-1")
            << "qp-latin1.eml" << QStringList{} << "Content-Transfer-Encoding: quoted-printable"
            << QString::fromUtf8("an m\u00fcller@example.de ist fehlgeschlagen.\r\nGr\u00fc\u00dfe, a very long "
                                 "line that was soft-broken by the encoder.\r\n")
            << 0 << "";
        // The encoded-word subject is left undecoded in Headers. Part 2 is binary whose NUL is
        // dropped.
        QTest::newRow("base64 utf-8, encoded subject kept raw")
            << "base64-utf8.eml" << QStringList{"plain", "octet-stream"}
            << "Subject: =?utf-8?q?Unzustellbar=3A_gr=C3=BC=C3=9Fe?=\r\n"
            << QString::fromUtf8("zugestellt werden: gr\u00fc\u00dfe@example.de\r\nZeile zwei\r\n")
            << 2 << QString::fromLatin1("\x01\x02\x03\x04");  // its leading NUL dropped
        // LF-only line ends come out as CR LF in Headers, BodyText and parts alike.
        QTest::newRow("LF-only line ends")
            << "lf-only.eml" << QStringList{"plain", "delivery-status"}
            << "Subject: Returned mail\r\nMIME-Version: 1.0\r\n"
            << "permanent fatal errors -----\r\n<someone@example.net>\r\n"
            << 2 << "Final-Recipient: RFC822; someone@example.net\r\nAction: failed";
        // A header line without a colon stays in Headers, and the broken structure still yields
        // two parts.
        QTest::newRow("malformed: unclosed multipart, broken base64")
            << "malformed.eml" << QStringList{"plain", "delivery-status"}
            << "this header line has no colon" << "The message " << 2 << "lost@example.net";
        QTest::newRow("unknown charset and 8-bit header")
            << "html-unknown-charset.eml" << QStringList{"html"}
            << QString::fromUtf8("Subject: Non remis: R\u00e9sum\u00e9\r\n")
            << QString::fromUtf8("pas pu \u00eatre remis \u00e0 dupont@example.fr") << 1 << "<p>Le message";
        // The html part comes first, yet BodyText is taken from the text/plain part found later.
        QTest::newRow("nested: text/plain wins over an earlier text/html")
            << "nested.eml" << QStringList{"html", "plain", "png"} << "Subject: Undeliverable: Report"
            << "Delivery has failed to these recipients: ann@example.com" << 1 << "<b>Delivery has failed</b>";
    }

    void fixtureBounces()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, subtypes);
        QFETCH(QString, headersContain);
        QFETCH(QString, bodyContains);
        QFETCH(int, part);
        QFETCH(QString, partContains);

        const CPop3Message message = parsed(readMailFixture(file));
        QStringList actual;
        // MIMEPARTS is 1-based, so the loop runs from 1 to Count() inclusive.
        for (int k = 1; k <= message.MIMEPARTS.Count(); ++k)
            actual << message.MIMEPARTS(k).ContentSubType;
        QCOMPARE(actual, subtypes);
        QVERIFY2(message.Headers.contains(headersContain), qPrintable(message.Headers));
        // Headers ends with the last header line's CR LF; the blank line that ends the block is
        // not part of it.
        QVERIFY2(!message.Headers.contains(QLatin1String("\r\n\r\n")), "the blank line ends the header block");
        QVERIFY2(message.BodyText.contains(bodyContains), qPrintable(message.BodyText));
        if (part > 0) {
            // GetChunk(65534, 0) reads from the start of the part, up to 65534 characters.
            const QString chunk = message.MIMEPARTS(qint16(part)).GetChunk(65534, 0);
            QVERIFY2(chunk.contains(partContains), qPrintable(chunk));
        }
        verifyEngineTexts(message);
    }

    void headersAreTheBlockAsReceived()
    {
        const QByteArray bytes = readMailFixture(QStringLiteral("dsn-full.eml"));
        const CPop3Message message = parsed(bytes);
        // indexOf finds the CR that ends the last header line, and +2 keeps its CR LF. For "A:
        // b\r\n\r\n", indexOf is 4 and left(6) is "A: b\r\n".
        QCOMPARE(message.Headers.toLatin1(), bytes.left(bytes.indexOf("\r\n\r\n") + 2));
    }

    void bareCrAndLfBecomeCrLf()
    {
        // A bare CR and a bare LF each become CR LF, and the bare "\n\n" after the To line still
        // ends the header block.
        const CPop3Message message = parsed("Subject: mixed\rTo: a@example.com\n\nline 1\rline 2\nline 3\r\n");
        QCOMPARE(message.Headers, QStringLiteral("Subject: mixed\r\nTo: a@example.com\r\n"));
        QCOMPARE(message.BodyText, QStringLiteral("line 1\r\nline 2\r\nline 3\r\n"));
    }

    void mboxFromLineIsNotAHeader()
    {
        CPop3Message message;
        const QByteArray bytes("From MAILER-DAEMON Mon Dec  7 09:12:00 2026\r\nSubject: x\r\n"
                               "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                               "Content-Type: text/plain\r\n\r\nfailed\r\n--b--\r\n");
        QVERIFY(parsePop3Message(bytes.constData(), bytes.size(), message));
        // The envelope line stays at the head of Headers, but the multipart structure behind it is
        // still read.
        QVERIFY(message.Headers.startsWith(QLatin1String("From MAILER-DAEMON Mon Dec  7 09:12:00 2026\r\nSubject: x\r\n")));
        QCOMPARE(message.MIMEPARTS.Count(), qint16(1));
        // BodyText has no trailing CR LF, because the CR LF before "--b--" belongs to the
        // delimiter line.
        QCOMPARE(message.BodyText, QStringLiteral("failed"));
    }

    // Shapes GMime refuses are still ordinary text that may name the failed recipient: the
    // header lines that parse are the headers, the whole text is the body.
    void refusedShapesAreText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QString>("body");
        const QByteArray report("<jo@example.org>:\r\nmailbox unknown\r\n");
        // Empty input parses to empty headers and an empty body.
        QTest::newRow("empty") << QByteArray() << "" << "";
        QTest::newRow("no header block") << QByteArray("Your message to jo@example.org failed.")
                                         << "" << "Your message to jo@example.org failed.";
        QTest::newRow("no header block, bare LF") << QByteArray("Sorry.\n<jo@example.org>:\nunknown\n")
                                                  << "" << "Sorry.\r\n<jo@example.org>:\r\nunknown\r\n";
        // A leading blank line means an empty header block, so the whole report is body.
        QTest::newRow("empty header block") << QByteArray("\r\n" + report) << "" << QString(report);
        const QByteArray folded = " continued\r\nSubject: failure notice\r\n\tsecond line\r\n\r\n" + report;
        // The continuation line with no field before it is dropped from Headers. The lines that do
        // parse are kept, and the body is the whole input.
        QTest::newRow("folded first line")
            << folded << "Subject: failure notice\r\n\tsecond line\r\n" << QString(folded);
        const QByteArray noColon = "Subject failure notice\r\nFrom: MAILER-DAEMON@example.net\r\n\r\n" + report;
        // Only the line without a colon is dropped; the next field is kept.
        QTest::newRow("first header without colon")
            << noColon << "From: MAILER-DAEMON@example.net\r\n" << QString(noColon);
        const QByteArray blankName = ": no name\r\nTo: bounces@example.com\r\n \tfolded\r\n\r\n" + report;
        // A field with an empty name is dropped, while the folded continuation of To stays with
        // To.
        QTest::newRow("first header without name")
            << blankName << "To: bounces@example.com\r\n \tfolded\r\n" << QString(blankName);
        // A quoted mbox envelope line is skipped like an unquoted one, so the MIME structure
        // behind it is kept.
        const QByteArray quoted = ">From MAILER-DAEMON Mon Dec  7 09:12:00 2026\r\nSubject: failure notice\r\n\r\n" + report;
        // Unlike the rows above, here the envelope line stays in Headers and the body is only the
        // report.
        QTest::newRow("first line >From")
            << quoted << ">From MAILER-DAEMON Mon Dec  7 09:12:00 2026\r\nSubject: failure notice\r\n"
            << QString(report);
    }

    void refusedShapesAreText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, headers);
        QFETCH(QString, body);
        CPop3Message message;
        QVERIFY(parsePop3Message(bytes.constData(), bytes.size(), message));
        QCOMPARE(message.Headers, headers);
        QCOMPARE(message.BodyText, body);
        // None of these shapes yields a part.
        QCOMPARE(message.MIMEPARTS.Count(), qint16(0));
    }

    void quotedEnvelopeLineKeepsTheParts()
    {
        const CPop3Message message = parsed(">From MAILER-DAEMON Mon Dec  7 09:12:00 2026\r\n"
                                            "Content-Type: multipart/report; boundary=b\r\n\r\n--b\r\n"
                                            "Content-Type: message/delivery-status\r\n\r\n"
                                            "Final-Recipient: rfc822; jo@example.org\r\n--b--\r\n");
        // The quoted envelope line does not hide the multipart/report structure: its one part is
        // read.
        QCOMPARE(message.MIMEPARTS.Count(), qint16(1));
        QCOMPARE(message.MIMEPARTS(1).ContentSubType, QStringLiteral("delivery-status"));
        QCOMPARE(message.MIMEPARTS(1).GetChunk(65534, 0), QStringLiteral("Final-Recipient: rfc822; jo@example.org"));
    }

    // A NUL in decoded text ("=00" is enough) is dropped; what follows it stays, in every
    // charset, converted or not.
    void nulNeverEndsTheText_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        // Rows cover single-byte, multi-byte and unconverted charsets. The expected text is the
        // decoded content with only the NULs removed.
        QTest::newRow("iso-8859-1") << QByteArray("iso-8859-1") << QByteArray("quoted-printable")
                                    << QByteArray("M=FCller=00 <mueller@example.de>: unbekannt")
                                    << QString::fromUtf8("M\u00fcller <mueller@example.de>: unbekannt");
        QTest::newRow("windows-1251") << QByteArray("windows-1251") << QByteArray("quoted-printable")
                                      << QByteArray("=C8=E2=E0=ED=00 <ivan@example.ru>")
                                      << QString::fromUtf8("\u0418\u0432\u0430\u043d <ivan@example.ru>");
        QTest::newRow("utf-8") << QByteArray("utf-8") << QByteArray("quoted-printable")
                               << QByteArray("gr=C3=BC=C3=9Fe=00 <gruss@example.de>")
                               << QString::fromUtf8("gr\u00fc\u00dfe <gruss@example.de>");
        // Leading and adjacent NULs are all dropped, and the text between them is kept.
        QTest::newRow("us-ascii") << QByteArray("us-ascii") << QByteArray("quoted-printable")
                                  << QByteArray("=00<first@example.com>=00=00 and more")
                                  << QStringLiteral("<first@example.com> and more");
        // "a", NUL, "b" in UTF-16LE: the conversion itself yields the NUL.
        QTest::newRow("utf-16le") << QByteArray("utf-16le") << QByteArray("base64")
                                  << QByteArray("YQAAAGIA") << QStringLiteral("ab");
    }

    void nulNeverEndsTheText()
    {
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        const QByteArray headers = "Content-Type: text/plain; charset=" + charset
            + "\r\nContent-Transfer-Encoding: " + encoding + "\r\n";
        const CPop3Message single = parsed(headers + "\r\n" + content + "\r\n");
        // In a single part the quoted-printable body keeps its final CR LF as text. The base64
        // body decodes to the content bytes alone, so nothing is added.
        QCOMPARE(single.BodyText, text + (encoding == "base64" ? "" : "\r\n"));
        const CPop3Message multipart = parsed("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n" + headers
                                              + "\r\n" + content + "\r\n--b--\r\n");
        // Inside the multipart the final CR LF belongs to the delimiter line, so the part equals
        // the text exactly.
        QCOMPARE(multipart.MIMEPARTS(1).GetChunk(65534, 0), text);
    }

    // Some servers send a report whose delimiter lines do not match the declared boundary:
    // everything after the header block is its text.
    void boundaryThatNeverAppears_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
        const QByteArray otherDelimiters("--actual\r\nContent-Type: text/plain\r\n\r\n"
                                         "<mismatch@example.net>: user unknown\r\n--actual--\r\n");
        QTest::newRow("other delimiter lines")
            << QByteArray("Content-Type: multipart/report; report-type=delivery-status; boundary=\"declared\"\r\n")
            << otherDelimiters;
        QTest::newRow("no delimiter lines")
            << QByteArray("Subject: failure\r\nContent-Type: multipart/mixed; boundary=x\r\n")
            << QByteArray("The mail to <nobody@example.net> failed.\r\n");
        // A multipart type with no boundary parameter is read as plain text as well.
        QTest::newRow("no boundary declared")
            << QByteArray("Content-Type: multipart/mixed\r\n") << otherDelimiters;
        // A declared boundary whose only candidate line is a bare-LF "--y" still yields no parts.
        QTest::newRow("bare LF") << QByteArray("Content-Type: multipart/mixed; boundary=x\n")
                                 << QByteArray("--y\n\n<lf@example.net>:\n");
    }

    void boundaryThatNeverAppears()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        // The blank line that ends the block uses the same line end as the headers themselves.
        const CPop3Message message = parsed(headers + (headers.endsWith("\r\n") ? "\r\n" : "\n") + body);
        QCOMPARE(message.MIMEPARTS.Count(), qint16(0));
        // Expected texts are the input with each LF or CR LF made CR LF, which is the form the
        // engine keeps.
        QCOMPARE(message.BodyText, QString::fromLatin1(body).replace(QRegularExpression("\r?\n"), "\r\n"));
        QCOMPARE(message.Headers, QString::fromLatin1(headers).replace(QRegularExpression("\r?\n"), "\r\n"));
    }

    // The text of an attached message starts at its first header line as received, whichever
    // header that is, and ends before the enclosing delimiter line.
    void attachedMessageStartsAtItsFirstHeaderLine_data()
    {
        // Every row is placed both inside a multipart/report and alone as a whole message.
        QTest::addColumn<QByteArray>("attached");
        QTest::newRow("Content-* lines first")
            << QByteArray("Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n"
                          "From: News <news@example.com>\r\nTo: first@example.org\r\nSubject: Spring\r\n\r\n"
                          "Our spring offers.\r\n");
        QTest::newRow("only Content-* lines")
            << QByteArray("Content-Type: text/plain\r\n\r\nTo whom it may concern: x@example.org\r\n");
        QTest::newRow("MIME-Version, then Content-Type, then To")
            << QByteArray("MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=inner\r\n"
                          "To: second@example.org\r\n\r\n--inner\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
                          "--inner--\r\n");
        QTest::newRow("ordinary headers first")
            << QByteArray("To: third@example.org\r\nContent-Type: text/plain\r\n\r\nhello\r\n");
        // Shapes whose first line is no header field: read as GMime reads an attached message.
        QTest::newRow("an empty line first")
            << QByteArray("\r\nTo: fourth@example.org\r\nSubject: x\r\n\r\nbody\r\n");
        // An mbox envelope line as the first line of an attached message.
        QTest::newRow("an mbox From line first")
            << QByteArray("From bounce@example.org Mon Jan  1 10:00:00 2026\r\nTo: fifth@example.org\r\n\r\nbody\r\n");
        // A first line that is not a header field.
        QTest::newRow("a line that is no header first")
            << QByteArray("this is no header\r\nTo: sixth@example.org\r\n\r\nbody\r\n");
    }

    void attachedMessageStartsAtItsFirstHeaderLine()
    {
        QFETCH(QByteArray, attached);
        const QByteArray report = "Content-Type: multipart/report; boundary=outer\r\n\r\n--outer\r\n"
                                  "Content-Type: text/plain\r\n\r\nnot delivered\r\n--outer\r\n"
                                  "Content-Type: message/rfc822\r\nContent-Description: Undelivered Message\r\n\r\n"
            + attached + "\r\n--outer--\r\n";
        const CPop3Message inReport = parsed(report);
        // The attached message is one part next to the text part; its own inner parts are not
        // counted.
        QCOMPARE(inReport.MIMEPARTS.Count(), qint16(2));
        QCOMPARE(inReport.MIMEPARTS(2).ContentSubType, QStringLiteral("rfc822"));
        // The part is byte for byte the attached text: the CR LF before "--outer--" belongs to the
        // delimiter.
        QCOMPARE(inReport.MIMEPARTS(2).GetChunk(65534, 0), QString::fromLatin1(attached));

        // An attached message as the whole body.
        const CPop3Message alone = parsed("Content-Type: message/rfc822\r\n\r\n" + attached);
        // With no delimiter after it, the attached message as a whole body keeps its final CR LF.
        QCOMPARE(alone.BodyText, QString::fromLatin1(attached));
    }

    // The structure follows the Content-* fields of the top-level block wherever they stand
    // among the other fields, folded or not, and nothing that is not one of them.
    void structureComesFromTheContentFields_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QStringList>("subtypes");
        QTest::addColumn<QString>("body");
        // The expected body when no structure is read: everything after the blank line.
        const QString whole = QStringLiteral("--zz\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--zz\r\n"
                                             "Content-Type: text/html\r\n\r\n<b>second</b>\r\n--zz--\r\n");
        // The boundary parameter sits on a folded continuation line, and the Content-Type field
        // stands between Received lines.
        QTest::newRow("boundary on a folded line, among Received lines")
            << QByteArray("Received: from a by b;\r\n\tMon, 1 Jan 2026\r\nContent-Type: multipart/mixed;\r\n"
                          " boundary=\"zz\"\r\nReceived: from c\r\nSubject: s\r\n")
            << QStringList{"plain", "html"} << "first";
        QTest::newRow("field names in any letter case")
            << QByteArray("MIME-VERSION: 1.0\r\nCONTENT-TYPE: multipart/mixed; boundary=zz\r\n")
            << QStringList{"plain", "html"} << "first";
        // A line that is no field does not stop the later Content-Type from being found.
        QTest::newRow("a line that is no field")
            << QByteArray("Received: from a\r\nthis line is no header\r\n"
                          "Content-Type: multipart/mixed; boundary=zz\r\n")
            << QStringList{"plain", "html"} << "first";
        // The indented line continues X-Note, so it is not a Content-Type field and the body is
        // the whole text.
        QTest::newRow("Content-Type only inside another field's folded line")
            << QByteArray("X-Note: see\r\n Content-Type: multipart/mixed; boundary=zz\r\n")
            << QStringList{} << whole;
    }

    void structureComesFromTheContentFields()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QStringList, subtypes);
        QFETCH(QString, body);
        const QByteArray message = headers + "\r\n--zz\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--zz\r\n"
                                             "Content-Type: text/html\r\n\r\n<b>second</b>\r\n--zz--\r\n";
        const CPop3Message mapped = parsed(message);
        QStringList found;
        for (qint16 k = 1; k <= mapped.MIMEPARTS.Count(); ++k)
            found << mapped.MIMEPARTS(k).ContentSubType;
        QCOMPARE(found, subtypes);
        QCOMPARE(mapped.BodyText, body);
        // Headers is the header block exactly as given, since these rows already use CR LF.
        QCOMPARE(mapped.Headers, QString::fromLatin1(headers));
    }

    // A multipart with no text part leaves BodyText empty, although the pdf part is mapped.
    void multipartWithoutTextHasEmptyBody()
    {
        const CPop3Message message = parsed("Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n"
                                            "Content-Type: application/pdf\r\n\r\n%PDF\r\n--x--\r\n");
        QCOMPARE(message.MIMEPARTS.Count(), qint16(1));
        QCOMPARE(message.MIMEPARTS(1).ContentSubType, QStringLiteral("pdf"));
        QVERIFY(message.BodyText.isEmpty());
    }

    void chunksAreCappedAndStartAtTheBeginning()
    {
        QByteArray bytes = "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nContent-Type: text/plain\r\n\r\n";
        // Each line is 48 characters plus CR LF, so 50 characters; 4000 lines make 200000.
        for (int line = 0; line < 4000; ++line)
            bytes += QByteArray::number(line).rightJustified(48, '-') + "\r\n";
        bytes += "--x--\r\n";
        const CPop3Message message = parsed(bytes);
        const CMimePart &part = message.MIMEPARTS(1);
        // The part is longer than 65534 characters, so the chunk is cut at exactly that size.
        QCOMPARE(part.GetChunk(65534, 0).size(), 65534);
        // The first line is "0" right-justified to 48 with '-': 47 dashes, then "0".
        QVERIFY(part.GetChunk(65534, 0).startsWith(QString(47, QLatin1Char('-')) + QLatin1String("0\r\n")));
        // With only a length given, the chunk starts at the beginning of Content.
        QCOMPARE(part.GetChunk(10), part.Content.left(10));
        // A length of zero gives an empty chunk.
        QCOMPARE(part.GetChunk(0), QString());
        QCOMPARE(message.BodyText.size(), 4000 * 50 - 2);  // whole; the last CR LF belongs to the boundary
    }

    void badIndexesThrow()
    {
        CPop3Messages messages;
        // Message indexes are 0-based, so 0 fails on an empty collection, and add() returns the
        // new index.
        QVERIFY_THROWS_EXCEPTION(VandrelException, messages(0));
        QCOMPARE(messages.add(parsed(readMailFixture(QStringLiteral("dsn-full.eml")))), 0);
        QCOMPARE(messages.add(parsed(readMailFixture(QStringLiteral("plain-bounce.eml")))), 1);
        QCOMPARE(messages.Count(), 2);
        QVERIFY_THROWS_EXCEPTION(VandrelException, messages(2));
        QVERIFY_THROWS_EXCEPTION(VandrelException, messages(-1));
        const CMimeParts &parts = messages(0).MIMEPARTS;
        // Part indexes are 1-based: dsn-full has three parts, so 0 and 4 throw and 3 is the rfc822
        // part.
        QVERIFY_THROWS_EXCEPTION(VandrelException, parts(0));
        QVERIFY_THROWS_EXCEPTION(VandrelException, parts(4));
        QCOMPARE(parts(3).ContentSubType, QStringLiteral("rfc822"));
        // plain-bounce has no parts at all, so even index 1 throws.
        QVERIFY_THROWS_EXCEPTION(VandrelException, messages(1).MIMEPARTS(1));
        messages.DeleteAll();
        QCOMPARE(messages.Count(), 0);
        // After DeleteAll, indexes start again at 0.
        QCOMPARE(messages.add(CPop3Message()), 0);
    }

    // Every cut of a real bounce, as a dropped connection could leave it: no crash, clean texts.
    void everyTruncationParses()
    {
        const QByteArray bytes = readMailFixture(QStringLiteral("dsn-full.eml"));
        // The cut runs from 0 up to the full size inclusive, covering the empty input and the
        // complete message.
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            CPop3Message message;
            // The return value is not checked: a cut may be refused, but its texts must still
            // pass.
            parsePop3Message(bytes.constData(), cut, message);
            verifyEngineTexts(message);
            // The failure check follows each cut, so the test stops at the first bad cut and names
            // it.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("cut at %1").arg(cut)));
        }
    }

    void hostileShapes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray deep;
        // Each level declares a new boundary and opens one part that never closes, nesting 3000
        // deep.
        for (int level = 0; level < 3000; ++level)
            deep += "Content-Type: multipart/mixed; boundary=b" + QByteArray::number(level) + "\r\n\r\n--b"
                + QByteArray::number(level) + "\r\n";
        deep += "Content-Type: text/plain\r\n\r\ninnermost\r\n";
        QByteArray wide = "Content-Type: multipart/mixed; boundary=w\r\n\r\n";
        // Each part is a delimiter line, an empty header block and "."; 40000 parts exceed a
        // 16-bit signed count.
        for (int part = 0; part < 40000; ++part)
            wide += "--w\r\n\r\n.\r\n";
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank line only") << QByteArray("\r\n");
        // The length is given explicitly, so the embedded NULs are kept rather than ending the
        // literal.
        QTest::newRow("binary") << QByteArray("\0\xff\xfe\r\n\r\n\0\0\x80", 11);
        QTest::newRow("3000 nested multiparts") << deep;
        QTest::newRow("more parts than 16 bits count") << wide;
        // 4 << 20 is 4194304 bytes on a single body line.
        QTest::newRow("one 4 MB line") << QByteArray("Subject: x\r\n\r\n") + QByteArray(4 << 20, 'a');
        QTest::newRow("base64 of nothing") << QByteArray("Content-Transfer-Encoding: base64\r\n\r\n====\r\n");
        QTest::newRow("utf-16 without a byte-order mark")
            << QByteArray("Content-Type: text/plain; charset=utf-16\r\n\r\nx\r\n");
    }

    void hostileShapes()
    {
        QFETCH(QByteArray, bytes);
        CPop3Message message;
        parsePop3Message(bytes.constData(), bytes.size(), message);
        // Count() is a 16-bit value, so this fails if a count past 32767 has wrapped negative.
        QVERIFY(message.MIMEPARTS.Count() >= 0);
        verifyEngineTexts(message);
    }
};

QTEST_GUILESS_MAIN(TestPop3Mime)
#include "tst_pop3_mime.moc"
