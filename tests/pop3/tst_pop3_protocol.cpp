// The POP3 session: against a real Dovecot for the protocol as servers speak it, against a
// scripted fake for the faults Dovecot does not show.

#include "tests/support/DovecotServer.h"
#include "tests/support/FakePop3Server.h"
#include "tests/support/MailFixtures.h"
#include "engine/pop3/Pop3Connection.h"
#include "engine/pop3/Pop3Component.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/TestProgramFolder.h"
#include "data/VandrelError.h"

#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using Script = std::function<void(FakePop3Server &)>;
// Registers Script with Qt's meta-type system so that QTest::addColumn<Script> and QFETCH can
// carry a lambda per data row; each lambda configures the fake server before it starts.
Q_DECLARE_METATYPE(Script)

namespace {

using After = FakePop3Server::After;

// Collects the text of every Qt log message while recordLog is installed as the handler; the test
// that uses it clears it first and then checks each line.
QStringList g_logged;

// Message handler that ignores the type and context and keeps only the text, so that a test can
// search everything the component logged.
void recordLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_logged << text;
}

// Builds a component for the real server with its host, account and password; the port is passed
// separately so that the TLS test can choose the implicit-TLS port instead of the plain one.
std::unique_ptr<CPop3Component> clientFor(const DovecotServer &server, quint16 port)
{
    auto client = std::make_unique<CPop3Component>();
    client->MailServer = server.host();
    client->MailPort = qint16(port);
    client->Account = server.user();
    client->Password = server.password();
    // Timeout counts seconds, as timeoutIsInSeconds shows, so a real-server test waits up to ten
    // seconds for each reply.
    client->Timeout = 10;
    return client;
}

// Builds a component for the scripted fake with a fixed account and password; the scripted
// dialogues expect "USER bounces" and "PASS fake-password-9".
std::unique_ptr<CPop3Component> clientFor(const FakePop3Server &server)
{
    auto client = std::make_unique<CPop3Component>();
    client->MailServer = server.host();
    client->MailPort = qint16(server.port());
    client->Account = QStringLiteral("bounces");
    client->Password = QStringLiteral("fake-password-9");
    // A test that wants Timeout in seconds to count sets this back to 0, as timeoutIsInSeconds
    // does.
    client->TimeoutMilliseconds = 300;  // the silent-server cases wait this long
    return client;
}

// Time that passes by `stepMs` whenever it is read, so that a wait that goes on for many reads
// reaches its deadline without the test waiting for it. `now` is the time it shows.
std::function<qint64()> steppingClock(qint64 stepMs, std::shared_ptr<qint64> now = std::make_shared<qint64>(0))
{
    // Each read first adds the step and then returns the sum. With a step of 10 the reads return
    // 10, 20, 30 and so on. Because the shared counter is captured, a test that holds `now` sees
    // the same time as the component and can measure elapsed clock time rather than wall time.
    return [now, stepMs] { return *now += stepMs; };
}

// The greeting time stamp, secret and digest of the example in RFC 1939.
const QByteArray ApopGreeting = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n";
// Used as the password in secureLoginWithoutTls, together with the account "mrose", so that the
// APOP command sent after ApopGreeting can be compared byte for byte with ApopDigest.
const QString ApopSecret = QStringLiteral("tanstaaf");
const QByteArray ApopDigest = "c4c9334bac560ecc979e58001b3e22fb";

// A fixture as a POP3 server hands it out: a last line without a line end gets one.
CPop3Message parsedFixture(const QString &name)
{
    // Fixtures may end without a line end, but a POP3 reply always has one before its terminating
    // dot. Adding CR LF makes the expected message match what the client parses from the wire.
    QByteArray bytes = readMailFixture(name);
    if (!bytes.endsWith('\n'))
        bytes += "\r\n";
    CPop3Message message;
    // The expected message comes from the same parser the client uses, so each comparison checks
    // transport and dot-unstuffing rather than parsing.
    parsePop3Message(bytes.constData(), bytes.size(), message);
    return message;
}

// A message of exactly `size` bytes as a server sends it (CR LF, nothing to dot-stuff), whose
// header names it.
QByteArray numberedMessage(int n, qsizetype size)
{
    // The header is 15 bytes for one-digit n ("Subject: m1" plus two CR LF pairs). Filler lines of
    // 100 bytes follow for as long as a final CR LF still fits.
    QByteArray message = "Subject: m" + QByteArray::number(n) + "\r\n\r\n";
    const QByteArray line = QByteArray(98, 'x') + "\r\n";
    while (message.size() + line.size() + 2 <= size)
        message += line;
    message += QByteArray(size - message.size() - 2, 'y') + "\r\n";
    return message;
}

// The dialogue after the replies to the write that carried `command` (the commands of one
// write are answered one after the other).
QStringList afterWriteOf(const FakePop3Server &server, const QString &command)
{
    // The dialogue is a list of lines starting "C: " for a client write and "S: " for a server
    // reply. The commands batched into one write are joined by " | ".
    const QStringList dialogue = server.dialogue();
    for (int i = 0; i < dialogue.size(); ++i) {
        // Only the first client write that contains `command` counts; later writes with the same
        // text are never looked at.
        if (!dialogue[i].startsWith(QLatin1String("C: ")) || !dialogue[i].contains(command))
            continue;
        // One reply is expected per command in the write. For example, "C: USER bounces | PASS
        // fake-password-9" has one separator, so two "S: " lines are skipped.
        int replies = int(dialogue[i].count(QLatin1String(" | "))) + 1;
        int j = i + 1;
        // Lines that are not "S: " lines are skipped too while replies are still owed. A client
        // write interleaved before the last owed reply is therefore dropped along with the
        // replies.
        for (; j < dialogue.size() && replies > 0; ++j)
            if (dialogue[j].startsWith(QLatin1String("S: ")))
                --replies;
        return dialogue.mid(j);
    }
    // When no write carries the command, the whole dialogue is returned, so a later comparison
    // fails visibly instead of comparing an empty list.
    return dialogue;
}

// The dialogue after the log-in (greeting, CAPA, USER, PASS and their replies).
QStringList afterLogIn(const FakePop3Server &server)
{
    // "PASS " with its trailing space matches both a PASS written alone and one batched after USER
    // in a pipelined write.
    return afterWriteOf(server, QStringLiteral("PASS "));
}

// A clock that stands still: no wait ever looks long, so the window keeps its first size.
std::function<qint64()> stillClock()
{
    return [] { return qint64(0); };
}

// QCOMPARE inside a helper returns from the helper only. After a mismatch the calling test goes on
// running, but QtTest has already marked it failed.
void verifySameMessage(const CPop3Message &actual, const CPop3Message &expected)
{
    QCOMPARE(actual.Headers, expected.Headers);
    QCOMPARE(actual.BodyText, expected.BodyText);
    QCOMPARE(actual.MIMEPARTS.Count(), expected.MIMEPARTS.Count());
    // The loop bounds show that MIME parts are indexed from 1 to Count(). Each part is compared by
    // its sub-type and by what GetChunk(65534, 0) returns.
    for (int k = 1; k <= expected.MIMEPARTS.Count(); ++k) {
        QCOMPARE(actual.MIMEPARTS(k).ContentSubType, expected.MIMEPARTS(k).ContentSubType);
        QCOMPARE(actual.MIMEPARTS(k).GetChunk(65534, 0), expected.MIMEPARTS(k).GetChunk(65534, 0));
    }
}

} // namespace

// Each private slot is one QtTest case; a slot ending in _data supplies the rows for the slot of
// the same name, read with QFETCH. Across these cases Connect, DeleteSingleMessage and Disconnect
// return a qint16 status. DownloadSingleMessage returns the index in Messages of the message it
// appended, or the status negated. GetDownloadableCount throws VandrelException when it cannot
// give a count.
class TestPop3Protocol : public QObject
{
    Q_OBJECT

private slots:
    // ---- Dovecot -----------------------------------------------------------------------

    void deletionsTakeEffectOnlyAfterConfirmedLogout()
    {
        // Every test creates a TestProgramFolder of its own; install settings such as
        // Pop3/MessageSizeLimit or Pop3/CaFile are written to it with setInstallSetting.
        TestProgramFolder folder;
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // Messages are numbered in the order they are added. The later checks rely on message 1
        // being dsn-full.eml and message 3 being lf-only.eml.
        for (const char *name : {"dsn-full.eml", "plain-bounce.eml", "lf-only.eml"})
            QVERIFY(server.addMessage(readMailFixture(QLatin1String(name))));

        auto client = clientFor(server, server.port());
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QVERIFY(client->isConnected());
        QVERIFY(!client->isEncrypted());
        // Whether the real server advertises PIPELINING depends on the environment, so the
        // expectation is read from the same source the server was started with.
        QCOMPARE(client->isPipelining(),
                 DovecotServer::pipeliningFromEnvironment() == DovecotServer::Pipelining::Offered);
        QCOMPARE(client->GetDownloadableCount(), 3);

        // Dot-stuffed lines (".." and a lone ".") come back as stored.
        const qint32 first = client->DownloadSingleMessage(1);
        // The first download in an empty Messages list lands at index 0, and the next one at index
        // 1: the returned value is a position in Messages, not the server's message number.
        QCOMPARE(first, 0);
        verifySameMessage(client->Messages(first), parsedFixture(QStringLiteral("dsn-full.eml")));
        QCOMPARE(client->DownloadSingleMessage(3), 1);
        // Message 3 is the LF-only fixture, yet the body is expected to contain CR LF between
        // these two lines; the real server hands it out with CR LF line ends.
        QVERIFY(client->Messages(1).BodyText.contains(QLatin1String("fatal errors -----\r\n<someone@example.net>")));

        QCOMPARE(client->DeleteSingleMessage(1), qint16(Pop3Ok));
        QCOMPARE(client->DeleteSingleMessage(3), qint16(Pop3Ok));
        // A message marked for deletion in this session can no longer be retrieved. The server's
        // refusal gives -Pop3ServerError and the session stays open.
        QCOMPARE(client->DownloadSingleMessage(1), -qint32(Pop3ServerError));  // marked: gone for this session
        QCOMPARE(client->DownloadSingleMessage(4), -qint32(Pop3ServerError));  // no such message
        QVERIFY(client->isConnected());
        QCOMPARE(server.messageCount(), 3);  // only marked so far

        // DeleteAll empties only the local list; it sends nothing, and the server still holds all
        // three messages until QUIT.
        client->Messages.DeleteAll();
        QCOMPARE(client->Messages.Count(), 0);
        QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
        QVERIFY(!client->isConnected());
        // QUIT expunges the two marked messages, so 3 - 2 = 1 remains on the server.
        QCOMPARE(server.messageCount(), 1);
        // A second Disconnect on a closed session reports Pop3NotConnected rather than Pop3Ok.
        QCOMPARE(client->Disconnect(), qint16(Pop3NotConnected));
    }

    // Every fixture through a real server in a row, as the engine walks a mailbox: each index
    // must hold its own message, dot-stuffing undone.
    void everyFixtureRoundTrips()
    {
        TestProgramFolder folder;
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QStringList names = mailFixtureNames();
        // At least nine fixtures are required, so that the keep-every-third rule below leaves at
        // least three messages on the server.
        QVERIFY(names.size() >= 9);
        for (const QString &name : names)
            QVERIFY(server.addMessage(readMailFixture(name)));

        auto client = clientFor(server, server.port());
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(client->GetDownloadableCount(), qint32(names.size()));
        for (qint32 n = 1; n <= names.size(); ++n) {
            const qint32 index = client->DownloadSingleMessage(n);
            // Index 0 every time, because DeleteAll at the end of each pass empties Messages
            // before the next download.
            QCOMPARE(index, 0);
            verifySameMessage(client->Messages(index), parsedFixture(names.at(n - 1)));
            // Messages 3, 6, 9 and so on are kept. With nine fixtures six are deleted and 9 / 3 =
            // 3 remain, which is the count checked after the log-out.
            if (n % 3 != 0)  // some stay, as replies to the mailing would
                QCOMPARE(client->DeleteSingleMessage(n), qint16(Pop3Ok));
            client->Messages.DeleteAll();
        }
        QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
        QCOMPARE(server.messageCount(), int(names.size() / 3));
    }

