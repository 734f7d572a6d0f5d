#pragma once

#include "tests/support/ProcessMemory.h"

#include <QString>

class DovecotServer;

// Helpers shared by the benchmarks.
namespace Bench {

using ::peakMemoryKb;        // VmHWM of this process
double cpuSeconds();        // user + system time of this process
[[noreturn]] void die(const char *program, const QString &why);

struct Run
{
    double seconds = 0;   // the measured loop, login excluded
    double cpu = 0;       // this process's CPU time in that loop
    qint64 bytes = 0;
    int refused = 0;      // messages the parser refused (not mail, or broken beyond GMime)
};

// The baseline: RETR and DELE of messages 1..n and QUIT on the component's socket code, no
// parsing; with `timeLogin` the log-in is measured too. Dies when the server does not hold
// exactly n messages. `port` (0: the server's own) reaches the server another way, through a
// delaying proxy for one.
Run rawRetrDeleQuit(const DovecotServer &server, int n, bool timeLogin, quint16 port = 0);

} // namespace Bench
