// Throughput of one account run of the engine against two raw POP3 clients.
//
//   engine_bench [--engine-only] [--rules] [N ...] [folder]   (default: 1000 10000, the fixture bounces)
//   engine_bench --delay | --delay=MS,MS,... [--rounds R] [N] [folder]
//   engine_bench --archive [--delay=MS] [--rounds R] [N ...] [folder]
//
// --rules runs the engine with the older recognition rules alone, to compare with the default.
// For each N, fills a Dovecot Maildir with N copies of the bounces and measures, in alternating
// rounds on the same server:
//   raw       RETR, then DELE, of each message and QUIT, one command at a time, no parsing;
//   pipelined the same commands sent ahead in batches (RFC 2449): what the wire and the server
//             can do at most;
//   engine    ConnectToPOP3 to FinalProcessStatus (download, parse, recognition, address store,
//             log, deletion marks, log-out).
// Each from its log-in on. Prints messages per second, the engine's time against both clients
// (medians of five rounds; e/raw is the median of the rounds' ratios, with their range), where
// the engine's time per message goes (mean over the rounds), and the peak memory after each N:
// equal peaks for growing N mean memory does not grow with N. --engine-only leaves the raw clients out, for a
// profiler's view of the engine alone.
//
// --delay puts a proxy between the clients and Dovecot that holds back every byte for the given
// one-way delay in each direction, without limiting the rate (default 0,5,15,40 ms one way: a
// round trip of 0, 10, 30 and 80 ms; 0 is loopback without the proxy). For each delay the three
// clients run N messages (default 200) in R rounds (default 3); it prints the medians in
// messages per second and the engine's time against each client's.
//
// --archive runs the engine alone in R rounds (default 3) of two runs each, the archive switched
// off and on in turn, and prints the medians in messages per second, on against off (median of
// the rounds' ratios), and the archive's size: compressed bytes per message and per 1,000
// bounces (messages archived as a bounce or a complaint). The archive is emptied after each run.
// With --delay=MS the engine reads through the delaying proxy at that one-way delay.

#include "bench/common/BenchCommon.h"
#include "data/ArchiveStore.h"
#include "data/CDBConnection.h"
#include "data/InstallSettings.h"
#include "engine/CInterface.h"
#include "tests/support/DelayProxy.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/MailFixtures.h"
#include "engine/pop3/Pop3Component.h"
#include "engine/pop3/Pop3Connection.h"
#include "tests/support/RecordingEngineEvents.h"
#include "engine/StageClock.h"
#include "tests/support/TestAccount.h"
#include "tests/support/TestProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const char kProgram[] = "engine_bench";

struct EngineRun
{
    Bench::Run run;
    StageClock::Totals stages{};
};

EngineRun engineRun(CInterface &engine, const TestAccount &account)
{
    RecordingEngineEvents events(engine, nullptr);
    events.recordStatuses = false;   // the peak memory is measured
    EngineRun measured;
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = Bench::cpuSeconds();
    StageClock::reset();
    const AccountRun run{account.processDsn, account.settingsDsn, 1};
    if (!engine.ConnectToPOP3(run))
        Bench::die(kProgram, QStringLiteral("engine cannot log in"));
    engine.ActivateChecking(run);
    engine.tmrProcess_Timer();
    measured.stages = StageClock::totals();
    measured.run.seconds = timer.nsecsElapsed() / 1e9;
    measured.run.cpu = Bench::cpuSeconds() - cpuStart;
    const QList<EngineOutcome> finals = events.finals();
    if (finals != QList<EngineOutcome>{EngineOutcome::Ok})
        Bench::die(kProgram, QStringLiteral("engine run ended with ")
                                 + QLatin1String(finals.isEmpty() ? "" : outcomeText(finals.last())));
    return measured;
}