    // The session as the server sees it: what arrived in one read, what was answered. With
    // PIPELINING a window of RETRs goes out at once and each DELE carries the RETRs that refill
    // it; the window is bounded in bytes, and a message over the read-ahead bound is asked for
    // only when wanted. Without PIPELINING one command is outstanding at a time.
    void dialogueWithAndWithoutPipelining_data()
    {
        QTest::addColumn<bool>("pipelining");
        QTest::addColumn<QList<qsizetype>>("sizes");
        QTest::addColumn<QStringList>("dialogue");
        // Formats the status line serveMailbox sends for a RETR of `size` bytes; a 100-byte
        // message gives "S: +OK 100 octets".
        const auto retr = [](qsizetype size) { return QStringLiteral("S: +OK %1 octets").arg(size); };
        const QString marked = QStringLiteral("S: +OK marked");
        // Six messages of 100 bytes each; they are small enough that the byte bound of the window
        // never limits this row.
        const QList<qsizetype> small(6, 100);
        // With PIPELINING the count commands share one write, and the first window holds four
        // RETRs. Each DELE n is written together with RETR n+4 until message 6 has been asked for;
        // DELE 3 to DELE 6 then go out alone, one write each.
        QTest::newRow("PIPELINING")
            << true << small
            << QStringList{"C: STAT | LIST | UIDL", "S: +OK 6 600", "S: +OK scan listing follows", "S: +OK",
                           "C: RETR 1 | RETR 2 | RETR 3 | RETR 4", retr(100), retr(100), retr(100), retr(100),
                           "C: DELE 1 | RETR 5", marked, retr(100),
                           "C: DELE 2 | RETR 6", marked, retr(100),
                           "C: DELE 3", marked, "C: DELE 4", marked, "C: DELE 5", marked, "C: DELE 6", marked,
                           "C: QUIT", "S: +OK bye"};
        // Without PIPELINING every command has its own write, but the client still stays one RETR
        // ahead of the engine: RETR 2 goes out before DELE 1, RETR 3 before DELE 2, and so on.
        QTest::newRow("no PIPELINING")
            << false << small
            << QStringList{"C: STAT", "S: +OK 6 600", "C: LIST", "S: +OK scan listing follows", "C: UIDL", "S: +OK",
                           "C: RETR 1", retr(100), "C: RETR 2", retr(100), "C: DELE 1", marked,
                           "C: RETR 3", retr(100), "C: DELE 2", marked, "C: RETR 4", retr(100), "C: DELE 3", marked,
                           "C: RETR 5", retr(100), "C: DELE 4", marked, "C: RETR 6", retr(100), "C: DELE 5", marked,
                           "C: DELE 6", marked, "C: QUIT", "S: +OK bye"};
        // Four messages of 400 KB and one of 2 MB, with a small one last, so the window is limited
        // by bytes rather than by the number of commands.
        const qsizetype quarter = 400 * 1024, large = 2 * 1024 * 1024;
        // Three 400 KB replies fill the first window, and DELE 1 carries no RETR. RETR 4 goes with
        // DELE 2. RETR 5 for the 2 MB message is asked for only after DELE 4, in the same write as
        // RETR 6.
        QTest::newRow("PIPELINING, window full in bytes, a large message not asked for ahead")
            << true << QList<qsizetype>{quarter, quarter, quarter, quarter, large, 100}
            << QStringList{"C: STAT | LIST | UIDL", QStringLiteral("S: +OK 6 %1").arg(4 * quarter + large + 100),
                           "S: +OK scan listing follows", "S: +OK",
                           "C: RETR 1 | RETR 2 | RETR 3", retr(quarter), retr(quarter), retr(quarter),
                           "C: DELE 1", marked,
                           "C: DELE 2 | RETR 4", marked, retr(quarter),
                           "C: DELE 3", marked, "C: DELE 4", marked,
                           "C: RETR 5 | RETR 6", retr(large), retr(100),
                           "C: DELE 5", marked, "C: DELE 6", marked, "C: QUIT", "S: +OK bye"};
    }

    void dialogueWithAndWithoutPipelining()
    {
        QFETCH(bool, pipelining);
        QFETCH(QList<qsizetype>, sizes);
        QFETCH(QStringList, dialogue);
        TestProgramFolder folder;
        FakePop3Server server;
        if (pipelining)
            server.offerPipelining();
        QList<QByteArray> messages;
        for (int n = 1; n <= sizes.size(); ++n)
            messages << numberedMessage(n, sizes[n - 1]);
        server.serveMailbox(messages);
        server.start();
        auto client = clientFor(server);
        // A clock that never moves keeps every wait looking short, so the window stays at its
        // starting size and the dialogue is the same on every run.
        client->setClock(stillClock());
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(client->isPipelining(), pipelining);
        QCOMPARE(client->GetDownloadableCount(), qint32(sizes.size()));
        // Each message is downloaded, checked by its numbered header and deleted before the next
        // one. This is the order the rows' dialogues encode.
        for (qint32 n = 1; n <= sizes.size(); ++n) {
            const qint32 index = client->DownloadSingleMessage(n);
            QCOMPARE(index, 0);
            QCOMPARE(client->Messages(index).Headers, QStringLiteral("Subject: m%1\r\n").arg(n));
            QCOMPARE(client->DeleteSingleMessage(n), qint16(Pop3Ok));
            client->Messages.DeleteAll();
        }
        QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
        // The greeting, CAPA and login are left out so that the comparison covers only the part of
        // the session that differs between the rows.
        QCOMPARE(afterLogIn(server), dialogue);
        // The bytes held for the window at its largest stay within the starting byte bound, which
        // includes the row with 400 KB messages.
        QVERIFY2(client->largestWindowHeld() <= CPop3Component::PipelineStartBytes,
                 qPrintable(QString::number(client->largestWindowHeld())));
        // With the clock standing still the depth never changes from its start value.
        QCOMPARE(client->pipelineDepth(), CPop3Component::PipelineStartDepth);
        // Every served message was marked and expunged by the final QUIT.
        QCOMPARE(server.expunged().size(), sizes.size());
        // The fake's failure() must be empty, as at the end of each scripted test.
        QCOMPARE(server.failure(), QString());
    }

    // A server whose LIST understates a message read ahead: no more than the read-ahead bound
    // is kept of it, and the download that wants it asks for it again.
    void replyReadAheadPastItsBoundIsAskedForAgain()
    {
        TestProgramFolder folder;
        FakePop3Server server;
        server.offerPipelining();
        // LIST claims 100 bytes for message 2, but the first reply to RETR 2 is one and a half
        // times ReadAheadMaxBytes. Replies scripted twice for the same command are served in
        // order, so the second RETR 2 gets the 100-byte message.
        server.scriptLogin()
            .on("STAT", "+OK 2 200\r\n")
            .on("LIST", "+OK\r\n1 100\r\n2 100\r\n.\r\n")
            .on("RETR 1", "+OK\r\n" + numberedMessage(1, 100) + ".\r\n")
            .on("RETR 2", "+OK\r\n" + numberedMessage(2, 3 * CPop3Component::ReadAheadMaxBytes / 2) + ".\r\n")
            .on("DELE 1", "+OK\r\n")
            .on("RETR 2", "+OK\r\n" + numberedMessage(2, 100) + ".\r\n")
            .on("QUIT", "+OK\r\n", After::Close);
        server.start();
        auto client = clientFor(server);
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(client->GetDownloadableCount(), 2);
        QCOMPARE(client->DownloadSingleMessage(1), 0);
        QCOMPARE(client->DeleteSingleMessage(1), qint16(Pop3Ok));
        // Message 2 lands at index 1 because message 1 was kept in Messages.
        QCOMPARE(client->DownloadSingleMessage(2), 1);
        QCOMPARE(client->Messages(1).Headers, QStringLiteral("Subject: m2\r\n"));
        // 83 'y' bytes and CR LF are the body of the 100-byte message 2 (15 header bytes + 83 +
        // 2), so the oversized first reply was thrown away.
        QCOMPARE(client->Messages(1).BodyText, QString(83, QLatin1Char('y')) + QStringLiteral("\r\n"));  // the second answer
        QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
        // The six commands skipped are CAPA, USER, PASS, STAT, LIST and UIDL. UIDL is sent even
        // though this script gives it no reply of its own.
        QCOMPARE(server.commands().mid(6), (QList<QByteArray>{"RETR 1", "RETR 2", "DELE 1", "RETR 2", "QUIT"}));
        // At most one read chunk past the read-ahead bound is held before the oversized reply is
        // dropped.
        QVERIFY2(client->largestWindowHeld() <= CPop3Component::ReadAheadMaxBytes + Pop3Connection::ReadChunk,
                 qPrintable(QString::number(client->largestWindowHeld())));
        QCOMPARE(server.failure(), QString());
    }

    void droppedConnectionKeepsMarkedMessages()
    {
        TestProgramFolder folder;
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // Two copies of the fixture are added; the later count of 2 relies on this.
        QVERIFY(server.addMessages({readMailFixture(QStringLiteral("qp-latin1.eml"))}, 2));
        {
            // The inner scope destroys the client without Disconnect, so no QUIT is sent and the
            // server discards the two deletion marks.
            auto client = clientFor(server, server.port());
            QCOMPARE(client->Connect(), qint16(Pop3Ok));
            QCOMPARE(client->DownloadSingleMessage(2), 0);
            QCOMPARE(client->DeleteSingleMessage(1), qint16(Pop3Ok));
            QCOMPARE(client->DeleteSingleMessage(2), qint16(Pop3Ok));
        }  // gone without QUIT
        auto again = clientFor(server, server.port());
        QCOMPARE(again->Connect(), qint16(Pop3Ok));
        QCOMPARE(again->GetDownloadableCount(), 2);
        QCOMPARE(again->Disconnect(), qint16(Pop3Ok));
        // Both messages are still there, even though one was downloaded and both were marked.
        QCOMPARE(server.messageCount(), 2);
    }

    void wrongPasswordIsRejected()
    {
        TestProgramFolder folder;
        DovecotServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        auto client = clientFor(server, server.port());
        client->Password = QStringLiteral("not-the-password");
        // After a rejected login the component is left disconnected, and every later call reports
        // that rather than contacting the server.
        QCOMPARE(client->Connect(), qint16(Pop3LoginRejected));
        QVERIFY(!client->isConnected());
        // The count has no status return value, so a call while disconnected throws instead.
        QVERIFY_THROWS_EXCEPTION(VandrelException, client->GetDownloadableCount());
        QCOMPARE(client->DownloadSingleMessage(1), -qint32(Pop3NotConnected));
        QCOMPARE(client->DeleteSingleMessage(1), qint16(Pop3NotConnected));
    }

    void tls_data()
    {
        QTest::addColumn<bool>("implicitPort");
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<QString>("secure");
        QTest::addColumn<int>("expected");
        // Secure "NO" over implicit TLS: the session is encrypted even though the account does not
        // ask for security.
        QTest::newRow("implicit TLS") << true << true << "NO" << int(Pop3Ok);
        // Over the plain port the client upgrades with STLS whenever the server offers it,
        // whatever Secure says.
        QTest::newRow("STLS, also when the account does not ask for it") << false << true << "NO" << int(Pop3Ok);
        // "MSN" requires the password to travel inside TLS; after STLS that requirement is met.
        QTest::newRow("STLS, account logs in only inside TLS") << false << true << "MSN" << int(Pop3Ok);
        // "APOP" needs a time stamp in the greeting when there is no TLS (see
        // secureLoginWithoutTls), but inside TLS its absence does not stop the login.
        QTest::newRow("implicit TLS, APOP chosen, no time stamp") << true << true << "APOP" << int(Pop3Ok);
        // Without the test CA the server's certificate is refused, and the client gives
        // Pop3TlsFailed instead of sending anything in clear.
        QTest::newRow("implicit TLS, untrusted certificate") << true << false << "NO" << int(Pop3TlsFailed);
        QTest::newRow("STLS, untrusted certificate") << false << false << "NO" << int(Pop3TlsFailed);
    }

