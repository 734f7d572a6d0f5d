/*
 * Implements the benchmark helpers: process CPU time from getrusage, a fatal exit, and the
 * unparsed POP3 baseline client. The client logs in, checks that STAT reports n messages, then
 * retrieves and deletes each message one command at a time and sums their sizes. It returns
 * wall-clock and CPU seconds.
 */
#include "bench/common/BenchCommon.h"

#include "tests/support/DovecotServer.h"
#include "engine/pop3/Pop3Connection.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace Bench {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Adds user and system time, with microseconds scaled to seconds: 1 s and 250000 µs give 1.25.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void die(const char *program, const QString &why)
{
    std::fprintf(stderr, "%s: %s\n", program, qPrintable(why));
    // Exits with status 1, so callers never resume after it.
    std::exit(1);
}

Run rawRetrDeleQuit(const DovecotServer &server, int n, bool timeLogin, quint16 port)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuAtLogin = cpuSeconds();
    Pop3Connection connection(30000);
    if (connection.open(server.host(), port ? port : server.port(), false, QString()) != Pop3Ok
        || connection.readStatus() != Pop3Ok
        || connection.command("USER " + server.user().toUtf8()) != Pop3Ok
        || connection.command("PASS " + server.password().toUtf8()) != Pop3Ok)
        die("bench", QStringLiteral("raw client cannot log in"));
    QByteArray status;
    if (connection.command("STAT", &status) != Pop3Ok || status.split(' ').value(1).toInt() != n)
        die("bench", QStringLiteral("raw client: unexpected STAT ") + QString::fromLatin1(status));
    Run run;
    QByteArray message;
    double cpuStart = cpuAtLogin;
    // Without timeLogin, both the clock and the CPU start are reset after STAT, so only the loop
    // and QUIT count.
    if (!timeLogin) {
        timer.restart();
        cpuStart = cpuSeconds();
    }
    // POP3 numbers messages from 1.
    for (int i = 1; i <= n; ++i) {
        message.resize(0);
        if (connection.command("RETR " + QByteArray::number(i)) != Pop3Ok
            || connection.readMultiline(message) != Pop3Ok
            || connection.command("DELE " + QByteArray::number(i)) != Pop3Ok)
            die("bench", QStringLiteral("raw client failed at message %1").arg(i));
        run.bytes += message.size();
    }
    if (connection.command("QUIT") != Pop3Ok)
        die("bench", QStringLiteral("raw client: QUIT failed"));
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.cpu = cpuSeconds() - cpuStart;
    return run;
}

} // namespace Bench