// RETR and DELE of messages 1..n and QUIT, sent ahead of their replies: up to Window
// messages outstanding, topped up in one write whenever half of them were answered.
Bench::Run rawPipelined(const DovecotServer &server, int n, quint16 port = 0)
{
    constexpr int Window = 16;
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = Bench::cpuSeconds();
    Pop3Connection connection(30000);
    if (connection.open(server.host(), port ? port : server.port(), false, QString()) != Pop3Ok
        || connection.readStatus() != Pop3Ok
        || connection.command("USER " + server.user().toUtf8()) != Pop3Ok
        || connection.command("PASS " + server.password().toUtf8()) != Pop3Ok)
        Bench::die(kProgram, QStringLiteral("pipelined client cannot log in"));
    QByteArray status;
    if (connection.command("STAT", &status) != Pop3Ok || status.split(' ').value(1).toInt() != n)
        Bench::die(kProgram, QStringLiteral("pipelined client: unexpected STAT ") + QString::fromLatin1(status));
    Bench::Run run;
    QByteArray message, batch;
    int sent = 0;
    for (int done = 0; done < n; ++done) {
        if (sent - done <= Window / 2 && sent < n) {
            batch.resize(0);
            for (; sent < n && sent - done < Window; ++sent) {
                const QByteArray number = QByteArray::number(sent + 1);
                batch += "RETR " + number + "\r\nDELE " + number + "\r\n";
            }
            if (sent == n)
                batch += "QUIT\r\n";
            if (connection.sendLines(batch) != Pop3Ok)
                Bench::die(kProgram, QStringLiteral("pipelined client cannot send"));
        }
        message.resize(0);
        if (connection.readStatus() != Pop3Ok || connection.readMultiline(message) != Pop3Ok
            || connection.readStatus() != Pop3Ok)
            Bench::die(kProgram, QStringLiteral("pipelined client failed at message %1").arg(done + 1));
        run.bytes += message.size();
    }
    if (connection.readStatus() != Pop3Ok)
        Bench::die(kProgram, QStringLiteral("pipelined client: QUIT failed"));
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.cpu = Bench::cpuSeconds() - cpuStart;
    return run;
}

void fill(DovecotServer &server, const QList<QByteArray> &messages, int n)
{
    if (!server.addMessages(messages, n) || server.messageCount() != n)
        Bench::die(kProgram, QStringLiteral("cannot fill the Maildir"));
}

