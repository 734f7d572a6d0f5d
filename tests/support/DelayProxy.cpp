/*
 * Runs a TCP proxy on a free loopback port that forwards each accepted connection to an upstream
 * loopback port, holding every chunk for a fixed delay in each direction. One background thread,
 * started by the constructor and stopped through m_stop by the destructor, polls the listening
 * socket and every relay. Bytes read are queued with a due time and written out once that time
 * passes; an end of stream is passed on only after everything read before it. Each loop waits at
 * most 50 ms, so the stop flag and newly due chunks are noticed within that time.
 */
#include "tests/support/DelayProxy.h"

#include "tests/support/FreePort.h"

#include <QByteArray>

#include <chrono>
#include <deque>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Steady clock, so due times never move with changes to the wall clock.
qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Disabling Nagle's algorithm sends each due chunk at once, so small writes aren't held back
    // on top of the intended delay.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Bytes on their way in one direction: each read is held until its time comes.
struct Direction
{
    struct Chunk
    {
        // Absolute time in nowMs() milliseconds when the chunk may be sent.
        qint64 due;
        QByteArray bytes;
    };
    std::deque<Chunk> chunks;
    // Bytes of the front chunk already sent by an earlier partial send.
    qsizetype sentOfFirst = 0;
    // Bytes queued but not yet fully sent; compared against MaxHeld.
    qint64 held = 0;
    bool sourceClosed = false;   // the end is passed on once everything before it was
    // Set once the write side towards the destination has been shut down.
    bool shutDown = false;
};

// A direction holds at most this much; beyond it the source is read no further and TCP slows
// it down, as a full path would.
constexpr qint64 MaxHeld = 64LL * 1024 * 1024;

} // namespace

struct DelayProxy::Relay
{
    int client = -1;
    int server = -1;
    Direction up;     // client to server
    Direction down;   // server to client
    // Marks the relay for closing at the end of the current loop.
    bool dead = false;
};

// A negative delay is treated as zero; without a port no thread starts.
DelayProxy::DelayProxy(quint16 upstream, int oneWayDelayMs) : m_upstream(upstream), m_delayMs(qMax(0, oneWayDelayMs))
{
    m_port = listenOnFreeLoopbackPort(m_listenFd, 16);
    if (m_port)
        m_thread = std::thread([this] { run(); });
}

DelayProxy::~DelayProxy()
{
    // The thread sees the flag within one 50 ms poll; it is joined before the listening socket
    // closes so it never polls a closed descriptor.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

void DelayProxy::run()
{
    std::vector<std::unique_ptr<Relay>> relays;
    // Drains the socket until it would block. Returns false only on a real error, which kills the
    // relay; going over MaxHeld stops the reading for this round. With a 100 ms delay, bytes read
    // at 1000 become due at 1100.
    const auto receive = [this](int fd, Direction &direction) {
        char chunk[64 * 1024];
        for (;;) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got > 0) {
                direction.chunks.push_back({nowMs() + m_delayMs, QByteArray(chunk, got)});
                direction.held += got;
                if (direction.held > MaxHeld)
                    return true;
                continue;
            }
            if (got == 0) {
                direction.sourceClosed = true;
                return true;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
    };
    // Sends due chunks in order; a partial send keeps its offset and stops this direction until
    // the next round. MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    const auto pass = [](int fd, Direction &direction, qint64 now) {
        while (!direction.chunks.empty() && direction.chunks.front().due <= now) {
            Direction::Chunk &first = direction.chunks.front();
            const ssize_t sent = ::send(fd, first.bytes.constData() + direction.sentOfFirst,
                                        size_t(first.bytes.size() - direction.sentOfFirst), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            direction.sentOfFirst += sent;
            if (direction.sentOfFirst < first.bytes.size())
                return true;
            direction.held -= first.bytes.size();
            direction.sentOfFirst = 0;
            direction.chunks.pop_front();
        }
        if (direction.chunks.empty() && direction.sourceClosed && !direction.shutDown) {
            ::shutdown(fd, SHUT_WR);
            direction.shutDown = true;
        }
        return true;
    };

    while (!m_stop.load()) {
        std::vector<pollfd> entries;
        // The listening socket is entry 0; relay i uses entries 2i+1 for its client and 2i+2 for
        // its server.
        entries.push_back({m_listenFd, POLLIN, 0});
        // The wake-up time is the earliest due chunk, but never more than 50 ms ahead.
        qint64 next = nowMs() + 50;
        for (const auto &relay : relays) {
            // in is the direction read from this socket and out the one written to it.
            const auto events = [&](const Direction &in, const Direction &out) {
                short wanted = 0;
                if (!in.sourceClosed && in.held <= MaxHeld)
                    wanted |= POLLIN;
                // Wanting to write is asked only once something is due.
                if (!out.chunks.empty() && out.chunks.front().due <= nowMs())
                    wanted |= POLLOUT;
                return wanted;
            };
            entries.push_back({relay->client, events(relay->up, relay->down), 0});
            entries.push_back({relay->server, events(relay->down, relay->up), 0});
            for (const Direction *direction : {&relay->up, &relay->down})
                if (!direction->chunks.empty())
                    next = qMin(next, direction->chunks.front().due);
        }
        const int timeout = int(qBound(qint64(0), next - nowMs(), qint64(50)));
        if (::poll(entries.data(), entries.size(), timeout) < 0 && errno != EINTR)
            return;
        if (entries[0].revents & POLLIN) {
            const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // The upstream connection is made per client; if it fails, the client is dropped.
                const int server = connectToLoopback(m_upstream);
                if (server < 0) {
                    ::close(client);
                } else {
                    setNonBlocking(client);
                    setNonBlocking(server);
                    auto relay = std::make_unique<Relay>();
                    relay->client = client;
                    relay->server = server;
                    relays.push_back(std::move(relay));
                }
            }
        }
        const qint64 now = nowMs();
        for (size_t i = 0; i < relays.size(); ++i) {
            Relay &relay = *relays[i];
            // Relays accepted this round have no poll entries yet, so only their sending is done.
            if (i * 2 + 2 < entries.size()) {
                if (entries[i * 2 + 1].revents & (POLLIN | POLLHUP | POLLERR))
                    relay.dead |= !receive(relay.client, relay.up);
                if (entries[i * 2 + 2].revents & (POLLIN | POLLHUP | POLLERR))
                    relay.dead |= !receive(relay.server, relay.down);
            }
            // Sending runs every round, not only on POLLOUT, because chunks become due by time
            // alone.
            relay.dead |= !pass(relay.server, relay.up, now);
            relay.dead |= !pass(relay.client, relay.down, now);
            // Both ends said all they had and it was passed on.
            relay.dead |= relay.up.shutDown && relay.down.shutDown;
        }
        for (auto it = relays.begin(); it != relays.end();) {
            if ((*it)->dead) {
                ::close((*it)->client);
                ::close((*it)->server);
                it = relays.erase(it);
            } else {
                ++it;
            }
        }
    }
    // On stop, every remaining connection is closed.
    for (const auto &relay : relays) {
        ::close(relay->client);
        ::close(relay->server);
    }
}
