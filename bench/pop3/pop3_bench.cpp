// Throughput of the POP3 component against a raw client on the same socket code.
//
//   pop3_bench [N=10000] [folder]
//
// Fills a Dovecot Maildir with N copies of the fixture bounces (or of every file in `folder`)
// and, for (a) a raw client (RETR + DELE of all N, QUIT; no parsing) and (b) the component
// (the same with full parsing and every text read as the engine reads it), prints messages per
// second and the ratio of their times b/a, over five rounds in which the client that goes first
// alternates. Peak memory (VmHWM) is printed after a run of N/10 and after the runs of N: equal
// figures mean memory does not grow with N. The parser alone is timed too, and so is the
// reading of a LIST of a million messages from a scripted server, with the peak memory it adds.

#include "bench/common/BenchCommon.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/FakePop3Server.h"
#include "tests/support/MailFixtures.h"
#include "engine/pop3/Pop3Component.h"
#include "engine/pop3/Pop3Connection.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/TestProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

using Bench::cpuSeconds;
using Bench::peakMemoryKb;
using Bench::Run;

[[noreturn]] void die(const QString &why)
{
    Bench::die("pop3_bench", why);
}

Run component(const DovecotServer &server, int n)
{
    CPop3Component client;
    client.MailServer = server.host();
    client.MailPort = qint16(server.port());
    client.Account = server.user();
    client.Password = server.password();
    if (client.Connect() != Pop3Ok)
        die(QStringLiteral("component cannot log in"));
    if (client.GetDownloadableCount() != n)
        die(QStringLiteral("component: unexpected count"));
    Run run;
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = cpuSeconds();
    for (int i = 1; i <= n; ++i) {
        const qint32 index = client.DownloadSingleMessage(i);
        if (index == -Pop3ParseFailed) {
            ++run.refused;
        } else if (index < 0) {
            die(QStringLiteral("component: download %1 gave %2").arg(i).arg(index));
        } else {
            // What the engine reads of every message.
            const CPop3Message &message = client.Messages(index);
            run.bytes += message.Headers.size() + message.BodyText.size();
            for (int k = 1; k <= message.MIMEPARTS.Count(); ++k)
                run.bytes += message.MIMEPARTS(k).ContentSubType.size()
                    + message.MIMEPARTS(k).GetChunk(65534, 0).size();
        }
        if (client.DeleteSingleMessage(i) != Pop3Ok)
            die(QStringLiteral("component: DELE %1 failed").arg(i));
        client.Messages.DeleteAll();
    }
    if (client.Disconnect() != Pop3Ok)
        die(QStringLiteral("component: QUIT failed"));
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.cpu = cpuSeconds() - cpuStart;
    return run;
}

void fill(DovecotServer &server, const QList<QByteArray> &messages, int n)
{
    if (!server.addMessages(messages, n) || server.messageCount() != n)
        die(QStringLiteral("cannot fill the Maildir"));
}

double parserAlone(const QList<QByteArray> &messages, int n, int *refused)
{
    QElapsedTimer timer;
    timer.start();
    *refused = 0;
    for (int i = 0; i < n; ++i) {
        const QByteArray &bytes = messages.at(i % messages.size());
        CPop3Message message;
        if (!parsePop3Message(bytes.constData(), bytes.size(), message))
            ++*refused;
    }
    return timer.nsecsElapsed() / 1e9;
}

// LIST with `count` entries after STAT: seconds taken, kB of peak memory added (-1 when the
// peak cannot be reset), and the size of the reply.
struct ListRun
{
    double seconds = 0;
    long addedKb = -1;
    qsizetype replyBytes = 0;
};

