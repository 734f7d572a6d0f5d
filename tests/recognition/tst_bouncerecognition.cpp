/*
 * Qt Test cases for the reply test, the three classifiers, whole fixture messages taken in scan
 * order, and MessageReading::readByRules in its checked and unchecked modes. classify picks a
 * classifier by enum value, so one data table can cover all three. loadFixture reads a fixture
 * directory into headers, body and subtype-labelled parts with CRLF line ends. classifyInScanOrder
 * asks the reply test first, then the body classifier, then the first delivery part, then the
 * first rfc part, and names the step that handled the message. Storing tests use a fresh
 * AccountDatabase, and every test checks that the ScriptedMessageSeam showed no box unless one is
 * expected.
 */
#include "tests/recognition/AccountDatabase.h"
#include "engine/BounceRecognition.h"
#include "engine/MessageReading.h"
#include "engine/pop3/Pop3Component.h"
#include "tests/support/ScriptedMessageSeam.h"

#include <QtTest>

namespace {

// Account under which every classifier in these tests stores; rows are compared against it.
const QString kAccount = QStringLiteral("Newsletter");
const QString kOwn = QStringLiteral("bounces@lists.example.org");

// Selects one of the three classifiers; Q_DECLARE_METATYPE below lets it serve as a QTest column.
enum class Classifier { Body, Delivery, Rfc };

// own defaults to kOwn. The return after the switch is reached only for a value outside the enum.
RecognitionResult classify(Classifier which, const StoreContext &ctx, const QString &text,
                           const QString &own = kOwn)
{
    switch (which) {
    case Classifier::Body:
        return CheckForMailAddressInBodyAndStoreIfAny(ctx, kAccount, text, own);
    case Classifier::Delivery:
        return CheckMailInMIMEDeliveryAndStoreIfAny(ctx, kAccount, text, own);
    case Classifier::Rfc:
        return CheckMailInMIMERFCAndStoreIfAny(ctx, kAccount, text, own);
    }
    return RecognitionResult::NoAddress;
}

// A fixture message as the POP3 component hands it over: header block, body text and parts.
struct FixtureMessage
{
    QString headers;
    QString body;
    QList<std::pair<QString, QString>> parts;   // subtype, text
};

// A missing fixture ends the whole run through qFatal. Every LF becomes CRLF, so fixtures written
// with LF reach the routines with mail line ends.
QString fixtureText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(path));
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return text;
}

// headers.txt and body.txt are read as they are. Part files match "[0-9]*-*.txt" and are sorted by
// name, and the subtype is the text after the first hyphen without ".txt": "2-delivery-status.txt"
// gives "delivery-status".
FixtureMessage loadFixture(const QString &name)
{
    const QDir dir(QStringLiteral(VANDREL_TEST_SOURCE_DIR "/fixtures/recognition/") + name);
    FixtureMessage message;
    message.headers = fixtureText(dir.filePath(QStringLiteral("headers.txt")));
    message.body = fixtureText(dir.filePath(QStringLiteral("body.txt")));
    const QStringList partFiles = dir.entryList({QStringLiteral("[0-9]*-*.txt")}, QDir::Files, QDir::Name);
    for (const QString &file : partFiles) {
        const QString subtype = file.section(QLatin1Char('-'), 1).chopped(4);
        message.parts.append({subtype, fixtureText(dir.filePath(file))});
    }
    return message;
}

// The scan's order of questions for one message; names the step that handled it.
QString classifyInScanOrder(const StoreContext &ctx, const FixtureMessage &message)
{
    // Only the header block goes to the reply test; a reply stores nothing and stops the scan.
    if (IsReplyMail(message.headers))
        return QStringLiteral("reply");
    if (addressFound(CheckForMailAddressInBodyAndStoreIfAny(ctx, kAccount, message.body, kOwn)))
        return QStringLiteral("body");
    // Returns a pointer into message.parts, valid while message lives. It matches by
    // case-insensitive containment, so "delivery-status" matches "delivery" and "rfc822" matches
    // "rfc". Only the first matching part is tried, even when it yields no address.
    const auto firstPart = [&](const QString &word) -> const QString * {
        for (const auto &part : message.parts)
            if (part.first.contains(word, Qt::CaseInsensitive))
                return &part.second;
        return nullptr;
    };
    if (const QString *delivery = firstPart(QStringLiteral("delivery")))
        if (addressFound(CheckMailInMIMEDeliveryAndStoreIfAny(ctx, kAccount, *delivery, kOwn)))
            return QStringLiteral("delivery");
    if (const QString *rfc = firstPart(QStringLiteral("rfc")))
        if (addressFound(CheckMailInMIMERFCAndStoreIfAny(ctx, kAccount, *rfc, kOwn)))
            return QStringLiteral("rfc");
    return QStringLiteral("none");
}

} // namespace