    void tls()
    {
        QFETCH(bool, implicitPort);
        QFETCH(bool, trustTestCa);
        QFETCH(QString, secure);
        QFETCH(int, expected);
        TestProgramFolder folder;
        DovecotServer server(DovecotServer::Tls::On);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // useIn writes the server's TLS settings into the folder; the CA file entry is cleared
        // afterwards for the untrusted rows.
        server.useIn(folder);
        if (!trustTestCa)
            folder.setInstallSetting(QStringLiteral("Pop3/CaFile"), QString());
        QVERIFY(server.addMessage(readMailFixture(QStringLiteral("dsn-headers-only.eml"))));

        // The implicit-TLS port encrypts from the first byte, while the plain port needs STLS.
        auto client = clientFor(server, implicitPort ? server.implicitTlsPort() : server.port());
        client->Secure = secure;
        QCOMPARE(int(client->Connect()), expected);
        if (expected != Pop3Ok) {
            QVERIFY(!client->isConnected());
            // The log line names the host and who issued the certificate.
            QVERIFY2(client->LastError.contains(QLatin1String("The certificate of 127.0.0.1 was refused"))
                         && client->LastError.contains(QLatin1String("by \"Vandrel test CA\"")),
                     qPrintable(client->LastError));
            // A failed handshake leaves nothing to download, so the test ends after checking the
            // message.
            return;
        }
        QVERIFY(client->isEncrypted());
        // PIPELINING is judged from the CAPA asked for inside TLS, not from any CAPA sent before
        // STLS.
        QVERIFY(client->isPipelining());  // as CAPA says inside TLS
        QCOMPARE(client->GetDownloadableCount(), 1);
        QCOMPARE(client->DownloadSingleMessage(1), 0);
        verifySameMessage(client->Messages(0), parsedFixture(QStringLiteral("dsn-headers-only.eml")));
        QCOMPARE(client->DeleteSingleMessage(1), qint16(Pop3Ok));
        QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
        // The message deleted inside TLS is expunged by QUIT like any other.
        QCOMPARE(server.messageCount(), 0);
    }

    void nothingListening()
    {
        quint16 port;
        {
            FakePop3Server closed;  // takes a free port and gives it back unused
            port = closed.port();
        }
        CPop3Component client;
        client.MailServer = QStringLiteral("127.0.0.1");
        client.MailPort = qint16(port);
        // The port was just released by the fake, so the connection attempt is refused and returns
        // without a timeout.
        QCOMPARE(client.Connect(), qint16(Pop3ConnectionRefused));
        // The same component, after a refused connection, rejects an empty host as an invalid
        // argument.
        client.MailServer.clear();
        QCOMPARE(client.Connect(), qint16(Pop3InvalidArgument));
    }

    // ---- scripted faults ---------------------------------------------------------------

