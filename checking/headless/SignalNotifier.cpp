/*
 * Turns SIGINT and SIGTERM into a Qt signal through a pipe. The handler only writes the signal
 * number as one byte, and a QSocketNotifier on the read end lets the event loop emit signalled.
 * The pipe is a file-scope global because the handler has no object to reach, so only one instance
 * may exist at a time.
 */
#include "checking/headless/SignalNotifier.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void writeSignal(int signalNumber)
{
    // write in a handler may change errno under the code it interrupted, so errno is restored.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // The write end is non-blocking, so a full pipe drops the byte instead of stalling the
    // handler.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void setHandler(int signalNumber, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

SignalNotifier::SignalNotifier(QObject *parent) : QObject(parent)
{
    // Without a pipe no handlers are installed, and the signals keep their default action.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalNotifier::readSignals);
    setHandler(SIGINT, writeSignal);
    setHandler(SIGTERM, writeSignal);
}

SignalNotifier::~SignalNotifier()
{
    setHandler(SIGINT, SIG_DFL);
    setHandler(SIGTERM, SIG_DFL);
    delete m_notifier;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        // Reset to -1 so a later instance starts from closed descriptors.
        fd = -1;
    }
}

void SignalNotifier::readSignals()
{
    unsigned char byte = 0;
    // Reads until the non-blocking pipe is empty, emitting once per byte.
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit signalled(int(byte));
}