// Needed so that QTest::addColumn<Classifier> and QFETCH accept the enum.
Q_DECLARE_METATYPE(Classifier)

class TestBounceRecognition : public QObject
{
    Q_OBJECT

private slots:
    // From the rows, a reply needs "Re:" in any case right after the first "Subject:" of the
    // block, or after one blank or one tab. Two blanks or another prefix in front are not a reply.
    void replyTest_data()
    {
        QTest::addColumn<QString>("headers");
        QTest::addColumn<bool>("reply");
        QTest::newRow("directly after Subject:") << "From: a@b.cd\r\nSubject:Re: News\r\n" << true;
        QTest::newRow("after one blank") << "Subject: Re: News\r\n" << true;
        QTest::newRow("any letter case") << "SUBJECT: rE: News\r\n" << true;
        QTest::newRow("after a tab") << "Subject:\tRe: News\r\n" << true;
        QTest::newRow("two blanks") << "Subject:  Re: News\r\n" << false;
        QTest::newRow("another prefix") << "Subject: Fwd: Re: News\r\n" << false;
        QTest::newRow("Re: later in the subject") << "Subject: News Re: x\r\n" << false;
        QTest::newRow("no Subject:") << "From: a@b.cd\r\nTo: c@d.ef\r\n" << false;
        QTest::newRow("Subject: cut short") << "Subject: R" << false;
        // The first "Subject:" of the block counts, even inside another header's name.
        QTest::newRow("first Subject: is in another header")
            << "X-Original-Subject: News\r\nSubject: Re: News\r\n" << false;
    }
    void replyTest()
    {
        QFETCH(QString, headers);
        QFETCH(bool, reply);
        ScriptedMessageSeam seam;
        QCOMPARE(IsReplyMail(headers), reply);
        QVERIFY(seam.shown.isEmpty());
    }