    void loginFaults_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<int>("expected");
        // The fake greets with nothing and stays silent, so the 300 ms timeout from clientFor ends
        // the wait.
        QTest::newRow("silent greeting") << Script([](FakePop3Server &s) { s.greet("", After::Silence); })
                                         << int(Pop3TimedOut);
        // A greeting of -ERR is reported as its own status, distinct from a login refusal.
        QTest::newRow("greeting -ERR") << Script([](FakePop3Server &s) { s.greet("-ERR too busy\r\n", After::Close); })
                                       << int(Pop3GreetingRejected);
        // A greeting that is neither +OK nor -ERR is a protocol error, not a timeout.
        QTest::newRow("garbage greeting") << Script([](FakePop3Server &s) { s.greet("SSH-2.0-OpenSSH_9.2\r\n"); })
                                          << int(Pop3ProtocolError);
        // The server closes right after a good greeting, while the client waits for the reply to
        // CAPA.
        QTest::newRow("drop after greeting") << Script([](FakePop3Server &s) { s.greet("+OK\r\n", After::Close); })
                                             << int(Pop3ConnectionLost);
        // A CAPA listing USER without PIPELINING makes USER and PASS separate writes, so a refused
        // USER ends the login before PASS.
        QTest::newRow("USER -ERR") << Script([](FakePop3Server &s) {
            s.on("CAPA", "+OK\r\nUSER\r\n.\r\n").on("USER", "-ERR unknown\r\n");
        }) << int(Pop3LoginRejected);
        QTest::newRow("PASS -ERR") << Script([](FakePop3Server &s) {
            s.on("CAPA", "+OK\r\nUSER\r\n.\r\n").on("USER", "+OK\r\n").on("PASS", "-ERR [AUTH] failed\r\n");
        }) << int(Pop3LoginRejected);
        // A busy mailbox or a server in trouble is no refusal of the credentials.
        QTest::newRow("PASS -ERR [IN-USE]") << Script([](FakePop3Server &s) {
            // The bracketed response code, and not the -ERR alone, separates a deferred login from
            // a rejected one.
            s.on("CAPA", "+OK\r\nUSER\r\n.\r\n").on("USER", "+OK\r\n").on("PASS", "-ERR [IN-USE] mailbox locked\r\n");
        }) << int(Pop3LoginDeferred);
        QTest::newRow("PASS -ERR [SYS/TEMP]") << Script([](FakePop3Server &s) {
            // The lower-case "sys/temp" is still taken as deferred, so the response code is
            // matched without regard to case.
            s.on("CAPA", "+OK\r\nUSER\r\n.\r\n").on("USER", "+OK\r\n").on("PASS", "-ERR [sys/temp] try later\r\n");
        }) << int(Pop3LoginDeferred);
        // With PIPELINING, PASS goes out with USER: a refused USER is still the refusal told.
        QTest::newRow("USER -ERR, pipelined") << Script([](FakePop3Server &s) {
            // PASS was sent with USER and refused because USER failed; the result is the rejection
            // of USER, not a second error.
            s.on("CAPA", "+OK\r\nUSER\r\nPIPELINING\r\n.\r\n").on("USER", "-ERR unknown\r\n").on("PASS", "-ERR no USER\r\n");
        }) << int(Pop3LoginRejected);
        QTest::newRow("PASS -ERR, pipelined") << Script([](FakePop3Server &s) {
            s.on("CAPA", "+OK\r\nUSER\r\nPIPELINING\r\n.\r\n").on("USER", "+OK\r\n").on("PASS", "-ERR [AUTH] failed\r\n");
        }) << int(Pop3LoginRejected);
        QTest::newRow("drop after USER, pipelined") << Script([](FakePop3Server &s) {
            // The close comes after USER is answered, while the PASS reply that was batched with
            // it is still owed.
            s.on("CAPA", "+OK\r\nUSER\r\nPIPELINING\r\n.\r\n").on("USER", "+OK\r\n", After::Close);
        }) << int(Pop3ConnectionLost);
        QTest::newRow("server without CAPA") << Script([](FakePop3Server &s) {
            // A server that refuses CAPA is still logged in to with USER and PASS.
            s.on("CAPA", "-ERR unknown command\r\n").on("USER", "+OK\r\n").on("PASS", "+OK\r\n");
        }) << int(Pop3Ok);
        QTest::newRow("silent after PASS") << Script([](FakePop3Server &s) {
            // PASS gets no answer at all, so the login ends on the timeout.
            s.on("CAPA", "+OK\r\n.\r\n").on("USER", "+OK\r\n").on("PASS", "", After::Silence);
        }) << int(Pop3TimedOut);
        QTest::newRow("STLS offered, then no TLS") << Script([](FakePop3Server &s) {
            // The server agrees to STLS but closes before any handshake; the client reports a TLS
            // failure rather than continuing in clear.
            s.on("CAPA", "+OK\r\nSTLS\r\nUSER\r\n.\r\n").on("STLS", "+OK begin\r\n", After::Close);
        }) << int(Pop3TlsFailed);
        QTest::newRow("STLS offered, then refused") << Script([](FakePop3Server &s) {
            // A refused STLS is reported as a server error, and the client does not fall back to
            // sending the password in clear.
            s.on("CAPA", "+OK\r\nSTLS\r\n.\r\n").on("STLS", "-ERR not now\r\n");
        }) << int(Pop3ServerError);
        QTest::newRow("plain text slipped in before TLS") << Script([](FakePop3Server &s) {
            // Extra bytes after "+OK begin" and before the handshake are refused as a protocol
            // error rather than read as a later reply.
            s.on("CAPA", "+OK\r\nSTLS\r\n.\r\n").on("STLS", "+OK begin\r\n+OK injected\r\n");
        }) << int(Pop3ProtocolError);
    }

    void loginFaults()
    {
        QFETCH(Script, script);
        QFETCH(int, expected);
        TestProgramFolder folder;
        FakePop3Server server;
        // The row's script configures the fake before start, so every reply is in place before the
        // client connects.
        script(server);
        server.start();
        auto client = clientFor(server);
        QCOMPARE(int(client->Connect()), expected);
        // The component counts as connected only when Connect succeeded; every error row leaves it
        // closed.
        QCOMPARE(client->isConnected(), expected == Pop3Ok);
        QCOMPARE(server.failure(), QString());
    }

    // Timeout counts seconds; the wait ends then, not at some default.
    void timeoutIsInSeconds()
    {
        TestProgramFolder folder;
        FakePop3Server server;
        server.greet("", After::Silence);
        server.start();
        auto client = clientFor(server);
        // With TimeoutMilliseconds at 0, Timeout in seconds is the one that counts.
        client->TimeoutMilliseconds = 0;
        client->Timeout = 1;
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(client->Connect(), qint16(Pop3TimedOut));
        // The lower bound of 900 ms allows for timer slack around one second; the upper bound of
        // 10 s lies far above one second, so a wait that ended on some longer default would fail.
        QVERIFY2(waited.elapsed() >= 900 && waited.elapsed() < 10000, qPrintable(QString::number(waited.elapsed())));
    }

    void passwordIsSentButNeverLogged()
    {
        TestProgramFolder folder;
        FakePop3Server server;
        server.scriptLogin().on("QUIT", "+OK bye\r\n", After::Close);
        server.start();
        auto client = clientFor(server);
        g_logged.clear();
        // The previous handler is kept so that it can be put back.
        const QtMessageHandler previous = qInstallMessageHandler(recordLog);
        const qint16 connected = client->Connect();
        const qint16 loggedOut = client->Disconnect();
        // The handler is restored before any QCOMPARE, because a failing compare returns from the
        // test and would otherwise leave recordLog installed for the tests that follow.
        qInstallMessageHandler(previous);
        QCOMPARE(connected, qint16(Pop3Ok));
        QCOMPARE(loggedOut, qint16(Pop3Ok));
        // The password does go out in clear with PASS, since the account asks for no security;
        // only the log must not contain it.
        QCOMPARE(server.commands(), (QList<QByteArray>{"CAPA", "USER bounces", "PASS fake-password-9", "QUIT"}));
        // Each logged line is searched for the whole password string.
        for (const QString &line : std::as_const(g_logged))
            QVERIFY2(!line.contains(client->Password), qPrintable(line));
    }

    void downloadFaults_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("staysConnected");
        // A -ERR to RETR is a refusal of that message only; the session stays open for the
        // deletion and QUIT scripted for this row.
        QTest::newRow("-ERR on RETR") << QByteArray("-ERR no such message\r\n") << int(After::Continue)
                                      << -int(Pop3ServerError) << true;
        // The status promises 300 octets, but the connection closes partway through the header.
        QTest::newRow("drop in the middle of a message")
            << QByteArray("+OK 300 octets\r\nFrom: MAILER-DAEMON@example.net\r\nSubject: Undeliv")
            << int(After::Close) << -int(Pop3ConnectionLost) << false;
        // The whole message arrives, but the close comes before the lone dot that ends it, so the
        // message is not handed out.
        QTest::newRow("drop before the terminating dot")
            << QByteArray("+OK\r\nSubject: x\r\n\r\nbody\r\n") << int(After::Close) << -int(Pop3ConnectionLost) << false;
        QTest::newRow("silent server") << QByteArray() << int(After::Silence) << -int(Pop3TimedOut) << false;
        // Silence after part of a message ends on the timeout and drops the session.
        QTest::newRow("silent in the middle of a message") << QByteArray("+OK\r\nSubject: x\r\n")
                                                           << int(After::Silence) << -int(Pop3TimedOut) << false;
        // A status line that is neither +OK nor -ERR ends the session, unlike a plain -ERR.
        QTest::newRow("garbage instead of a status") << QByteArray("* OK IMAP4rev1\r\n") << int(After::Continue)
                                                     << -int(Pop3ProtocolError) << false;
    }

    void downloadFaults()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, after);
        QFETCH(int, expected);
        QFETCH(bool, staysConnected);
        TestProgramFolder folder;
        FakePop3Server server;
        // STAT says 2 messages, and LIST and UIDL get no scripted reply, yet the count still comes
        // out as 2. RETR 1 has a dot-stuffed line.
        server.scriptLogin()
            .on("STAT", "+OK 2 640\r\n")
            .on("RETR 1", "+OK\r\nSubject: first\r\n\r\n..dotted\r\n.\r\n")
            .on("RETR 2", reply, After(after));
        // DELE 2 and QUIT are scripted only when the session is expected to survive the reply to
        // RETR 2.
        if (staysConnected)
            server.on("DELE 2", "+OK\r\n").on("QUIT", "+OK\r\n");
        server.start();

        auto client = clientFor(server);
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(client->GetDownloadableCount(), 2);
        QCOMPARE(client->DownloadSingleMessage(1), 0);
        // "..dotted" on the wire is handed back as ".dotted": the client removes one leading dot.
        QCOMPARE(client->Messages(0).BodyText, QStringLiteral(".dotted\r\n"));
        QCOMPARE(client->DownloadSingleMessage(2), expected);
        QCOMPARE(client->isConnected(), staysConnected);
        // The failed download adds nothing to Messages, so only message 1 is there.
        QCOMPARE(client->Messages.Count(), 1);
        if (staysConnected) {
            QCOMPARE(client->DeleteSingleMessage(2), qint16(Pop3Ok));
            QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
        } else {
            // Later calls name what ended the session.
            QCOMPARE(client->DownloadSingleMessage(1), expected);
            // expected holds a negated status, so the delete's qint16(-expected) is the same
            // status, positive; for example a lost connection gives -Pop3ConnectionLost from the
            // download and Pop3ConnectionLost from the delete.
            QCOMPARE(client->DeleteSingleMessage(1), qint16(-expected));
            // The session is already gone, so there is no QUIT to send.
            QCOMPARE(client->Disconnect(), qint16(Pop3NotConnected));
        }
        QCOMPARE(server.failure(), QString());
    }

    // The next message is asked for before the engine wants it; what the engine gets must still
    // be the message it named.
    void readAheadKeepsEachMessageItsOwn()
    {
        TestProgramFolder folder;
        FakePop3Server server;
        // RETR 4 is scripted twice: the first answer goes to the RETR sent ahead, and the -ERR
        // goes to the RETR sent again after DELE 4.
        server.scriptLogin()
            .on("STAT", "+OK 4 400\r\n")
            .on("RETR 1", "+OK\r\nSubject: one\r\n\r\n1\r\n.\r\n")
            .on("RETR 2", "+OK\r\nSubject: two\r\n\r\n2\r\n.\r\n")
            .on("RETR 3", "+OK\r\nSubject: three\r\n\r\n3\r\n.\r\n")
            .on("RETR 4", "+OK\r\nSubject: four\r\n\r\n4\r\n.\r\n")
            .on("DELE 4", "+OK\r\n")
            .on("RETR 4", "-ERR message 4 already deleted\r\n")
            .on("QUIT", "+OK\r\n", After::Close);
        server.start();
        auto client = clientFor(server);
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(client->GetDownloadableCount(), 4);
        QCOMPARE(client->DownloadSingleMessage(1), 0);
        // RETR 2 was sent ahead when message 1 was taken. Asking for message 3 reads past that
        // reply and sends RETR 3 together with RETR 4 ahead.
        QCOMPARE(client->DownloadSingleMessage(3), 1);  // 2 was read ahead and is passed over
        // Message 4 was read ahead, but deleting it means that reply is not handed out. The next
        // download sends RETR 4 again and the server's -ERR is the result.
        QCOMPARE(client->DeleteSingleMessage(4), qint16(Pop3Ok));
        QCOMPARE(client->DownloadSingleMessage(4), -qint32(Pop3ServerError));
        QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
        QCOMPARE(client->Messages(0).Headers, QStringLiteral("Subject: one\r\n"));
        QCOMPARE(client->Messages(1).Headers, QStringLiteral("Subject: three\r\n"));
        QCOMPARE(client->Messages.Count(), 2);
        // The full command order shows each read-ahead RETR sent exactly once, and RETR 4 a second
        // time only after DELE 4.
        QCOMPARE(server.commands(), (QList<QByteArray>{"CAPA", "USER bounces", "PASS fake-password-9", "STAT",
                                                        "LIST", "UIDL", "RETR 1", "RETR 2", "RETR 3", "RETR 4", "DELE 4",
                                                        "RETR 4", "QUIT"}));
        QCOMPARE(server.failure(), QString());
    }

    // The engine's walk over a served mailbox with one message it cannot have: that message
    // stays, the others are expunged by the log-out, each index holds its own message. One over
    // the size limit is never asked for, not even ahead.
    void mailboxWalkWithAFault_data()
    {
        QTest::addColumn<bool>("refusedByServer");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QList<QByteArray>>("dialogue");
        // The server refuses RETR 2, which was sent ahead of DELE 1; message 3 follows on its own.
        QTest::newRow("-ERR on RETR 2") << true << -int(Pop3ServerError)
                                        << QList<QByteArray>{"STAT", "LIST", "UIDL", "RETR 1", "RETR 2", "DELE 1",
                                                             "RETR 3", "DELE 3", "QUIT"};
        // LIST shows message 2 over the 1 MiB limit, so RETR 2 never goes out, not even as a
        // read-ahead.
        QTest::newRow("message 2 over the size limit") << false << -int(Pop3TooLarge)
                                                       << QList<QByteArray>{"STAT", "LIST", "UIDL", "RETR 1", "DELE 1",
                                                                            "RETR 3", "DELE 3", "QUIT"};
    }

    void mailboxWalkWithAFault()
    {
        QFETCH(bool, refusedByServer);
        QFETCH(int, expected);
        QFETCH(QList<QByteArray>, dialogue);
        TestProgramFolder folder;
        // A 1 MiB limit, so appending 2 MiB to message 2 puts it over the limit as LIST reports
        // it.
        folder.setInstallSetting(QStringLiteral("Pop3/MessageSizeLimit"), QStringLiteral("1048576"));
        FakePop3Server server;
        const QStringList names{"dsn-full.eml", "lf-only.eml", "nested.eml"};
        QList<QByteArray> messages;
        for (const QString &name : names)
            messages << readMailFixture(name);
        // A RETR 2 reply scripted before serveMailbox answers in place of the served message, as
        // the -ERR result expected for that row shows; the other row instead enlarges message 2 by
        // 2 MiB.
        if (refusedByServer)
            server.on("RETR 2", "-ERR message locked\r\n");
        else
            messages[1] += QByteArray(2 * 1048576, 'x');
        server.serveMailbox(messages);
        server.start();
        auto client = clientFor(server);
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(client->GetDownloadableCount(), 3);
        QCOMPARE(client->DownloadSingleMessage(1), 0);
        QCOMPARE(client->DeleteSingleMessage(1), qint16(Pop3Ok));
        // The result for message 2 is negative and the session stays open for message 3.
        QCOMPARE(client->DownloadSingleMessage(2), expected);
        QVERIFY(client->isConnected());
        // Message 3 lands at index 1 because message 2 added nothing to Messages.
        QCOMPARE(client->DownloadSingleMessage(3), 1);
        QCOMPARE(client->DeleteSingleMessage(3), qint16(Pop3Ok));
        verifySameMessage(client->Messages(0), parsedFixture(names[0]));
        verifySameMessage(client->Messages(1), parsedFixture(names[2]));
        // Marked messages stay on the server until the log-out.
        QVERIFY(server.expunged().isEmpty());
        QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
        QVERIFY(server.loggedOut());
        // QUIT expunges 1 and 3; message 2, which was never deleted, stays.
        QCOMPARE(server.expunged(), (QList<int>{1, 3}));
        // mid(3) skips CAPA, USER and PASS.
        QCOMPARE(server.commands().mid(3), dialogue);
        QCOMPARE(server.failure(), QString());
    }

    void dropWhileSkippingAMessageReadAhead()
    {
        TestProgramFolder folder;
        FakePop3Server server;
        // RETR 3 gets no scripted reply; the test depends on the close during message 2's reply
        // coming first.
        server.scriptLogin()
            .on("STAT", "+OK 3 300\r\n")
            .on("RETR 1", "+OK\r\nSubject: one\r\n\r\n1\r\n.\r\n")
            .on("RETR 2", "+OK\r\nSubject: tw", After::Close);
        server.start();
        auto client = clientFor(server);
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(client->GetDownloadableCount(), 3);
        QCOMPARE(client->DownloadSingleMessage(1), 0);
        // Asking for message 3 must first read past the reply to RETR 2 that was sent ahead, and
        // that is where the drop is met.
        QCOMPARE(client->DownloadSingleMessage(3), -qint32(Pop3ConnectionLost));
        QVERIFY(!client->isConnected());
        QCOMPARE(server.failure(), QString());
    }

    void logoutFaults_data()
    {
        QTest::addColumn<QByteArray>("deleReply");
        QTest::addColumn<QByteArray>("quitReply");
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("expectedDelete");
        QTest::addColumn<int>("expected");
        const QByteArray ok("+OK\r\n");
        // A -ERR to QUIT means the server did not carry out the deletions, which is reported as
        // Pop3ServerError.
        QTest::newRow("QUIT -ERR") << ok << QByteArray("-ERR deletions failed\r\n") << int(After::Close)
                                   << int(Pop3Ok) << int(Pop3ServerError);
        // The connection closes with no answer to QUIT.
        QTest::newRow("drop on QUIT") << ok << QByteArray() << int(After::Close) << int(Pop3Ok)
                                      << int(Pop3ConnectionLost);
        QTest::newRow("silent on QUIT") << ok << QByteArray() << int(After::Silence) << int(Pop3Ok)
                                        << int(Pop3TimedOut);
        // A refused DELE is that call's result alone; the log-out that follows still succeeds.
        QTest::newRow("DELE -ERR, QUIT fine") << QByteArray("-ERR message locked\r\n") << ok
                                              << int(After::Close) << int(Pop3ServerError) << int(Pop3Ok);
    }

    void logoutFaults()
    {
        QFETCH(QByteArray, deleReply);
        QFETCH(QByteArray, quitReply);
        QFETCH(int, after);
        QFETCH(int, expectedDelete);
        QFETCH(int, expected);
        TestProgramFolder folder;
        FakePop3Server server;
        server.scriptLogin().on("DELE 1", deleReply).on("QUIT", quitReply, After(after));
        server.start();
        auto client = clientFor(server);
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(int(client->DeleteSingleMessage(1)), expectedDelete);
        // A -ERR to DELE leaves the session open.
        QVERIFY(client->isConnected());
        QCOMPARE(int(client->Disconnect()), expected);
        // Disconnect always leaves the component closed, whatever status it returns.
        QVERIFY(!client->isConnected());
        QCOMPARE(server.failure(), QString());
    }

    // Replies of messages asked for ahead are read past before the reply to QUIT is read: a
    // QUIT the server refuses is not taken for a message's "+OK".
    void logOutReadsPastMessagesOnTheirWay_data()
    {
        QTest::addColumn<QByteArray>("quitReply");
        QTest::addColumn<int>("expected");
        QTest::newRow("QUIT +OK") << QByteArray("+OK bye\r\n") << int(Pop3Ok);
        QTest::newRow("QUIT -ERR") << QByteArray("-ERR deletions failed\r\n") << int(Pop3ServerError);
    }

    void logOutReadsPastMessagesOnTheirWay()
    {
        QFETCH(QByteArray, quitReply);
        QFETCH(int, expected);
        TestProgramFolder folder;
        FakePop3Server server;
        server.offerPipelining();
        // LIST gives three small sizes, so the first window holds a RETR for each of the three
        // messages.
        server.scriptLogin().on("STAT", "+OK 3 300\r\n").on("LIST", "+OK\r\n1 100\r\n2 100\r\n3 100\r\n.\r\n");
        for (int n = 1; n <= 3; ++n)
            server.on("RETR " + QByteArray::number(n), "+OK\r\n" + numberedMessage(n, 100) + ".\r\n");
        server.on("QUIT", quitReply, After::Close);
        server.start();
        auto client = clientFor(server);
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(client->GetDownloadableCount(), 3);
        // Only message 1 is taken; the replies to RETR 2 and RETR 3 are still on their way when
        // Disconnect starts.
        QCOMPARE(client->DownloadSingleMessage(1), 0);
        // The -ERR row gives Pop3ServerError, so the -ERR was taken as the answer to QUIT and not
        // as the status of a pending RETR.
        QCOMPARE(int(client->Disconnect()), expected);
        // afterWriteOf skips the three replies to "STAT | LIST | UIDL". What remains is the window
        // write, its three replies (all read before QUIT's), then QUIT, its reply and the close.
        QCOMPARE(afterWriteOf(server, QStringLiteral("UIDL")), (QStringList{"C: RETR 1 | RETR 2 | RETR 3", "S: +OK", "S: +OK", "S: +OK",
                                                         "C: QUIT", "S: " + quitReply.trimmed(), "S: [closed]"}));
        QCOMPARE(server.failure(), QString());
    }

    // ---- answers to DELE collected while the walk goes on ------------------------------------

    // The walk of a served mailbox with deletions sent and not waited for. With PIPELINING the
    // server holds back every answer from DELE 1 on until DELE 2 arrives: a client that waited
    // for the answer to DELE 1 before it went on would never send DELE 2. The log-in and the
    // count take one write each; after the first window, writes that wait for nothing may reach
    // the server together, so the commands and the answers are compared apart. Without
    // PIPELINING one command is outstanding at a time and each answer is there when
    // sendDeletion returns.
    void deletionAnswersAreReadLateAndInOrder_data()
    {
        QTest::addColumn<bool>("pipelining");
        QTest::addColumn<QStringList>("dialogue");   // from the greeting on, write by write
        QTest::addColumn<QStringList>("commands");   // after the log-in
        QTest::addColumn<QStringList>("answers");    // the status lines after `dialogue`
        // Per message: how many messages were taken when its answer was told. With PIPELINING
        // DELE n's answer is read with the reply to the first RETR sent after it (RETR n+4 in
        // the window of four), or before the log-out; without, it is told at once.
        QTest::addColumn<QList<int>>("toldAfter");
        // serveMailbox answers RETR with the size in octets, so a 100-byte message gives this
        // line.
        const QString retr = QStringLiteral("S: +OK 100 octets");
        const QString marked = QStringLiteral("S: +OK marked");
        // toldAfter for PIPELINING: DELE 1's answer is held until DELE 2 arrives and is first read
        // with the reply to RETR 5, so it is told after 5 messages. DELE 2's answer is read with
        // RETR 6, and DELE 3 to DELE 6 are told only by collectDeletions, after 6.
        QTest::newRow("PIPELINING")
            << true
            << QStringList{"S: +OK fake POP3 ready", "C: CAPA", "S: +OK", "C: USER bounces | PASS fake-password-9",
                           "S: +OK", "S: +OK", "C: STAT | LIST | UIDL", "S: +OK 6 600", "S: +OK scan listing follows",
                           "S: +OK", "C: RETR 1 | RETR 2 | RETR 3 | RETR 4", retr, retr, retr, retr}
            << QStringList{"STAT", "LIST", "UIDL", "RETR 1", "RETR 2", "RETR 3", "RETR 4", "DELE 1", "RETR 5",
                           "DELE 2", "RETR 6", "DELE 3", "DELE 4", "DELE 5", "DELE 6", "QUIT"}
            << QStringList{marked, retr, marked, retr, marked, marked, marked, marked, "S: +OK bye"}
            << QList<int>{5, 6, 6, 6, 6, 6};
        // Without PIPELINING each DELE is answered before sendDeletion returns, so message n's
        // deletion is told after n messages.
        QTest::newRow("no PIPELINING")
            << false
            << QStringList{"S: +OK fake POP3 ready", "C: CAPA", "S: +OK", "C: USER bounces", "S: +OK",
                           "C: PASS fake-password-9", "S: +OK", "C: STAT", "S: +OK 6 600", "C: LIST",
                           "S: +OK scan listing follows", "C: UIDL", "S: +OK", "C: RETR 1", retr, "C: RETR 2", retr,
                           "C: DELE 1", marked, "C: RETR 3", retr, "C: DELE 2", marked, "C: RETR 4", retr, "C: DELE 3",
                           marked, "C: RETR 5", retr, "C: DELE 4", marked, "C: RETR 6", retr, "C: DELE 5", marked,
                           "C: DELE 6", marked, "C: QUIT", "S: +OK bye"}
            << QStringList{"STAT", "LIST", "UIDL", "RETR 1", "RETR 2", "DELE 1", "RETR 3", "DELE 2", "RETR 4",
                           "DELE 3", "RETR 5", "DELE 4", "RETR 6", "DELE 5", "DELE 6", "QUIT"}
            << QStringList{}
            << QList<int>{1, 2, 3, 4, 5, 6};
    }

    void deletionAnswersAreReadLateAndInOrder()
    {
        QFETCH(bool, pipelining);
        QFETCH(QStringList, dialogue);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, answers);
        QFETCH(QList<int>, toldAfter);
        TestProgramFolder folder;
        FakePop3Server server;
        if (pipelining) {
            server.offerPipelining();
            // The fake holds back every answer from DELE 1 onward until it receives DELE 2.
            server.holdAnswers("DELE 1", "DELE 2");
        }
        QList<QByteArray> messages;
        for (int n = 1; n <= 6; ++n)
            messages << numberedMessage(n, 100);
        server.serveMailbox(messages);
        server.start();
        // Every reply it waits for was sent long before: the window keeps its first size, and a
        // client that waited for a held answer would time out.
        auto client = clientFor(server);
        // Every reply the client waits for arrives long before a timeout; only a wait on a held
        // DELE answer would time out.
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(client->GetDownloadableCount(), 6);
        // told[n - 1] is the number of messages taken when the result for message n came back.
        QList<int> told(6, 0);
        QList<qint32> order;
        // Drains the finished deletions, checks that each succeeded, and records its order and how
        // many messages had been taken by then.
        const auto take = [&](int taken) {
            for (const CPop3Component::DeletionResult &result : client->takeDeletionResults()) {
                QCOMPARE(result.code, qint16(Pop3Ok));
                order << result.number;
                told[result.number - 1] = taken;
            }
        };
        for (qint32 n = 1; n <= 6; ++n) {
            QCOMPARE(client->DownloadSingleMessage(n), n - 1);
            QCOMPARE(client->Messages(n - 1).Headers, QStringLiteral("Subject: m%1\r\n").arg(n));
            // Taking results both before and after sendDeletion tells apart an answer read during
            // the download from one read by sendDeletion itself.
            take(n);
            client->sendDeletion(n);
            take(n);
        }
        // With PIPELINING deletions are still outstanding after the loop; without it every answer
        // has already been read.
        QCOMPARE(client->deletionsPending(), pipelining);
        // Reads every outstanding DELE answer; the results come back in command order, as the next
        // check requires.
        client->collectDeletions();
        take(6);
        QVERIFY(!client->deletionsPending());
        QCOMPARE(order, (QList<qint32>{1, 2, 3, 4, 5, 6}));
        QCOMPARE(told, toldAfter);
        QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
        // Up to the first window the writes come in a fixed order, so this prefix is compared
        // write by write.
        QCOMPARE(server.dialogue().mid(0, dialogue.size()), dialogue);
        QStringList sent;
        // Later writes may reach the server merged, so the commands are compared one by one rather
        // than by write.
        for (const QByteArray &command : server.commands().mid(3))
            sent << QString::fromLatin1(command);
        QCOMPARE(sent, commands);
        // Only the "S: " lines after the prefix are compared, because merged writes change the "C:
        // " lines but not the order of the answers.
        QCOMPARE(server.dialogue().mid(dialogue.size()).filter(QRegularExpression(QStringLiteral("^S: "))), answers);
        if (pipelining) {
            // The first answer to a DELE went out once DELE 2 had come.
            const QStringList all = server.dialogue();
            // The pattern finds the client write that contains DELE 2, alone or batched with other
            // commands.
            const qsizetype dele2 = all.indexOf(QRegularExpression(QStringLiteral("C: .*DELE 2( .*)?")));
            QVERIFY(dele2 > 0);
            // The first "+OK marked" appears after that write, so the fake did hold back DELE 1's
            // answer until DELE 2 was sent.
            QVERIFY(all.indexOf(QStringLiteral("S: +OK marked")) > dele2);
        }
        QCOMPARE(server.expunged(), (QList<int>{1, 2, 3, 4, 5, 6}));
        QCOMPARE(server.failure(), QString());
    }

    // A refusal deep inside the window is that message's result alone; the others are marked,
    // and the log-out expunges them and not it. So is a session lost with answers outstanding,
    // or stopped with its window full: every deletion under way ends with what ended the
    // session, and without QUIT the server keeps every message.
    void deletionFaultsInsideTheWindow_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QList<int>>("codes");   // the result of DELE 1..4
        QTest::addColumn<QList<int>>("expunged");
        const int lost = Pop3ConnectionLost;
        const int cancelled = Pop3Cancelled;
        // DELE 3 is refused and only its result says so; message 5 is deleted later in this row,
        // so 1, 2, 4 and 5 are expunged and message 3 stays.
        QTest::newRow("-ERR to DELE 3") << Script([](FakePop3Server &s) { s.on("DELE 3", "-ERR message locked\r\n"); })
                                        << false << QList<int>{0, 0, int(Pop3ServerError), 0}
                                        << QList<int>{1, 2, 4, 5};
        // From DELE 1 on nothing is answered: the RETRs after it and every DELE stay under way.
        QTest::newRow("connection lost with answers outstanding") << Script([](FakePop3Server &s) {
            // Answers are held from DELE 1 until a QUIT that never comes, and DELE 3 closes the
            // connection, so all four deletions end as lost.
            s.holdAnswers("DELE 1", "QUIT");
            s.on("DELE 3", "", After::Close);
        }) << false << QList<int>{lost, lost, lost, lost} << QList<int>{};
        QTest::newRow("stop with the window full") << Script([](FakePop3Server &s) {
            // With answers held and the stop asked for before message 5, every outstanding
            // deletion ends as cancelled.
            s.holdAnswers("DELE 1", "QUIT");
        }) << true << QList<int>{cancelled, cancelled, cancelled, cancelled} << QList<int>{};
    }

    void deletionFaultsInsideTheWindow()
    {
        QFETCH(Script, script);
        QFETCH(bool, stop);
        QFETCH(QList<int>, codes);
        QFETCH(QList<int>, expunged);
        TestProgramFolder folder;
        FakePop3Server server;
        server.offerPipelining();
        QList<QByteArray> messages;
        for (int n = 1; n <= 6; ++n)
            messages << numberedMessage(n, 100);
        script(server);
        server.serveMailbox(messages);
        server.start();
        auto client = clientFor(server);
        client->TimeoutMilliseconds = 60000;
        client->setClock(steppingClock(100));   // a stop's grace passes without waiting for it
        bool stopping = false;
        // The stop flag is read through this lambda, so setting `stopping` later changes what the
        // component sees.
        client->StopRequested = [&] { return stopping; };
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(client->GetDownloadableCount(), 6);
        QList<int> results;
        // Four downloads and four deletions are sent; any results that come back along the way are
        // added in order.
        for (qint32 n = 1; n <= 4; ++n) {
            QCOMPARE(client->DownloadSingleMessage(n), n - 1);
            client->sendDeletion(n);
            for (const CPop3Component::DeletionResult &result : client->takeDeletionResults())
                results << result.code;
        }
        // Only the stop row asks for the stop; the other rows run on with it off.
        stopping = stop;
        // Message 5 was asked for ahead; where answers are held, its reply never comes.
        const qint32 last = client->DownloadSingleMessage(5);
        // Gathers what remains: the outstanding results, or the lost or cancelled code for each
        // deletion still under way.
        client->collectDeletions();
        for (const CPop3Component::DeletionResult &result : client->takeDeletionResults())
            results << result.code;
        QCOMPARE(results, codes);
        // The rows with nothing expunged end with the session gone: no QUIT was ever sent and the
        // server kept every message.
        if (expunged.isEmpty()) {
            QVERIFY(last < 0);
            QVERIFY(!client->isConnected());
            QVERIFY(client->Disconnect() != Pop3Ok);
            QVERIFY(!server.commands().contains("QUIT"));
            QVERIFY(!server.loggedOut());
        } else {
            // Message 5 lands at index 4, after the four messages downloaded in the loop.
            QCOMPARE(last, 4);
            // DELE 5 is sent but not waited for; Disconnect reads its answer before QUIT, and the
            // result is taken afterwards.
            client->sendDeletion(5);
            QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
            QCOMPARE(client->takeDeletionResults().size(), size_t(1));
        }
        QCOMPARE(server.expunged(), expunged);
        QCOMPARE(server.failure(), QString());
    }

    // A server that answers pipelined commands one by one, slowly: the walk finds replies not
    // yet begun, so the window grows; every message still arrives whole and in its place, and
    // what is held stays within the bounds.
    void slowServerWidensTheWindow()
    {
        TestProgramFolder folder;
        FakePop3Server server;
        server.offerPipelining();
        // The pace makes the fake answer the pipelined commands slowly, so the client finds
        // replies that have not yet begun.
        server.setReplyPace(3);
        constexpr int count = 40;
        QList<QByteArray> messages;
        // Each message has its own size of 100 + n bytes, so each reply is checked against its own
        // length and header.
        for (int n = 1; n <= count; ++n)
            messages << numberedMessage(n, 100 + n);
        server.serveMailbox(messages);
        server.start();
        auto client = clientFor(server);
        client->TimeoutMilliseconds = 5000;
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(client->GetDownloadableCount(), count);
        QList<qint32> marked;
        for (qint32 n = 1; n <= count; ++n) {
            const qint32 index = client->DownloadSingleMessage(n);
            QCOMPARE(index, 0);
            QCOMPARE(client->Messages(index).Headers, QStringLiteral("Subject: m%1\r\n").arg(n));
            client->Messages.DeleteAll();
            client->sendDeletion(n);
            for (const CPop3Component::DeletionResult &result : client->takeDeletionResults()) {
                QCOMPARE(result.code, qint16(Pop3Ok));
                marked << result.number;
            }
        }
        client->collectDeletions();
        for (const CPop3Component::DeletionResult &result : client->takeDeletionResults())
            marked << result.number;
        // The window grew past its starting depth because the walk found replies not yet begun.
        QVERIFY2(client->pipelineDepth() > CPop3Component::PipelineStartDepth,
                 qPrintable(QString::number(client->pipelineDepth())));
        // Growth stays within the maximum depth, and the bytes held stay within the maximum byte
        // bound.
        QVERIFY(client->pipelineDepth() <= CPop3Component::PipelineMaxDepth);
        QVERIFY(client->largestWindowHeld() <= CPop3Component::PipelineMaxBytes);
        QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
        // Builds 1..40 for both the deletion results and the expunged list; the results must
        // arrive in order with none missing.
        QList<qint32> all;
        QList<int> expunged;
        for (int n = 1; n <= count; ++n) {
            all << n;
            expunged << n;
        }
        QCOMPARE(marked, all);
        QCOMPARE(server.expunged(), expunged);
        QCOMPARE(server.failure(), QString());
    }

    void countFaults_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("staysConnected");
        // The first three rows give replies that are unusable as a count, yet the session stays
        // open.
        QTest::newRow("-ERR") << QByteArray("-ERR mailbox locked\r\n") << true;
        QTest::newRow("no number") << QByteArray("+OK many\r\n") << true;
        QTest::newRow("negative") << QByteArray("+OK -3 0\r\n") << true;
        QTest::newRow("dropped") << QByteArray() << false;
    }

    void countFaults()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, staysConnected);
        TestProgramFolder folder;
        FakePop3Server server;
        // An empty reply is scripted to close the connection, which is the dropped row.
        server.scriptLogin().on("STAT", reply, reply.isEmpty() ? After::Close : After::Continue);
        server.start();
        auto client = clientFor(server);
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        // Every row throws, whether the reply was refused, unreadable, negative or missing.
        QVERIFY_THROWS_EXCEPTION(VandrelException, client->GetDownloadableCount());
        QCOMPARE(client->isConnected(), staysConnected);
    }

    // ---- secure log-in ------------------------------------------------------------------

    // What goes over the wire for each secure-authentication choice when the server (or a man
    // in the middle) offers no STLS.
    void secureLoginWithoutTls_data()
    {
        QTest::addColumn<QString>("secure");
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("apopReply");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QList<QByteArray>>("dialogue");
        const QByteArray plain = "+OK ready\r\n";
        const QList<QByteArray> capaOnly{"CAPA"};
        // "NO" logs in with USER and PASS in clear.
        QTest::newRow("not secure: clear text") << "NO" << plain << QByteArray() << int(Pop3Ok)
                                                << QList<QByteArray>{"CAPA", "USER mrose", "PASS tanstaaf"};
        // A time stamp in the greeting does not change a "NO" account to APOP.
        QTest::newRow("not secure: clear text, even with a time stamp")
            << "NO" << ApopGreeting << QByteArray() << int(Pop3Ok)
            << QList<QByteArray>{"CAPA", "USER mrose", "PASS tanstaaf"};
        // APOP with a time stamp sends only the APOP command with the digest; neither USER nor
        // PASS goes out.
        QTest::newRow("APOP with a time stamp") << "APOP" << ApopGreeting << QByteArray("+OK maildrop has 0\r\n")
                                                << int(Pop3Ok) << QList<QByteArray>{"CAPA", "APOP mrose " + ApopDigest};
        // The server refusing the digest is a login rejection, like a refused PASS.
        QTest::newRow("APOP refused by the server") << "APOP" << ApopGreeting << QByteArray("-ERR [AUTH] bad\r\n")
                                                    << int(Pop3LoginRejected)
                                                    << QList<QByteArray>{"CAPA", "APOP mrose " + ApopDigest};
        // APOP without a time stamp would have to fall back to a clear password, so nothing is
        // sent after CAPA.
        QTest::newRow("APOP without a time stamp") << "APOP" << plain << QByteArray() << int(Pop3NotSecure) << capaOnly;
        // A time stamp without an '@' is not accepted for APOP.
        QTest::newRow("APOP with a time stamp that is no message id")
            << "APOP" << QByteArray("+OK ready <1896.697170952>\r\n") << QByteArray() << int(Pop3NotSecure) << capaOnly;
        // "MSN" needs TLS, and the fake offers no STLS, so nothing is sent after CAPA.
        QTest::newRow("TLS only") << "MSN" << plain << QByteArray() << int(Pop3NotSecure) << capaOnly;
        QTest::newRow("TLS only, a time stamp does not help") << "MSN" << ApopGreeting << QByteArray()
                                                              << int(Pop3NotSecure) << capaOnly;
        // The rows that end Pop3NotSecure send only CAPA: the password never leaves the client.
        QTest::newRow("secure, no method named") << "" << plain << QByteArray() << int(Pop3NotSecure) << capaOnly;
    }

    void secureLoginWithoutTls()
    {
        QFETCH(QString, secure);
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, apopReply);
        QFETCH(int, expected);
        QFETCH(QList<QByteArray>, dialogue);
        TestProgramFolder folder;
        FakePop3Server server;
        server.greet(greeting);
        server.on("CAPA", "+OK\r\nUSER\r\nUIDL\r\n.\r\n");  // STLS struck out
        // APOP is scripted only for the rows that reach it, and USER and PASS only for the
        // clear-text rows that succeed, so any other command sent would find no reply.
        if (!apopReply.isEmpty())
            server.on("APOP", apopReply);
        else if (expected == Pop3Ok)
            server.on("USER", "+OK\r\n").on("PASS", "+OK\r\n");
        server.start();
        auto client = clientFor(server);
        // The account and password are replaced so that the APOP digest matches the fixed pair
        // ApopGreeting and ApopDigest.
        client->Account = QStringLiteral("mrose");
        client->Password = ApopSecret;
        client->Secure = secure;
        QCOMPARE(int(client->Connect()), expected);
        QCOMPARE(client->isConnected(), expected == Pop3Ok);
        QCOMPARE(server.commands(), dialogue);
        QCOMPARE(server.failure(), QString());
        // The rows that refuse to log in give a LastError saying why the password was not sent.
        if (expected == Pop3NotSecure)
            QVERIFY2(client->LastError.startsWith(QLatin1String("The password was not sent: the account asks for secure")),
                     qPrintable(client->LastError));
    }

    // A real server checks the digest.
    void apopAgainstDovecot_data()
    {
        QTest::addColumn<bool>("serverOffersApop");
        QTest::addColumn<int>("expected");
        QTest::newRow("APOP offered") << true << int(Pop3Ok);
        QTest::newRow("neither APOP nor TLS") << false << int(Pop3NotSecure);
    }

    void apopAgainstDovecot()
    {
        QFETCH(bool, serverOffersApop);
        QFETCH(int, expected);
        TestProgramFolder folder;
        DovecotServer server;
        // Without APOP offered and without TLS, an "APOP" account cannot log in securely.
        if (serverOffersApop)
            server.offerApop();
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(server.addMessage(readMailFixture(QStringLiteral("plain-bounce.eml"))));
        auto client = clientFor(server, server.port());
        client->Secure = QStringLiteral("APOP");
        QCOMPARE(int(client->Connect()), expected);
        if (expected != Pop3Ok) {
            // No login for the account appears in the server log: the client stopped before
            // sending credentials.
            QVERIFY(!server.logText().contains(QLatin1String("Login: user=<bounces>")));
            return;
        }
        // APOP logs in over the plain connection, with no TLS.
        QVERIFY(!client->isEncrypted());
        // Dovecot's log process writes the login line on its own time.
        QTRY_VERIFY2_WITH_TIMEOUT(server.logText().contains(QLatin1String("method=APOP")), qPrintable(server.logText()),
                                  10000);
        // After an APOP login the session works like any other.
        QCOMPARE(client->GetDownloadableCount(), 1);
        QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
    }

    // A stored value never adds a command of its own.
    void lineBreakInLoginOrPassword_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        // Each row puts a CR, LF or NUL into the login or password; sent as typed, it would add a
        // command of its own to the line.
        QTest::newRow("CR LF in the password") << "bounces" << "pw\r\nRSET";
        QTest::newRow("LF in the password") << "bounces" << "pw\nDELE 1";
        QTest::newRow("CR in the login") << "bounces\rQUIT" << "pw";
        QTest::newRow("NUL in the password") << "bounces" << QStringLiteral("pw") + QChar(0) + QStringLiteral("x");
    }

    void lineBreakInLoginOrPassword()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        TestProgramFolder folder;
        FakePop3Server server;
        server.scriptLogin();
        server.start();
        auto client = clientFor(server);
        client->Account = login;
        client->Password = password;
        // The credentials are refused before anything is sent.
        QCOMPARE(client->Connect(), qint16(Pop3UnsafeCredentials));
        QVERIFY(!client->isConnected());
        // The server received no command at all, not even CAPA.
        QVERIFY(server.commands().isEmpty());
        QVERIFY(client->LastError.contains(QLatin1String("line break")));
    }

    // ---- waits with an end, memory with a bound -----------------------------------------

    // Replies that would hold the client for ever: every byte comes in time, but the reply
    // never ends. The deadline ends them, and no more than the size limit is kept.
    void repliesWithoutEnd_data()
    {
        QTest::addColumn<QByteArray>("retrReply");
        QTest::addColumn<int>("after");
        // The header arrives one byte at a time, so every byte comes before the timeout but the
        // message never ends.
        QTest::newRow("a message trickling one byte at a time")
            << QByteArray("+OK\r\nSubject: slow\r\n\r\n") << int(After::Trickle);
        // The status line itself never reaches its line end.
        QTest::newRow("a status line trickling") << QByteArray("+OK 120") << int(After::Trickle);
        // After +OK the fake sends data without end, so the size bound would be met as well as the
        // deadline.
        QTest::newRow("an endless message") << QByteArray("+OK\r\n") << int(After::Flood);
    }

    void repliesWithoutEnd()
    {
        QFETCH(QByteArray, retrReply);
        QFETCH(int, after);
        TestProgramFolder folder;
        // 64 KB is the most the client may hold of a message.
        const qsizetype limit = 64 * 1024;
        folder.setInstallSetting(QStringLiteral("Pop3/MessageSizeLimit"), QString::number(limit));
        FakePop3Server server;
        server.scriptLogin().on("STAT", "+OK 1 120\r\n").on("RETR 1", retrReply, After(after));
        server.start();
        auto client = clientFor(server);
        // Each read of the clock is 10 ms later, so the reply's deadline passes after a limited
        // number of reads without the test waiting in real time.
        client->setClock(steppingClock(10));
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(client->GetDownloadableCount(), 1);
        // All three rows end as too slow, the endless message included; the session is dropped.
        QCOMPARE(client->DownloadSingleMessage(1), -qint32(Pop3ReplyTooSlow));
        QVERIFY(!client->isConnected());
        // Whatever arrived, at most one read chunk past the limit was held.
        QVERIFY2(client->largestReplyHeld() <= limit + Pop3Connection::ReadChunk,
                 qPrintable(QString::number(client->largestReplyHeld())));
        QVERIFY(client->LastError.contains(QLatin1String("did not end in time")));
        QCOMPARE(server.failure(), QString());
    }

    // A server whose LIST understates a message, or a client that never asked for the sizes:
    // the reply is read to its end without being kept, and the session goes on.
    void messageGrowingPastTheLimit_data()
    {
        QTest::addColumn<bool>("askForCount");
        QTest::addColumn<QList<QByteArray>>("dialogue");
        QTest::newRow("LIST understates the size")
            << true << QList<QByteArray>{"STAT", "LIST", "UIDL", "RETR 1", "RETR 2", "QUIT"};
        QTest::newRow("no STAT: LIST for the one message")
            << false << QList<QByteArray>{"LIST 1", "RETR 1", "LIST 2", "RETR 2", "QUIT"};
    }

    void messageGrowingPastTheLimit()
    {
        QFETCH(bool, askForCount);
        QFETCH(QList<QByteArray>, dialogue);
        TestProgramFolder folder;
        const qsizetype limit = 64 * 1024;
        folder.setInstallSetting(QStringLiteral("Pop3/MessageSizeLimit"), QString::number(limit));
        // 4000 lines of 103 bytes (a stuffed dot, 100 'y' bytes, CR LF) give about 400 KB, far
        // over the 64 KB limit even though LIST says 100.
        QByteArray big = "+OK\r\nSubject: big\r\n\r\n";
        for (int i = 0; i < 4000; ++i)
            big += "." + QByteArray(100, 'y') + "\r\n";  // dot-stuffed lines, 400 KB
        // The terminating dot comes after lines that each start with a stuffed dot, so reading to
        // the end must tell the two apart.
        big += ".\r\n";
        FakePop3Server server;
        server.scriptLogin();
        // With the count asked for, STAT and LIST cover both messages; without it, the client asks
        // LIST for one message at a time.
        if (askForCount)
            server.on("STAT", "+OK 2 200\r\n").on("LIST", "+OK\r\n1 100\r\n2 100\r\n.\r\n");
        else
            server.on("LIST 1", "+OK 1 100\r\n");
        server.on("RETR 1", big);
        if (!askForCount)
            server.on("LIST 2", "+OK 2 100\r\n");
        server.on("RETR 2", "+OK\r\nSubject: small\r\n\r\nbody\r\n.\r\n").on("QUIT", "+OK\r\n", After::Close);
        server.start();
        auto client = clientFor(server);
        // With read-ahead off, each download sends only its own commands, which keeps the dialogue
        // fixed.
        client->ReadAhead = false;
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        if (askForCount)
            QCOMPARE(client->GetDownloadableCount(), 2);
        // The reply was read to its end and dropped, so the session stays usable for the next
        // message.
        QCOMPARE(client->DownloadSingleMessage(1), -qint32(Pop3TooLarge));
        QVERIFY(client->isConnected());
        QVERIFY2(client->largestReplyHeld() <= limit + Pop3Connection::ReadChunk,
                 qPrintable(QString::number(client->largestReplyHeld())));
        // Index 0, because the oversized message added nothing to Messages.
        QCOMPARE(client->DownloadSingleMessage(2), 0);
        QCOMPARE(client->Messages(0).Headers, QStringLiteral("Subject: small\r\n"));
        QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
        QCOMPARE(server.commands().mid(3), dialogue);
        QCOMPARE(server.failure(), QString());
    }

    // The sizes LIST gives decide whether a message over the limit is asked for at all; a LIST
    // the server refuses leaves them unknown, and the message is asked for.
    void listedSizes_data()
    {
        QTest::addColumn<QByteArray>("listReply");
        QTest::addColumn<bool>("asked");
        // A size far over the 64 KB limit, listed for message 1.
        const QByteArray large = "1 999999999\r\n";
        QTest::newRow("listed over the limit") << "+OK\r\n" + large + "2 100\r\n.\r\n" << false;
        // Leading blanks, a tab and an extra word around the size are still read as message 1 and
        // its size.
        QTest::newRow("blanks and more words")
            << QByteArray("+OK 2 messages\r\n  1\t 999999999 x\r\n2 100\r\n.\r\n") << false;
        // With LIST refused the sizes are unknown, the count still comes from STAT, and the
        // message is asked for.
        QTest::newRow("LIST refused") << QByteArray("-ERR not now\r\n") << true;
    }

    void listedSizes()
    {
        QFETCH(QByteArray, listReply);
        QFETCH(bool, asked);
        TestProgramFolder folder;
        folder.setInstallSetting(QStringLiteral("Pop3/MessageSizeLimit"), QString::number(64 * 1024));
        FakePop3Server server;
        server.scriptLogin().on("STAT", "+OK 2 200\r\n").on("LIST", listReply);
        if (asked)
            server.on("RETR 1", "+OK\r\n" + numberedMessage(1, 100) + ".\r\n");
        server.on("QUIT", "+OK\r\n", After::Close);
        server.start();
        auto client = clientFor(server);
        client->ReadAhead = false;
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(client->GetDownloadableCount(), 2);
        // A message listed over the limit fails as too large without RETR ever being sent.
        QCOMPARE(client->DownloadSingleMessage(1), asked ? 0 : -qint32(Pop3TooLarge));
        QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
        const QList<QByteArray> dialogue = asked ? QList<QByteArray>{"STAT", "LIST", "UIDL", "RETR 1", "QUIT"}
                                                 : QList<QByteArray>{"STAT", "LIST", "UIDL", "QUIT"};
        QCOMPARE(server.commands().mid(3), dialogue);
        QCOMPARE(server.failure(), QString());
    }

    // Replies that go past what their command can answer, or a count nothing can confirm: each
    // ends the session with one line that says so, before anything waits or loops on it, within
    // the time the row names on the component's clock (every read of it is 10 ms later, so a
    // wait's own slices and reads of the clock come on top of its bound).
    void repliesPastTheirBounds_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("step");      // the call that meets the reply
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("said");      // part of LastError
        QTest::addColumn<qint64>("withinMs");
        const qint64 shortly = 300;  // the time-out of the fake's client
        // 8000 bytes with no line end and then silence: the greeting's status line outgrows its
        // bound before any timeout.
        QTest::newRow("endless greeting")
            << Script([](FakePop3Server &s) { s.greet("+OK " + QByteArray(8000, 'x'), After::Silence); })
            << "Connect" << int(Pop3ReplyTooLong) << "sent a status line longer than 4096 bytes" << shortly;
        // CAPA's multi-line reply never ends; its byte bound ends the session.
        QTest::newRow("endless CAPA")
            << Script([](FakePop3Server &s) { s.on("CAPA", "+OK\r\n", After::Flood); })
            << "Connect" << int(Pop3ReplyTooLong) << "to CAPA went on past 16384 bytes" << shortly;
        // 200 capability lines, each short, overrun CAPA's line bound even though the reply does
        // end.
        QTest::newRow("CAPA of more lines than any server has")
            << Script([](FakePop3Server &s) {
                   QByteArray capa = "+OK\r\n";
                   for (int i = 0; i < 200; ++i)
                       capa += "X-CAPABILITY-" + QByteArray::number(i) + "\r\n";
                   s.on("CAPA", capa + ".\r\n");
               })
            << "Connect" << int(Pop3ReplyTooLong) << "to CAPA went on past 100 lines" << shortly;
        // "Count" rows log in with scriptLogin and then meet the reply while counting.
        QTest::newRow("endless LIST")
            << Script([](FakePop3Server &s) { s.scriptLogin().on("STAT", "+OK 2 200\r\n").on("LIST", "+OK\r\n", After::Flood); })
            << "Count" << int(Pop3ReplyTooLong) << "to LIST went on past 131 bytes" << shortly;
        // STAT counts 2, so a third LIST line exceeds what the count allows.
        QTest::newRow("LIST of more messages than STAT counted")
            << Script([](FakePop3Server &s) {
                   s.scriptLogin().on("STAT", "+OK 2 200\r\n").on("LIST", "+OK\r\n1 100\r\n2 100\r\n3 100\r\n.\r\n");
               })
            << "Count" << int(Pop3ReplyTooLong) << "to LIST went on past 2 lines" << shortly;
        QTest::newRow("endless UIDL")
            << Script([](FakePop3Server &s) { s.scriptLogin().on("STAT", "+OK 1 100\r\n").on("UIDL", "+OK\r\n", After::Flood); })
            << "Count" << int(Pop3ReplyTooLong) << "to UIDL went on past 131 bytes" << shortly;
        // Two billion messages in one byte cannot be right, so the count is refused as untrusted.
        QTest::newRow("absurd STAT")
            << Script([](FakePop3Server &s) { s.scriptLogin().on("STAT", "+OK 2147483647 1\r\n"); })
            << "Count" << int(Pop3CountUntrusted) << "counted 2147483647 messages in 1 bytes (STAT)" << shortly;
        // STAT and LIST disagree about the number of messages.
        QTest::newRow("STAT not matching LIST")
            << Script([](FakePop3Server &s) { s.scriptLogin().on("STAT", "+OK 3 300\r\n").on("LIST", "+OK\r\n1 100\r\n.\r\n"); })
            << "Count" << int(Pop3CountUntrusted) << "counted 3 messages (STAT) but listed 1 (LIST)" << shortly;
        // "9x" is not read as a size, so LIST lists 0 messages against STAT's 1.
        QTest::newRow("LIST line that is no size")
            << Script([](FakePop3Server &s) { s.scriptLogin().on("STAT", "+OK 1 100\r\n").on("LIST", "+OK\r\n1 9x\r\n.\r\n"); })
            << "Count" << int(Pop3CountUntrusted) << "counted 1 messages (STAT) but listed 0 (LIST)" << shortly;
        // One byte a tick: the time fits the 120 bytes listed, one time-out and their bytes at
        // the slowest rate taken.
        QTest::newRow("message trickling one byte at a time")
            << Script([](FakePop3Server &s) {
                   // The limit for this row adds the timeout, the 120 bytes listed at
                   // MinimumBytesPerSecond, and two slices.
                   s.scriptLogin().on("STAT", "+OK 1 120\r\n").on("RETR 1", "+OK\r\nSubject: slow\r\n\r\n", After::Trickle);
               })
            << "Download" << int(Pop3ReplyTooSlow) << "to RETR 1 did not end in time"
            << shortly + 120 * 1000 / Pop3Connection::MinimumBytesPerSecond + 2 * Pop3Connection::SliceMs;
    }

    void repliesPastTheirBounds()
    {
        QFETCH(Script, script);
        QFETCH(QString, step);
        QFETCH(int, expected);
        QFETCH(QString, said);
        QFETCH(qint64, withinMs);
        TestProgramFolder folder;
        FakePop3Server server;
        script(server);
        server.start();
        auto client = clientFor(server);
        // The test holds the same counter as the component's clock, so elapsed time is measured on
        // that clock.
        const auto now = std::make_shared<qint64>(0);
        client->setClock(steppingClock(10, now));
        // With read-ahead off, only the step named meets the reply.
        client->ReadAhead = false;
        // Measuring starts before Connect for the "Connect" rows; later steps move the start past
        // the calls that came before.
        qint64 start = *now;
        int result = client->Connect();
        if (step != QLatin1String("Connect")) {
            QCOMPARE(result, int(Pop3Ok));
            // Restarted after the login, so a "Count" row measures only the count and the call
            // after it.
            start = *now;
            if (step == QLatin1String("Count")) {
                QVERIFY_THROWS_EXCEPTION(VandrelException, client->GetDownloadableCount());
            } else {
                QCOMPARE(client->GetDownloadableCount(), 1);
                // For "Download" rows the successful count is not included in the time measured.
                start = *now;
            }
            // The call that meets the reply, or the one after, tells what ended the session.
            result = -client->DownloadSingleMessage(1);
        }
        // Elapsed clock time, made up of 10 ms per read of the clock.
        const qint64 elapsed = *now - start;
        QCOMPARE(result, expected);
        QVERIFY2(client->LastError.contains(said), qPrintable(client->LastError));
        QVERIFY(!client->isConnected());
        QVERIFY2(elapsed <= withinMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        QCOMPARE(server.failure(), QString());
    }

    // A stop ends a wait half a second after it was asked for, whatever the server does; the
    // answers to DELE and QUIT, which the server acts on, have two seconds of their own.
    void stopEndsEveryWait_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("step");      // the call that waits
        QTest::addColumn<qint64>("withinMs");
        // The grace, then the slice under way and the reads of the clock around it.
        const qint64 grace = Pop3Connection::StopGraceMs + 2 * Pop3Connection::SliceMs;
        // DELE and QUIT get a longer grace than other waits, because the server acts on them.
        const qint64 answerGrace = CPop3Component::AnswerGraceMs + 2 * Pop3Connection::SliceMs;
        // Each row only needs a wait that no reply will end soon; the stop must end it.
        QTest::newRow("silent greeting") << Script([](FakePop3Server &s) { s.greet("", After::Silence); })
                                         << "Connect" << grace;
        QTest::newRow("trickling greeting") << Script([](FakePop3Server &s) { s.greet("+OK ", After::Trickle); })
                                            << "Connect" << grace;
        QTest::newRow("trickling CAPA") << Script([](FakePop3Server &s) { s.on("CAPA", "+OK\r\nUSER\r\n", After::Trickle); })
                                        << "Connect" << grace;
        // Logged in, one message counted; then `command` gets `reply` and what comes `after`.
        const auto counted = [](const QByteArray &command, const QByteArray &reply, After after) {
            // Logs in, counts one message and then scripts `command` with the row's reply and what
            // comes after it.
            return Script([=](FakePop3Server &s) { s.scriptLogin().on("STAT", "+OK 1 100\r\n").on(command, reply, after); });
        };
        QTest::newRow("silent LIST") << counted("LIST", "", After::Silence) << "Count" << grace;
        QTest::newRow("trickling LIST") << counted("LIST", "+OK\r\n1", After::Trickle) << "Count" << grace;
        QTest::newRow("silent RETR") << counted("RETR 1", "", After::Silence) << "Download" << grace;
        QTest::newRow("endless RETR") << counted("RETR 1", "+OK\r\n", After::Flood) << "Download" << grace;
        QTest::newRow("silent DELE") << counted("DELE 1", "", After::Silence) << "Delete" << answerGrace;
        QTest::newRow("silent QUIT") << counted("QUIT", "", After::Silence) << "Quit" << answerGrace;
    }

    void stopEndsEveryWait()
    {
        QFETCH(Script, script);
        QFETCH(QString, step);
        QFETCH(qint64, withinMs);
        FakePop3Server server;
        script(server);
        server.start();
        TestProgramFolder folder;
        auto client = clientFor(server);
        client->ReadAhead = false;
        // An existing comment explains the 60 s timeout; with it, a result within the grace can
        // only come from the stop.
        client->TimeoutMilliseconds = 60000;   // only the stop can end these waits soon
        const auto now = std::make_shared<qint64>(0);
        client->setClock(steppingClock(10, now));
        bool stopping = false;
        client->StopRequested = [&stopping] { return stopping; };
        qint64 start = 0;
        // Asks for the stop when the run reaches `at`.
        const auto stopAt = [&](const char *at) {
            // Turns the stop on only when the row's step matches, and restarts the measurement.
            // Earlier steps therefore run with the stop off, and each call to stopAt turns it off
            // again for steps that do not match.
            stopping = step == QLatin1String(at);
            start = *now;
            return stopping;
        };
        // If no step matched, the result would stay Pop3Ok and the comparison below would fail.
        int result = Pop3Ok;
        if (stopAt("Connect")) {
            result = client->Connect();
        } else {
            QCOMPARE(client->Connect(), qint16(Pop3Ok));
            if (stopAt("Count")) {
                QVERIFY_THROWS_EXCEPTION(VandrelException, client->GetDownloadableCount());
                // The count throws; the next download reports the cancellation that ended the
                // session.
                result = -client->DownloadSingleMessage(1);   // tells what ended the session
            } else {
                QCOMPARE(client->GetDownloadableCount(), 1);
                if (stopAt("Download"))
                    result = -client->DownloadSingleMessage(1);
                else if (stopAt("Delete"))
                    result = client->DeleteSingleMessage(1);
                else if (stopAt("Quit"))
                    result = client->Disconnect();
            }
        }
        const qint64 elapsed = *now - start;
        // Every wait ends as cancelled, whichever call was waiting.
        QCOMPARE(result, int(Pop3Cancelled));
        QVERIFY(!client->isConnected());
        QVERIFY2(client->LastError.contains(QLatin1String("Stopped while")), qPrintable(client->LastError));
        QVERIFY2(elapsed <= withinMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    }

    // A mailbox of a million messages. Its LIST reply (13 MB) is taken line by line as it
    // arrives: no more than one read of it is held at once, and the peak grows by the table of
    // sizes alone, not by copies of the reply. The sizes are all there: the one message listed
    // over the limit is not asked for.
    void millionMessageListIsNotKeptAsText()
    {
        TestProgramFolder folder;
        // A 32 MiB limit, with one listed size set just above it.
        const qsizetype limit = 32 * 1024 * 1024;
        folder.setInstallSetting(QStringLiteral("Pop3/MessageSizeLimit"), QString::number(limit));
        constexpr qint32 count = 1000000;
        QByteArray listing = "+OK scan listing follows\r\n";
        // 14 bytes a line is reserved up front, so building the 13 MB listing does not keep
        // reallocating.
        listing.reserve(14 * count);
        // Every message is listed at 100 bytes except message 999999, which is listed at limit +
        // 1.
        for (qint32 n = 1; n <= count; ++n)
            listing.append(QByteArray::number(n)).append(' ')
                .append(QByteArray::number(n == count - 1 ? limit + 1 : 100)).append("\r\n");
        listing += ".\r\n";
        FakePop3Server server;
        // Only RETR 1000000 is scripted, so any request for message 999999 would find no reply.
        server.scriptLogin()
            .on("STAT", "+OK 1000000 132000000\r\n")
            .on("LIST", listing)
            .on("RETR 1000000", "+OK\r\n" + numberedMessage(count, 100) + ".\r\n")
            .on("QUIT", "+OK\r\n", After::Close);
        server.start();
        auto client = clientFor(server);
        QCOMPARE(client->Connect(), qint16(Pop3Ok));

        // Peak memory can only be measured where resetPeakMemory succeeds; the memory check below
        // is skipped otherwise.
        const bool peakMeasured = resetPeakMemory();
        const long before = peakMemoryKb();
        QCOMPARE(client->GetDownloadableCount(), count);
        // Only the count runs between the two readings, so this growth is what taking the LIST
        // costs.
        const long grownKb = peakMemoryKb() - before;

        // The message listed over the limit is refused without a RETR, which shows that the size
        // table holds all million entries.
        QCOMPARE(client->DownloadSingleMessage(count - 1), -qint32(Pop3TooLarge));
        QCOMPARE(client->DownloadSingleMessage(count), 0);
        QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
        // No RETR 999999 appears; RETR 1000000 goes out alone because nothing comes after it to
        // read ahead.
        QCOMPARE(afterLogIn(server), (QStringList{"C: STAT", "S: +OK 1000000 132000000", "C: LIST",
                                                  "S: +OK scan listing follows", "C: UIDL", "S: +OK", "C: RETR 1000000", "S: +OK",
                                                  "C: QUIT", "S: +OK", "S: [closed]"}));
        // At most one read chunk and a partial line were held of the 13 MB reply at any time.
        QVERIFY2(client->largestReplyHeld() <= Pop3Connection::ReadChunk + 64,
                 qPrintable(QString::number(client->largestReplyHeld())));
        // The table takes 16 bytes a message; the reply held as text took over a hundred.
        if (peakMeasured)
            QVERIFY2(grownKb * 1024 < 24LL * count, qPrintable(QStringLiteral("%1 kB").arg(grownKb)));
        // The growth must stay under 24 bytes per message: 24 × 1,000,000 = 24,000,000 bytes,
        // about 23,400 kB.
        QCOMPARE(server.failure(), QString());
    }

    // While the client waits, the user interface has its turn; a stop it asks for there ends
    // the wait and drops the session.
    void waitLetsEventsRunAndHonoursAStop()
    {
        TestProgramFolder folder;
        FakePop3Server server;
        server.scriptLogin().on("STAT", "+OK 1 120\r\n").on("RETR 1", "", After::Silence);
        server.start();
        auto client = clientFor(server);
        client->TimeoutMilliseconds = 5000;
        int ticks = 0;
        QTimer repaint;  // stands in for the window's own events
        // A zero-interval timer fires each time the event loop runs, so ticks grow only while the
        // client's wait processes events.
        repaint.setInterval(0);
        QObject::connect(&repaint, &QTimer::timeout, [&] { ++ticks; });
        // The stop is asked for from inside the event handling, once three ticks have run.
        client->StopRequested = [&] { return ticks >= 3; };
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(client->GetDownloadableCount(), 1);
        // The timer starts only after the login and the count, so the stop can only meet the
        // silent RETR.
        repaint.start();
        // The silent RETR would wait five seconds, but it ends early as cancelled once the ticks
        // reach three.
        QCOMPARE(client->DownloadSingleMessage(1), -qint32(Pop3Cancelled));
        QVERIFY(ticks >= 3);
        QVERIFY(!client->isConnected());
        QVERIFY(client->LastError.startsWith(QLatin1String("Stopped while waiting")));
    }

    // A stop does not cut a session whose replies come: its deletions still reach the server.
    void stopLetsRepliesUnderWayFinish()
    {
        TestProgramFolder folder;
        FakePop3Server server;
        server.serveMailbox({readMailFixture(QStringLiteral("plain-bounce.eml"))});
        server.start();
        auto client = clientFor(server);
        // The stop is asked for before the session starts and stays on, yet every reply arrives
        // promptly.
        client->StopRequested = [] { return true; };
        QCOMPARE(client->Connect(), qint16(Pop3Ok));
        QCOMPARE(client->GetDownloadableCount(), 1);
        QCOMPARE(client->DownloadSingleMessage(1), 0);
        QCOMPARE(client->DeleteSingleMessage(1), qint16(Pop3Ok));
        QCOMPARE(client->Disconnect(), qint16(Pop3Ok));
        // The deletion reached the server and QUIT expunged the message, despite the stop.
        QCOMPARE(server.expunged(), QList<int>{1});
    }
};

// Runs the tests with a QCoreApplication and no GUI. The event loop it provides is the one the
// QTimer in waitLetsEventsRunAndHonoursAStop relies on.
QTEST_GUILESS_MAIN(TestPop3Protocol)
#include "tst_pop3_protocol.moc"
