// Throughput of one account run of the engine against a raw POP3 client.
//
//   engine_bench [N ...] [folder]     (default: 1000 10000, the fixture bounces)
//
// For each N, fills a Dovecot Maildir with N copies of the fixture bounces and measures, in
// alternating rounds on the same server, (a) the raw client logging in and doing RETR + DELE of
// all N and QUIT and (b) the engine from ConnectToPOP3 to FinalProcessStatus (download, parse, recognition,
// address store, log, deletion marks, log-out). Prints messages per second, the ratio b/a and
// the peak memory after each N: equal peaks for growing N mean memory does not grow with N.

#include "BenchCommon.h"
#include "CInterface.h"
#include "DovecotServer.h"
#include "MailFixtures.h"
#include "Pop3Component.h"
#include "TestAccount.h"
#include "TestProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

namespace {

const char kProgram[] = "engine_bench";

Bench::Run engineRun(CInterface &engine, const TestAccount &account)
{
    QString result;
    QObject::connect(&engine, &CInterface::FinalProcessStatus, &engine,
                     [&](const QString &r, const QString &, const QString &, qint16) { result = r; });
    Bench::Run run;
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = Bench::cpuSeconds();
    if (!engine.ConnectToPOP3(account.processDsn, account.settingsDsn, 1))
        Bench::die(kProgram, QStringLiteral("engine cannot log in"));
    engine.ActivateChecking(account.processDsn, account.settingsDsn, 1);
    engine.tmrProcess_Timer();
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.cpu = Bench::cpuSeconds() - cpuStart;
    QObject::disconnect(&engine, &CInterface::FinalProcessStatus, &engine, nullptr);
    if (result != QStringLiteral("OK"))
        Bench::die(kProgram, QStringLiteral("engine run ended with ") + result);
    return run;
}

void fill(DovecotServer &server, const QList<QByteArray> &messages, int n)
{
    if (!server.addMessages(messages, n) || server.messageCount() != n)
        Bench::die(kProgram, QStringLiteral("cannot fill the Maildir"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    QList<QByteArray> messages;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const QDir folder(argument);
        if (!folder.exists()) {
            sizes << argument.toInt();
            continue;
        }
        // Every file of the folder that reads as a message is delivered. Others would end the
        // run through the reachability probe on a machine without internet.
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            CPop3Message parsed;
            if (parsePop3Message(bytes.constData(), bytes.size(), parsed))
                messages << bytes;
        }
    }
    if (sizes.isEmpty())
        sizes = {1000, 10000};
    if (messages.isEmpty())
        for (const QString &name : mailFixtureNames())
            messages << readMailFixture(name);
    if (messages.isEmpty())
        Bench::die(kProgram, QStringLiteral("no fixture messages"));

    TestProgramFolder folder;
    DovecotServer server;
    if (!server.start())
        Bench::die(kProgram, server.errorString());
    const TestAccount account = createTestAccount(QStringLiteral("Bench"), QStringLiteral("bounces@example.com"),
                                                  server.host(), server.port(), server.user(),
                                                  server.password(), 30);
    CInterface engine;

    std::printf("engine_bench: %lld distinct messages\n", qlonglong(messages.size()));
    for (const int requested : sizes) {
        constexpr int Rounds = 3;
        double raw = 0, run = 0, rawCpu = 0, runCpu = 0;
        const int n = requested;
        for (int round = 0; round < Rounds; ++round) {
            fill(server, messages, n);
            const Bench::Run a = Bench::rawRetrDeleQuit(server, n, true);
            fill(server, messages, requested);
            const Bench::Run b = engineRun(engine, account);
            if (server.messageCount() != 0)
                Bench::die(kProgram, QStringLiteral("engine left %1 messages").arg(server.messageCount()));
            raw += a.seconds;
            run += b.seconds;
            rawCpu += a.cpu;
            runCpu += b.cpu;
        }
        std::printf("N=%6d  raw %8.0f msg/s   engine %8.0f msg/s   ratio engine/raw %.2f   "
                    "engine CPU %.1f us/msg   peak memory %ld kB\n",
                    n, Rounds * n / raw, Rounds * n / run, run / raw, 1e6 * runCpu / (Rounds * n),
                    Bench::peakMemoryKb());
        std::fflush(stdout);
    }
    return 0;
}
