/*
 * Reads this process's peak resident size from /proc and resets it, reporting failure as -1 or
 * false rather than throwing.
 */
#include "tests/support/ProcessMemory.h"

#include <QFile>

long peakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

bool resetPeakMemory()
{
    // "5" resets the peak resident size (proc(5), clear_refs).
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1 && refs.flush();
}
