/*
 * Picks random loopback ports from 20000 to 32767 and tries up to 200 of them, by listening with a
 * throwaway QTcpServer or binding a caller's socket; it also opens plain blocking connections to
 * such ports.
 */
#include "tests/support/FreePort.h"

#include <QRandomGenerator>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr quint16 kLowest = 20000;
constexpr quint16 kHighest = 32767;

quint16 candidate()
{
    // bounded() excludes its upper end, hence the + 1, so 32767 can be drawn.
    return quint16(QRandomGenerator::global()->bounded(int(kLowest), int(kHighest) + 1));
}
} // namespace

quint16 freeLoopbackPort()
{
    for (int tries = 0; tries < 200; ++tries) {
        const quint16 port = candidate();
        QTcpServer probe;
        // The probe stops listening when it leaves scope, so the returned port is free again for
        // the caller.
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

quint16 bindFreeLoopbackPort(int fd)
{
    for (int tries = 0; tries < 200; ++tries) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const quint16 port = candidate();
        address.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return port;
    }
    return 0;
}

int connectToLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

quint16 listenOnFreeLoopbackPort(int &fd, int backlog)
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const quint16 port = fd < 0 ? 0 : bindFreeLoopbackPort(fd);
    // The port is returned only if listen also succeeds; an opened socket stays in fd either way.
    return port && ::listen(fd, backlog) == 0 ? port : 0;
}