ListRun longList(qint32 count)
{
    QByteArray listing = "+OK\r\n";
    listing.reserve(16 * qsizetype(count));
    for (qint32 n = 1; n <= count; ++n)
        listing.append(QByteArray::number(n)).append(' ').append(QByteArray::number(1000 + n % 50000)).append("\r\n");
    listing += ".\r\n";
    FakePop3Server server;
    server.scriptLogin()
        .on("STAT", "+OK " + QByteArray::number(count) + " 0\r\n")
        .on("LIST", listing)
        .on("QUIT", "+OK\r\n", FakePop3Server::After::Close);
    server.start();
    CPop3Component client;
    client.MailServer = server.host();
    client.MailPort = qint16(server.port());
    client.Account = QStringLiteral("bench");
    client.Password = QStringLiteral("bench");
    if (client.Connect() != Pop3Ok)
        die(QStringLiteral("LIST: cannot log in to the scripted server"));
    ListRun run;
    run.replyBytes = listing.size();
    const bool reset = resetPeakMemory();
    const long before = peakMemoryKb();
    QElapsedTimer timer;
    timer.start();
    if (client.GetDownloadableCount() != count)
        die(QStringLiteral("LIST: unexpected count"));
    run.seconds = timer.nsecsElapsed() / 1e9;
    if (reset)
        run.addedKb = peakMemoryKb() - before;
    client.Disconnect();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (n < 10)
        die(QStringLiteral("N must be at least 10"));

    QList<QByteArray> messages;
    if (argc > 2) {
        QDir folder(QString::fromLocal8Bit(argv[2]));
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                messages << file.readAll();
        }
    } else {
        for (const QString &name : mailFixtureNames())
            messages << readMailFixture(name);
    }
    if (messages.isEmpty())
        die(QStringLiteral("no messages to deliver"));
    qint64 total = 0;
    for (const QByteArray &message : messages)
        total += message.size();

    TestProgramFolder folder;
    DovecotServer server;
    if (!server.start())
        die(server.errorString());

    std::printf("pop3_bench: N=%d, %lld distinct messages, mean %lld bytes\n", n,
                qlonglong(messages.size()), qlonglong(total / messages.size()));
    int refused = 0;
    const double parse = parserAlone(messages, n, &refused);
    std::printf("parser alone:        %8.0f messages/s   (%d of %d refused)\n", n / parse, refused, n);
    const ListRun list = longList(1000000);
    std::printf("LIST of 1000000:     %8.3f s, reply %lld kB, peak memory +%ld kB\n", list.seconds,
                qlonglong(list.replyBytes / 1024), list.addedKb);

    // Peak memory after a short run, to compare with the peak after the long ones.
    fill(server, messages, n / 10);
    component(server, n / 10);
    const long smallPeak = peakMemoryKb();

    // The machine is shared and Dovecot's pace wanders: alternate the clients and compare sums.
    constexpr int Rounds = 5;
    double rawSeconds = 0, componentSeconds = 0, rawCpu = 0, componentCpu = 0;
    for (int round = 1; round <= Rounds; ++round) {
        // Which client goes first alternates: the first run after a long pause is slower.
        Run raw, parsed;
        for (int turn = 0; turn < 2; ++turn) {
            fill(server, messages, n);
            if ((turn == 0) == (round % 2 == 1))
                raw = Bench::rawRetrDeleQuit(server, n, false);
            else
                parsed = component(server, n);
            if (server.messageCount() != 0)
                die(QStringLiteral("a client left messages"));
        }
        std::printf("round %d: (a) raw client %8.0f messages/s   (b) component %8.0f messages/s   b/a %.3f\n",
                    round, n / raw.seconds, n / parsed.seconds, parsed.seconds / raw.seconds);
        rawSeconds += raw.seconds;
        componentSeconds += parsed.seconds;
        rawCpu += raw.cpu;
        componentCpu += parsed.cpu;
    }
    const long fullPeak = peakMemoryKb();
    std::printf("(a) raw client:      %8.0f messages/s   client CPU %6.1f us/message\n", Rounds * n / rawSeconds,
                rawCpu * 1e6 / (Rounds * n));
    std::printf("(b) component:       %8.0f messages/s   client CPU %6.1f us/message\n",
                Rounds * n / componentSeconds, componentCpu * 1e6 / (Rounds * n));
    std::printf("ratio b/a (time):    %8.3f   (goal <= 1.2)\n", componentSeconds / rawSeconds);
    std::printf("peak memory: %ld kB after N/10, %ld kB after N (growth %ld kB)\n", smallPeak, fullPeak,
                fullPeak - smallPeak);
    return 0;
}
