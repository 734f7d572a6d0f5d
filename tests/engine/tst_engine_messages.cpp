// Awkward message shapes through a whole scan against a real server: each still gives its
// failed recipient, and none counts as a failed download.
#include "tests/support/DovecotServer.h"
#include "tests/engine/EngineFixture.h"

#include <QtTest>

namespace {

// One awkward message: name labels a failed addMessage, message holds the raw bytes put in the
// mailbox, and address is the one failed recipient the scan must store for it.
struct Shape
{
    const char *name;
    QByteArray message;
    QString address;
};

QList<Shape> awkwardShapes()
{
    const QByteArray report = "Content-Type: multipart/report; report-type=delivery-status; boundary=b1\r\n\r\n"
                              "--b1\r\nContent-Type: text/plain\r\n\r\nYour message could not be delivered.\r\n"
                              "--b1\r\nContent-Type: message/delivery-status\r\n\r\n"
                              "Final-Recipient: rfc822; envelope@example.org\r\nAction: failed\r\n--b1--\r\n";
    // Six shapes, each bending one expectation of a well-formed header or body. The last one
    // declares one boundary and uses another.
    return {
        {"no header block", "Sorry, your mail could not be delivered:\r\n<no-headers@example.org>: unknown\r\n",
         QStringLiteral("no-headers@example.org")},
        {"first line >From",
         ">From MAILER-DAEMON Mon Dec  7 09:12:00 2026\r\nSubject: Undelivered Mail\r\n" + report,
         QStringLiteral("envelope@example.org")},
        {"folded first line",
         " (continued)\r\nSubject: failure notice\r\n\r\n<folded@example.org>:\r\nmailbox unknown\r\n",
         QStringLiteral("folded@example.org")},
        {"first header without colon",
         "Delivery report\r\nSubject: failure notice\r\n\r\n<no-colon@example.org>:\r\nmailbox unknown\r\n",
         QStringLiteral("no-colon@example.org")},
        // The recipient follows the NUL and an umlaut, so the charset conversion runs.
        {"NUL in quoted-printable latin-1",
         "Subject: Unzustellbar\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\nM=FCller=00\r\n<after-nul@example.de>:\r\nunbekannt\r\n",
         QStringLiteral("after-nul@example.de")},
        {"boundary that never appears",
         "Subject: Returned mail\r\nContent-Type: multipart/report; boundary=\"declared\"\r\n\r\n--actual\r\n"
         "Content-Type: text/plain\r\n\r\n<mismatch@example.net>: user unknown\r\n--actual--\r\n",
         QStringLiteral("mismatch@example.net")},
    };
}

} // namespace

class TestEngineMessages : public QObject
{
    Q_OBJECT

private slots:
    void awkwardShapesAreClassified()
    {
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QStringList expected;
        // Every shape goes into the same mailbox, so one scan meets all of them in the order they
        // were added.
        for (const Shape &shape : awkwardShapes()) {
            QVERIFY2(server.addMessage(shape.message), shape.name);
            expected << shape.address;
        }
        // stored is compared without sorting, so the test passes only when the address rows come
        // back in this alphabetical order.
        expected.sort();
        HttpResponder web;
        EngineAccount account(server.host(), server.port(), server.user(), server.password());
        // The reachability probe gets its answer from the local responder rather than from outside
        // the machine.
        account.folder.setInstallSetting(QStringLiteral("Network/ReachabilityUrl"), web.url());
        CInterface engine;
        EngineEvents events(engine);

        QCOMPARE(runAccount(engine, account), EngineOutcome::Ok);
        QStringList stored;
        const Snapshot rows = account.addresses();
        for (int r = 0; r < rows.rowCount(); ++r)
            stored << rows.value(r, 0).toString();
        QCOMPARE(stored, expected);
        // An empty mailbox means the engine deleted every message, so none was left behind as a
        // failed download.
        QCOMPARE(server.messageCount(), 0);
        const QStringList log = account.logMessages();
        // The log may show neither a check error nor a message for which no address was found.
        QCOMPARE(log.filter(QStringLiteral("Error Occured in checking the message.")), QStringList());
        QCOMPARE(log.filter(QStringLiteral("No Email Address for")), QStringList());
        // There must be exactly as many status lines containing ", attempt " as there are shapes,
        // six here.
        QCOMPARE(events.messages().filter(QStringLiteral(", attempt ")).size(), expected.size());
        QVERIFY(account.seam.shown.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEngineMessages)
#include "tst_engine_messages.moc"