void checkEmptied(const DovecotServer &server, const char *client)
{
    if (server.messageCount() != 0)
        Bench::die(kProgram, QStringLiteral("%1 left %2 messages").arg(QLatin1String(client)).arg(server.messageCount()));
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return qQNaN();
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The three clients at each one-way delay, through the delaying proxy.
void delayTable(DovecotServer &server, CInterface &engine, const TestAccount &account,
                const QList<QByteArray> &messages, const QList<int> &delays, int n, int rounds)
{
    std::printf("%7s %6s %6s %9s %9s %9s %8s %8s\n", "one-way", "RTT", "N", "raw/s", "piped/s", "engine/s",
                "e/raw", "e/pipe");
    for (const int delay : delays) {
        std::unique_ptr<DelayProxy> proxy;
        if (delay > 0) {
            proxy = std::make_unique<DelayProxy>(server.port(), delay);
            if (!proxy->port())
                Bench::die(kProgram, QStringLiteral("the delaying proxy cannot listen"));
        }
        const quint16 port = proxy ? proxy->port() : server.port();
        setTestPop3Settings(port, 30);
        QList<double> raw, piped, engineSeconds;
        for (int round = 0; round < rounds; ++round) {
            fill(server, messages, n);
            raw << Bench::rawRetrDeleQuit(server, n, true, port).seconds;
            checkEmptied(server, "raw client");
            fill(server, messages, n);
            piped << rawPipelined(server, n, port).seconds;
            checkEmptied(server, "pipelined client");
            fill(server, messages, n);
            engineSeconds << engineRun(engine, account).run.seconds;
            checkEmptied(server, "engine");
        }
        std::printf("%5d ms %3d ms %6d %9.1f %9.1f %9.1f %8.2f %8.2f\n", delay, 2 * delay, n, n / median(raw),
                    n / median(piped), n / median(engineSeconds), median(engineSeconds) / median(raw),
                    median(engineSeconds) / median(piped));
        std::fflush(stdout);
    }
    setTestPop3Settings(server.port(), 30);
}

const char *const kStageNames[EngineStageCount] = {"other", "server", "parse", "class", "log", "events", "archive"};

// The engine with the archive off and on in turn; the size the archive takes.
void archiveTable(DovecotServer &server, TestProgramFolder &folder, CInterface &engine, const TestAccount &account,
                  const QList<QByteArray> &messages, const QList<int> &sizes, int rounds)
{
    QSqlDatabase db = openFileDataSource(account.processDsn, QStringLiteral("admin"), InstallSettings::databasePassword());
    std::printf("%6s %9s %9s %7s %11s %9s %8s %12s %14s\n", "N", "off/s", "on/s", "on/off", "(rounds)",
                "archive", "per msg", "bounces", "per 1000 b.");
    for (const int n : sizes) {
        QList<double> off, on, ratios;
        StageClock::Totals stagesOff{}, stagesOn{};
        double cpuOff = 0, cpuOn = 0;   // seconds; less swayed by a busy machine than the clock
        double archiveMicros = 0;
        ArchiveStore::Totals totals;
        int bounces = 0;
        for (int round = 0; round < rounds; ++round) {
            for (const bool enabled : {false, true}) {
                folder.setInstallSetting(QStringLiteral("Archive/Enabled"),
                                         enabled ? QStringLiteral("true") : QStringLiteral("false"));
                InstallSettings::reload();
                fill(server, messages, n);
                const EngineRun c = engineRun(engine, account);
                checkEmptied(server, "engine");
                (enabled ? on : off) << c.run.seconds;
                (enabled ? cpuOn : cpuOff) += c.run.cpu;
                for (int st = 0; st < EngineStageCount; ++st)
                    (enabled ? stagesOn : stagesOff)[st] += c.stages[st];
                if (!enabled)
                    continue;
                ratios << off.last() / c.run.seconds;
                archiveMicros += c.stages[int(EngineStage::Archive)] / 1e3;
                totals = ArchiveStore::totals(db);
                if (totals.messages != n)
                    Bench::die(kProgram, QStringLiteral("%1 of %2 messages archived").arg(totals.messages).arg(n));
                bounces = int(ArchiveStore::messagesWithOutcome(db, ArchiveOutcome::Bounce).size()
                              + ArchiveStore::messagesWithOutcome(db, ArchiveOutcome::Complaint).size());
                ArchiveStore::prune(db, {0, 1}, QDateTime::currentDateTime());   // every row goes
            }
        }
        const QString range = QStringLiteral("%1-%2")
                                  .arg(*std::min_element(ratios.begin(), ratios.end()), 0, 'f', 2)
                                  .arg(*std::max_element(ratios.begin(), ratios.end()), 0, 'f', 2);
        std::printf("%6d %9.0f %9.0f %7.3f %11s %7.1fus %8.0f %12d %12.0f kB\n", n, n / median(off), n / median(on),
                    median(ratios), qPrintable(range), archiveMicros / (double(rounds) * n),
                    double(totals.storedBytes) / n, bounces,
                    bounces ? double(totals.storedBytes) / bounces * 1000 / 1024 : 0.0);
        // Where the time of a message went, off and on (microseconds).
        for (const auto *stages : {&stagesOff, &stagesOn}) {
            std::printf("  %s: CPU %.1f |", stages == &stagesOff ? "off" : "on ",
                        1e6 * (stages == &stagesOff ? cpuOff : cpuOn) / (double(rounds) * n));
            for (int st = 0; st < EngineStageCount; ++st)
                std::printf(" %s %.1f", kStageNames[st], (*stages)[st] / 1e3 / (double(rounds) * n));
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    folder.setInstallSetting(QStringLiteral("Archive/Enabled"), QStringLiteral("true"));
    InstallSettings::reload();
    closeDatabase(db);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    QList<QByteArray> messages;
    bool engineOnly = false;
    bool rulesOnly = false;
    bool archive = false;
    QList<int> delays;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--delay")) {
            delays = {0, 5, 15, 40};
            continue;
        }
        if (argument.startsWith(QLatin1String("--delay="))) {
            delays.clear();
            for (const QString &ms : argument.mid(8).split(QLatin1Char(','), Qt::SkipEmptyParts))
                delays << qMax(0, ms.toInt());
            continue;
        }
        if (argument == QLatin1String("--rounds") && i + 1 < argc) {
            rounds = qMax(1, QString::fromLocal8Bit(argv[++i]).toInt());
            continue;
        }
        if (argument == QLatin1String("--engine-only")) {
            engineOnly = true;
            continue;
        }
        if (argument == QLatin1String("--archive")) {
            archive = true;
            continue;
        }
        if (argument == QLatin1String("--rules")) {
            rulesOnly = true;   // the older rules alone, to see what the precise recognition costs
            continue;
        }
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
        sizes = delays.isEmpty() ? QList<int>{1000, 10000} : QList<int>{200};
    if (messages.isEmpty())
        for (const QString &name : mailFixtureNames())
            messages << readMailFixture(name);
    if (messages.isEmpty())
        Bench::die(kProgram, QStringLiteral("no fixture messages"));

    TestProgramFolder folder;
    folder.setInstallSetting(QStringLiteral("Recognition/Mode"),
                             rulesOnly ? QStringLiteral("rules") : QStringLiteral("precise"));
    DovecotServer server(DovecotServer::Tls::Off, DovecotServer::Pipelining::Offered);
    if (!server.start())
        Bench::die(kProgram, server.errorString());
    const TestAccount account = createTestAccount(QStringLiteral("Bench"), QStringLiteral("bounces@example.com"),
                                                  server.host(), server.port(), server.user(),
                                                  server.password(), 30);
    CInterface engine;
    if (archive) {
        // With --delay=MS the engine reads through the delaying proxy, as from a server elsewhere.
        std::unique_ptr<DelayProxy> proxy;
        if (!delays.isEmpty() && delays.first() > 0) {
            proxy = std::make_unique<DelayProxy>(server.port(), delays.first());
            if (!proxy->port())
                Bench::die(kProgram, QStringLiteral("the delaying proxy cannot listen"));
            setTestPop3Settings(proxy->port(), 30);
        }
        std::printf("engine_bench: %lld distinct messages; the archive off and on, medians of %d rounds; "
                    "%d ms one way\n",
                    qlonglong(messages.size()), rounds, proxy ? proxy->oneWayDelayMs() : 0);
        archiveTable(server, folder, engine, account, messages, sizes, rounds);
        return 0;
    }
    if (!delays.isEmpty()) {
        std::printf("engine_bench: %lld distinct messages; medians of %d rounds\n", qlonglong(messages.size()), rounds);
        delayTable(server, engine, account, messages, delays, sizes.first(), rounds);
        return 0;
    }

    std::printf("engine_bench: %lld distinct messages; times per message in microseconds\n",
                qlonglong(messages.size()));
    std::printf("%6s %9s %9s %9s %7s %11s %7s %6s | %6s %6s %6s %6s %6s %6s %6s | %8s\n", "N", "raw/s", "piped/s",
                "engine/s", "e/raw", "(rounds)", "e/pipe", "e CPU", "server", "parse", "class", "log",
                "events", "archive", "other", "peak kB");
    for (const int n : sizes) {
        // The machine may be shared: each round runs the three clients back to back, and the
        // rounds' medians are printed, with the range of the rounds' engine/raw ratios.
        constexpr int Rounds = 5;
        QList<double> raw, piped, engineSeconds, ratios;
        double cpu = 0;
        StageClock::Totals stages{};
        for (int round = 0; round < Rounds; ++round) {
            if (!engineOnly) {
                fill(server, messages, n);
                raw << Bench::rawRetrDeleQuit(server, n, true).seconds;
                checkEmptied(server, "raw client");
                fill(server, messages, n);
                piped << rawPipelined(server, n).seconds;
                checkEmptied(server, "pipelined client");
            }
            fill(server, messages, n);
            const EngineRun c = engineRun(engine, account);
            checkEmptied(server, "engine");
            engineSeconds << c.run.seconds;
            if (!engineOnly)
                ratios << c.run.seconds / raw.last();
            cpu += c.run.cpu;
            for (int s = 0; s < EngineStageCount; ++s)
                stages[s] += c.stages[s];
        }
        const double messagesRun = double(Rounds) * n;
        const auto perMessage = [&](EngineStage stage) { return stages[int(stage)] / 1e3 / messagesRun; };
        const double engineMedian = median(engineSeconds);
        const QString range = ratios.isEmpty()
            ? QStringLiteral("-")
            : QStringLiteral("%1-%2").arg(*std::min_element(ratios.begin(), ratios.end()), 0, 'f', 2)
                  .arg(*std::max_element(ratios.begin(), ratios.end()), 0, 'f', 2);
        std::printf("%6d %9.0f %9.0f %9.0f %7.2f %11s %7.2f %6.1f | %6.1f %6.1f %6.1f %6.1f %6.1f %6.1f %6.1f | %8ld\n", n,
                    n / median(raw), n / median(piped), n / engineMedian, median(ratios), qPrintable(range),
                    engineMedian / median(piped), 1e6 * cpu / messagesRun, perMessage(EngineStage::Server),
                    perMessage(EngineStage::Parse), perMessage(EngineStage::ClassifyAndStore),
                    perMessage(EngineStage::Log), perMessage(EngineStage::Events), perMessage(EngineStage::Archive),
                    perMessage(EngineStage::Other),
                    Bench::peakMemoryKb());
        std::fflush(stdout);
    }
    return 0;
}