    // An empty stored column means the classifier must return NoAddress and leave the table empty.
    void classifiers_data()
    {
        QTest::addColumn<Classifier>("classifier");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");   // empty: nothing stored

        const auto body = Classifier::Body;
        QTest::newRow("body: quoted To: line of the failed mailing")
            << body
            << "Your message could not be delivered.\r\n\r\n--- original headers ---\r\n"
               "From: news@lists.example.org\r\nTo: member@example.com\r\nSubject: News\r\n"
            << "member@example.com";
        // Both header lines name only the own address; the address that is stored comes from the
        // RCPT To: line.
        QTest::newRow("body: only Delivered-To, X-Envelope-To and RCPT To:")
            << body
            << "Delivered-To: bounces@lists.example.org\r\nX-Envelope-To: bounces@lists.example.org\r\n"
               "\r\nSMTP transcript:\r\nRCPT To:<member@example.com>\r\n550 5.1.1 unknown\r\n"
            << "member@example.com";
        QTest::newRow("body: second To: after one without an address")
            << body << "To: undisclosed recipients\r\nSubject: News\r\n\r\nTo: member@example.com\r\n"
            << "member@example.com";
        QTest::newRow("body: angle line without any To:")
            << body << "The mail system\r\n\r\n<member@example.com>: host mx said: 550 unknown\r\n"
            << "member@example.com";
        // The RCPT To: address with a plus is refused, and the later line search finds the plain
        // address.
        QTest::newRow("body: refused RCPT To: address, then the line search")
            << body << "RCPT To:<member+x@example.com>\r\nmember@example.com 550 unknown\r\n"
            << "member@example.com";
        QTest::newRow("body: plus refused in every step")
            << body << "To: member+news@example.com\r\n<member+news@example.com>: 550\r\n" << "";
        QTest::newRow("body: double hyphen refused") << body << "<member--x@example.com>: 550\r\n" << "";
        QTest::newRow("body: own address") << body << "<bounces@lists.example.org>: 550\r\n" << "";
        // The own address written in other case is not recognised as the own one. It is stored,
        // with its domain lowered.
        QTest::newRow("body: own address in other case")
            << body << "<Bounces@Lists.Example.org>: 550\r\n" << "Bounces@lists.example.org";
        QTest::newRow("body: nothing") << body << "Thank you for your message.\r\n" << "";

        const auto delivery = Classifier::Delivery;
        QTest::newRow("delivery: Final-Recipient")
            << delivery
            << "Reporting-MTA: dns; mx.example.com\r\n\r\nFinal-Recipient: rfc822; member@example.com\r\n"
               "Action: failed\r\nStatus: 5.1.1\r\n"
            << "member@example.com";
        // Final-Recipient is tried first even though Original-Recipient appears earlier in the
        // text.
        QTest::newRow("delivery: Final-Recipient tried before an earlier Original-Recipient")
            << delivery
            << "Original-Recipient: rfc822;other@example.com\r\nFinal-Recipient: rfc822;member@example.com\r\n"
            << "member@example.com";
        // A hyphen in Final-Recipient ends the classifier without trying Original-Recipient. An
        // invalid Final-Recipient such as "member@localhost" instead falls back to
        // Original-Recipient, as the row after next shows.
        QTest::newRow("delivery: hyphen in Final-Recipient stops the classifier")
            << delivery
            << "Final-Recipient: rfc822; mem-ber@example.com\r\nAction: failed\r\nStatus: 5.1.1\r\n"
               "Original-Recipient: rfc822; member@example.com\r\n"
            << "";
        QTest::newRow("delivery: hyphen in the domain stops it too")
            << delivery << "Final-Recipient: rfc822; member@mail-host.example.com\r\n" << "";
        QTest::newRow("delivery: invalid Final-Recipient, then Original-Recipient")
            << delivery
            << "Final-Recipient: rfc822; member@localhost\r\nAction: failed\r\nStatus: 5.1.1\r\n"
               "Original-Recipient: rfc822; other@example.com\r\n"
            << "other@example.com";
        // Without any header keyword, the word "recipient" in the sentence is enough. The "no
        // keyword" row stores nothing, even though an address is present.
        QTest::newRow("delivery: plain recipient") << delivery
                                                   << "The recipient member@example.com is unknown.\r\n"
                                                   << "member@example.com";
        QTest::newRow("delivery: plus is accepted") << delivery
                                                    << "Final-Recipient: rfc822; member+news@example.com\r\n"
                                                    << "member+news@example.com";
        QTest::newRow("delivery: no keyword") << delivery << "Status: 5.1.1\r\nmember@example.com\r\n" << "";

        const auto rfc = Classifier::Rfc;
        QTest::newRow("rfc: To: header")
            << rfc << "From: news@lists.example.org\r\nTo: member@example.com\r\nSubject: News\r\n"
            << "member@example.com";
        QTest::newRow("rfc: plus stored by the To: step")
            << rfc << "From: news@lists.example.org\r\nTo: member+news@example.com\r\n"
            << "member+news@example.com";
        // The RCPT To: step accepts the plus, while the last step refuses it, as "plus refused by
        // the last step" shows.
        QTest::newRow("rfc: plus stored by the RCPT To: step")
            << rfc << "To: undisclosed recipients\r\n\r\nRCPT To:<member+news@example.com>\r\n"
            << "member+news@example.com";
        QTest::newRow("rfc: second To: found by the last step")
            << rfc << "To: undisclosed recipients\r\nSubject: x\r\nDate: y\r\n\r\nTo: member@example.com\r\n"
            << "member@example.com";
        QTest::newRow("rfc: plus refused by the last step")
            << rfc
            << "To: undisclosed recipients\r\nSubject: x\r\nDate: y\r\n\r\nTo: member+news@example.com\r\n"
            << "";
        QTest::newRow("rfc: own address") << rfc << "From: x\r\nTo: bounces@lists.example.org\r\n" << "";
        QTest::newRow("rfc: no To:") << rfc << "From: news@lists.example.org\r\nSubject: News\r\n" << "";
    }
    // For a stored address, each row expects Stored, one table row under kAccount with Rate 1, and
    // one status line.
    void classifiers()
    {
        QFETCH(Classifier, classifier);
        QFETCH(QString, text);
        QFETCH(QString, stored);
        AccountDatabase account;
        ScriptedMessageSeam seam;
        const RecognitionResult result = classify(classifier, account.context(), text);
        const auto rows = account.rows();
        if (stored.isEmpty()) {
            QCOMPARE(result, RecognitionResult::NoAddress);
            QCOMPARE(rows.size(), 0);
            QVERIFY(account.statusLines.isEmpty());
        } else {
            QCOMPARE(result, RecognitionResult::Stored);
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows[0].email, stored);
            QCOMPARE(rows[0].accountName, kAccount);
            QCOMPARE(rows[0].rate, 1);
            QCOMPARE(account.statusLines.size(), 1);
        }
        QVERIFY(seam.shown.isEmpty());
    }

    // A found address whose store fails is told apart from no address, so the scan can keep
    // the message on the server.
    void storeFailureIsReported_data()
    {
        QTest::addColumn<Classifier>("classifier");
        QTest::addColumn<QString>("text");
        QTest::newRow("body") << Classifier::Body << "<member@example.com>: 550\r\n";
        QTest::newRow("delivery") << Classifier::Delivery << "Final-Recipient: rfc822; member@example.com\r\n";
        QTest::newRow("rfc") << Classifier::Rfc << "From: x\r\nTo: member@example.com\r\n";
    }
    void storeFailureIsReported()
    {
        QFETCH(Classifier, classifier);
        QFETCH(QString, text);
        ScriptedMessageSeam seam;
        const StoreContext closed{QSqlDatabase(), {}};
        QCOMPARE(classify(classifier, closed, text), RecognitionResult::StoreFailed);
        QCOMPARE(seam.shown.size(), 1);
        QVERIFY(seam.shown[0].text.endsWith(QStringLiteral("\rError in  StoreAddressInDatabasemember@example.com")));
    }

    // handledBy is the step name that classifyInScanOrder returns; the reply fixture stores
    // nothing.
    void wholeMessages_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("handledBy");
        QTest::addColumn<QString>("stored");
        QTest::newRow("Postfix report") << "postfix" << "body" << "anna.berg@example.com";
        QTest::newRow("Exim report") << "exim" << "body" << "karl.lund@example.net";
        QTest::newRow("qmail report") << "qmail" << "body" << "maria.sund@example.com";
        QTest::newRow("address only in the delivery-status part") << "dsn-only" << "delivery" << "olle.ek@example.net";
        QTest::newRow("address only in the attached message") << "attached-only" << "rfc" << "per.holm@example.com";
        // The delivery classifier refuses a hyphen, so the rfc part handles this message and
        // stores the hyphenated address.
        QTest::newRow("hyphenated recipient skips the delivery part")
            << "hyphen-falls-through" << "rfc" << "lisa.nord@mail-host.example.com";
        QTest::newRow("reply") << "reply" << "reply" << "";
    }
    void wholeMessages()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, handledBy);
        QFETCH(QString, stored);
        AccountDatabase account;
        ScriptedMessageSeam seam;
        QCOMPARE(classifyInScanOrder(account.context(), loadFixture(fixture)), handledBy);
        const auto rows = account.rows();
        QCOMPARE(rows.size(), stored.isEmpty() ? 0 : 1);
        if (!stored.isEmpty()) {
            QCOMPARE(rows[0].email, stored);
            QCOMPARE(account.statusLines.size(), 1);
            QCOMPARE(account.statusLines[0].message, QStringLiteral("Saving Email: ") + stored);
        }
        QVERIFY(seam.shown.isEmpty());
    }

    // Beside the precise stage, what the older rules find is stored only when nothing in the
    // message speaks against it; each refused kind of address is one row. Mode=rules stores
    // them all, as it always did.
    void checkedRules_data()
    {
        // stored applies to the checked mode and byRules to the unchecked one. refusal is the
        // reason text expected after "address: ".
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("stored");    // beside the precise stage
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("byRules");   // in Mode=rules

        // The report header names the own address in To: and is shared by most rows.
        const QString report = "From: MAILER-DAEMON@mx.example.net\r\nTo: bounces@lists.example.org\r\n"
                               "Subject: failure notice\r\n";
        QTest::newRow("a failed recipient") << report << "<member@example.com>: 550 unknown\r\n"
                                            << "member@example.com" << "" << "member@example.com";
        QTest::newRow("the own address in another case")
            << report << "<Bounces@Lists.Example.org>: 550\r\n" << "" << "the account's own address"
            << "Bounces@lists.example.org";
        QTest::newRow("an address the message was delivered to")
            << "From: x@mx.example.net\r\nTo: alias@example.net\r\nSubject: failure\r\n"
            << "<alias@example.net>: 550\r\n" << "" << "the account's own address" << "alias@example.net";
        QTest::newRow("the returned message's sender")
            << report << "Your message could not be delivered.\r\n\r\n> From: Shop <shop@example.org>\r\n"
                         "> To: shop@example.org\r\n> Subject: Offers\r\n"
            << "" << "a sender or list address of the message" << "shop@example.org";
        QTest::newRow("a list address of the returned message")
            << report << "Returned message:\r\nList-Post: <mailto:news@lists.example.com>\r\n"
                         "To: news@lists.example.com\r\nSubject: News\r\n"
            << "" << "a sender or list address of the message" << "news@lists.example.com";
        QTest::newRow("a message id")
            << report << "Message-ID: <20261201.1@mx.example.net>\r\nReferences: <a1@mx.example.net>\r\n"
                         " <b2.ZZ9@mx.example.net>\r\n"
            << "" << "a message id" << "b2.ZZ9@mx.example.net";
        QTest::newRow("the reporting system's postmaster")
            << report << "<postmaster@mx.example.net>: 550 relaying denied\r\n" << ""
            << "the reporting system's postmaster" << "postmaster@mx.example.net";
        QTest::newRow("no valid mailbox")
            << report << "<member@exa_mple.com>: 550\r\n" << "" << "no valid mailbox" << "member@exa_mple.com";
    }
    void checkedRules()
    {
        QFETCH(QString, header);
        QFETCH(QString, body);
        QFETCH(QString, stored);
        QFETCH(QString, refusal);
        QFETCH(QString, byRules);
        const QByteArray raw = (header + "\r\n" + body).toUtf8();
        CPop3Message message;
        QVERIFY(parsePop3Message(raw.constData(), raw.size(), message));
        ScriptedMessageSeam seam;
        for (const bool checked : {true, false}) {
            QStringList collected;
            StoreContext ctx;
            ctx.collect = [&](const QString &email, const BounceDetails &) { collected << email; };
            const MessageReading::RulesReading reading =
                MessageReading::readByRules(ctx, kAccount, message, kOwn, checked);
            const QString expected = checked ? stored : byRules;
            QCOMPARE(collected, expected.isEmpty() ? QStringList() : QStringList{expected});
            QCOMPARE(reading.found, expected.isEmpty() ? RecognitionResult::NoAddress : RecognitionResult::Stored);
            QCOMPARE(reading.refused, checked && !refusal.isEmpty() ? byRules + ": " + refusal : QString());
        }
        QVERIFY(seam.shown.isEmpty());
    }

    // The same bounce arriving again is counted, not stored twice.
    void sameBounceTwice()
    {
        AccountDatabase account;
        ScriptedMessageSeam seam;
        const FixtureMessage message = loadFixture(QStringLiteral("dsn-only"));
        QCOMPARE(classifyInScanOrder(account.context(), message), QStringLiteral("delivery"));
        QCOMPARE(classifyInScanOrder(account.context(), message), QStringLiteral("delivery"));
        const auto rows = account.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].rate, 2);
        QCOMPARE(rows[0].domain, QStringLiteral(".ek@example.net"));
    }
};

// Runs the test object with a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(TestBounceRecognition)
#include "tst_bouncerecognition.moc"
