/*
 * Carries one POP3 session over a socket. It looks up the host on a helper thread, connects
 * non-blocking to each address in turn, and may hand the descriptor to a QSslSocket for TLS. It
 * then writes commands and reads status lines or dot-terminated replies. Every wait goes through a
 * Wait, which cuts it into slices of at most SliceMs, checks the no-progress time-out and a
 * deadline, and runs betweenSlices so that a stop ends the wait after its grace. Unconsumed bytes
 * stay in m_buffer from m_pos onward, so bytes left after one reply begin the next. Failures
 * record text through fail and return a Pop3Code.
 */
#include "engine/pop3/Pop3Connection.h"

#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Qt's own read buffer; while it is full the socket reads no more and the server waits.
constexpr qint64 SocketReadBuffer = 1024 * 1024;

// Judges a line by its prefix alone, so "+OKAY" is Pop3Ok; `length` excludes the line end. An
// empty line or a "+ " continuation is Pop3ProtocolError here, and readStatus decides about
// continuations.
Pop3Code statusOf(const char *line, qsizetype length)
{
    if (length >= 3 && std::memcmp(line, "+OK", 3) == 0)
        return Pop3Ok;
    if (length >= 4 && std::memcmp(line, "-ERR", 4) == 0)
        return Pop3ServerError;
    return Pop3ProtocolError;
}

// The timer starts on the first call, so values count from then; only differences between them
// matter to Wait.
qint64 monotonicMs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

// A name lookup runs on its own thread so that the wait for a slow resolver is sliced like
// every other wait. A lookup that is given up on finishes later by itself.
struct Lookup
{
    // Guards done, error and addresses; the worker fills them under it and then notifies
    // `finished`.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int error = 0;  // getaddrinfo's result
    std::vector<std::pair<sockaddr_storage, socklen_t>> addresses;
};

// The worker captures the shared_ptr and a copy of the host, so a lookup that lookUp gave up on
// can still finish and store its results. AI_NUMERICSERV fits because the port is passed as a
// decimal string.
std::shared_ptr<Lookup> startLookup(const QByteArray &host, quint16 port)
{
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo *found = nullptr;
        const int error = ::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found);
        // The lock is taken only after getaddrinfo returns, so a waiter is never blocked behind
        // the resolver itself.
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->error = error;
        for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
            sockaddr_storage address{};
            // Each result is copied by value into sockaddr_storage because freeaddrinfo releases
            // the list below.
            std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
            lookup->addresses.emplace_back(address, entry->ai_addrlen);
        }
        if (found)
            ::freeaddrinfo(found);
        lookup->done = true;
        lookup->finished.notify_all();
    }).detach();
    return lookup;
}

} // namespace

struct Pop3Connection::Address
{
    sockaddr_storage storage;
    socklen_t length;
};

// One bounded wait: a reply, or connecting. It ends after the time-out without progress, at
// its deadline, or once a requested stop has had its grace (counted for the connection, so
// that a row of waits after a stop does not get a grace each).
class Pop3Connection::Wait
{
public:
    // The deadline and the no-progress clock both start at construction. Example: with budget
    // 30000 and now() at 1000, the deadline is 31000 and the first time-out falls at 1000 +
    // m_timeoutMs.
    Wait(Pop3Connection &connection, qint64 budgetMs, Pop3Code onDeadline)
        : m_connection(connection), m_onDeadline(onDeadline)
    {
        const qint64 start = connection.now();
        m_deadline = start + budgetMs;
        m_lastProgress = start;
    }

    // Waits at most one slice with `waitFor(ms)`, which tells whether anything came.
    Pop3Code slice(const std::function<bool(int)> &waitFor)
    {
        qint64 at = m_connection.now();
        if (at - m_lastProgress >= m_connection.m_timeoutMs)
            return Pop3TimedOut;
        if (at >= m_deadline)
            return m_onDeadline;
        const qint64 left = qMin(m_deadline, m_lastProgress + m_connection.m_timeoutMs) - at;
        const bool progress = waitFor(int(qBound(qint64(1), left, qint64(SliceMs))));
        at = m_connection.now();
        if (progress)
            m_lastProgress = at;
        // An empty slice always gives betweenSlices a turn; a slice that brought data gives one
        // only if SliceMs have passed since the last turn.
        return turn(at, !progress);
    }

    // Something came without waiting: the deadline still counts, and the caller still gets
    // its turn every slice while a long reply streams in.
    Pop3Code progressed()
    {
        const qint64 at = m_connection.now();
        m_lastProgress = at;
        if (at >= m_deadline)
            return m_onDeadline;
        return turn(at, false);
    }

private:
    // m_lastTurn and m_stopSeenAt belong to the connection, so turns are spaced across all Waits
    // and a stop's grace is not renewed by each new Wait. A "no stop" answer clears m_stopSeenAt,
    // so a later stop gets a fresh grace. Example: stop first seen at 10000 with the default grace
    // gives Pop3Cancelled from 10500; after beginStopGrace(3000) at 10200 it ends at 13200.
    Pop3Code turn(qint64 at, bool idle)
    {
        const std::function<bool()> &between = m_connection.m_waiting.betweenSlices;
        // m_lastTurn starts at -SliceMs, so even at clock 0 the first busy slice gets its turn.
        if (!between || (!idle && at - m_connection.m_lastTurn < SliceMs))
            return Pop3Ok;
        Pop3Connection &connection = m_connection;
        connection.m_lastTurn = at;
        if (!between()) {
            connection.m_stopSeenAt = -1;
            return Pop3Ok;
        }
        if (connection.m_stopSeenAt < 0)
            connection.m_stopSeenAt = at;
        const qint64 graceEnd = qMax(connection.m_stopSeenAt, connection.m_graceFrom) + connection.m_stopGraceMs;
        return at >= graceEnd ? Pop3Cancelled : Pop3Ok;
    }

    Pop3Connection &m_connection;
    Pop3Code m_onDeadline;
    qint64 m_deadline = 0;
    qint64 m_lastProgress = 0;
};

// A zero time-out would make every slice return Pop3TimedOut before waiting, so values of zero or
// below become 1 ms.
Pop3Connection::Pop3Connection(int timeoutMs, Pop3Waiting waiting)
    : m_timeoutMs(timeoutMs > 0 ? timeoutMs : 1), m_waiting(std::move(waiting))
{
}

Pop3Connection::~Pop3Connection()
{
    close();
}

// m_graceFrom = now means a stop already seen before this call still gets the full `ms` counted
// from now.
void Pop3Connection::beginStopGrace(int ms)
{
    m_stopGraceMs = ms;
    m_graceFrom = now();
}

// With m_graceFrom at its minimum, qMax in turn always picks m_stopSeenAt, giving the default
// grace.
void Pop3Connection::endStopGrace()
{
    m_stopGraceMs = StopGraceMs;
    m_graceFrom = std::numeric_limits<qint64>::min();
}

// An injected clock lets time be driven from outside; without one the process-wide monotonic timer
// is used.
qint64 Pop3Connection::now() const
{
    return m_waiting.clock ? m_waiting.clock() : monotonicMs();
}

// Example: 30000 gives "30 s", 1500 gives "1.5 s".
QString Pop3Connection::seconds(qint64 ms) const
{
    return QString::number(double(ms) / 1000.0) + QStringLiteral(" s");
}

// Stores the text and passes the code through, so a caller can `return fail(...)`. The text stays
// until open clears it or another fail replaces it.
Pop3Code Pop3Connection::fail(Pop3Code code, const QString &text)
{
    m_failureText = text;
    return code;
}

// Waits on the condition variable one slice at a time. `done` is checked before the code, so a
// lookup that finished during the last slice still counts even if that slice reported a time-out
// or a stop.
Pop3Code Pop3Connection::lookUp(Wait &wait, std::vector<Address> &addresses)
{
    const std::shared_ptr<Lookup> lookup = startLookup(m_host.toUtf8(), m_port);
    for (;;) {
        bool done = false;
        const Pop3Code code = wait.slice([&](int ms) {
            std::unique_lock<std::mutex> lock(lookup->mutex);
            done = lookup->finished.wait_for(lock, std::chrono::milliseconds(ms), [&] { return lookup->done; });
            return done;
        });
        if (done)
            break;
        if (code == Pop3TimedOut)
            return fail(code, QStringLiteral("The name %1 could not be looked up within %2").arg(m_host, seconds(m_timeoutMs)));
        if (code != Pop3Ok)
            return fail(code, QStringLiteral("Stopped while looking up %1").arg(m_host));
    }
    std::lock_guard<std::mutex> lock(lookup->mutex);
    // A resolver error and an empty result both become Pop3HostNotFound; the getaddrinfo code is
    // not reported.
    if (lookup->error != 0 || lookup->addresses.empty())
        return fail(Pop3HostNotFound, QStringLiteral("Host not found: %1").arg(m_host));
    for (const auto &[storage, length] : lookup->addresses)
        addresses.push_back(Address{storage, length});
    return Pop3Ok;
}

Pop3Code Pop3Connection::connectTo(const Address &address, Wait &wait, int &descriptor)
{
    // On failure here, `descriptor` is negative and is returned to open as it is; later failures
    // close it and set it to -1.
    descriptor = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return fail(Pop3SocketError, QStringLiteral("No socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    int error = 0;
    // A non-blocking connect normally reports EINPROGRESS. The loop then waits for writability and
    // reads the outcome from SO_ERROR. An immediate success, which is possible on loopback, leaves
    // `error` at 0 and skips the loop.
    if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address.storage), address.length) != 0) {
        error = errno;
        while (error == EINPROGRESS) {
            bool ready = false;
            const Pop3Code code = wait.slice([&](int ms) {
                pollfd entry{descriptor, POLLOUT, 0};
                ready = ::poll(&entry, 1, ms) > 0;
                return ready;
            });
            if (ready) {
                socklen_t length = sizeof error;
                if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            } else if (code != Pop3Ok) {
                ::close(descriptor);
                descriptor = -1;
                return fail(code, code == Pop3TimedOut
                        ? QStringLiteral("No connection to %1 port %2 within %3").arg(m_host).arg(m_port).arg(seconds(m_timeoutMs))
                        : QStringLiteral("Stopped while connecting to %1").arg(m_host));
            }
        }
    }
    if (error == 0)
        return Pop3Ok;
    ::close(descriptor);
    descriptor = -1;
    const QString why = QString::fromLocal8Bit(std::strerror(error));
    // Only ECONNREFUSED and ETIMEDOUT get codes of their own; any other errno becomes
    // Pop3SocketError, with strerror in the text.
    if (error == ECONNREFUSED)
        return fail(Pop3ConnectionRefused, QStringLiteral("Connection refused by %1 port %2").arg(m_host).arg(m_port));
    return fail(error == ETIMEDOUT ? Pop3TimedOut : Pop3SocketError,
                QStringLiteral("No connection to %1 port %2: %3").arg(m_host).arg(m_port).arg(why));
}

// The previous connection is closed first. One Wait covers both the lookup and every connect
// attempt, so several addresses share one time-out instead of each getting a full one.
Pop3Code Pop3Connection::open(const QString &host, quint16 port, bool implicitTls,
                              const QString &caFile)
{
    close();
    m_failureText.clear();
    m_host = host;
    m_port = port;
    // Looking up and connecting share one time-out.
    Wait wait(*this, m_timeoutMs, Pop3TimedOut);
    std::vector<Address> addresses;
    // If the lookup fails, `addresses` stays empty, the loop is skipped and the lookup's code is
    // returned.
    Pop3Code code = lookUp(wait, addresses);
    int descriptor = -1;
    for (const Address &address : addresses) {
        code = connectTo(address, wait, descriptor);
        // A refused or failed address moves on to the next one. A time-out or a stop ends the
        // loop, because the shared budget or the session is over.
        if (code == Pop3Ok || code == Pop3TimedOut || code == Pop3Cancelled)
            break;
    }
    if (code != Pop3Ok)
        return code;
    m_descriptor = descriptor;
    // Kept for a later startTls after STLS, not only for implicit TLS.
    m_caFile = caFile;
    // Commands are written whole; holding one back until the last is acknowledged only adds
    // a delay to every pipelined batch.
    const int on = 1;
    ::setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return implicitTls ? startTls() : Pop3Ok;
}

// Joins the distinct handshake error texts. It names the peer's certificate, or else the first
// certificate that an error carries. With no handshake errors, the socket's own error string
// explains the failure.
QString Pop3Connection::certificateRefusal() const
{
    QStringList reasons;
    QSslCertificate certificate = m_socket->peerCertificate();
    for (const QSslError &error : m_socket->sslHandshakeErrors()) {
        reasons << error.errorString();
        if (certificate.isNull())
            certificate = error.certificate();
    }
    if (reasons.isEmpty())
        return QStringLiteral("TLS with %1 failed: %2").arg(m_host, m_socket->errorString());
    reasons.removeDuplicates();
    QString text = QStringLiteral("The certificate of %1 was refused: %2").arg(m_host, reasons.join(QStringLiteral("; ")));
    if (!certificate.isNull())
        text += QStringLiteral(" (issued to \"%1\" by \"%2\")")
                    .arg(certificate.subjectDisplayName(), certificate.issuerDisplayName());
    return text;
}

// Allowed once per open. A second call fails while leaving the TLS session as it is.
Pop3Code Pop3Connection::startTls()
{
    if (m_socket)
        return fail(Pop3TlsFailed, QStringLiteral("TLS with %1 has started already").arg(m_host));
    if (!isOpen())
        return fail(Pop3NotConnected, QStringLiteral("Not connected"));
    // Bytes that arrived before the handshake would be plain text injected by someone else.
    char next;
    // Unconsumed bytes in m_buffer, or a byte still in the kernel (MSG_PEEK leaves it there), mean
    // the plain-text stream goes on past the STLS reply. The connection is dropped rather than run
    // into the handshake.
    if (m_pos < m_buffer.size() || ::recv(m_descriptor, &next, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
        close();
        return fail(Pop3ProtocolError, QStringLiteral("%1 sent plain text where TLS should begin").arg(m_host));
    }
    m_socket = std::make_unique<QSslSocket>();
    QSslConfiguration tls = m_socket->sslConfiguration();
    if (!m_caFile.isEmpty())
        tls.addCaCertificates(QSslCertificate::fromPath(m_caFile, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setSslConfiguration(tls);
    m_socket->setPeerVerifyName(m_host);
    // Both outcomes set m_descriptor to -1: on success QSslSocket owns the descriptor, on failure
    // it is closed just above. Either way close() will not close it a second time.
    const bool adopted = m_socket->setSocketDescriptor(m_descriptor);
    if (!adopted)
        ::close(m_descriptor);
    m_descriptor = -1;   // Qt's from here on
    if (!adopted) {
        const QString why = m_socket->errorString();
        close();
        return fail(Pop3SocketError, QStringLiteral("No connection to %1 port %2: %3").arg(m_host).arg(m_port).arg(why));
    }
    // Caps Qt's buffering so that a fast server is held back by TCP rather than filling memory.
    m_socket->setReadBufferSize(SocketReadBuffer);
    m_socket->startClientEncryption();
    Wait wait(*this, m_timeoutMs, Pop3TimedOut);
    // The checks run before each slice: a lost connection, any handshake error, or an error other
    // than unknown or a slice time-out ends the handshake with Pop3TlsFailed.
    while (!m_socket->isEncrypted()) {
        const QAbstractSocket::SocketError error = m_socket->error();
        if (m_socket->state() != QAbstractSocket::ConnectedState || !m_socket->sslHandshakeErrors().isEmpty()
            || (error != QAbstractSocket::UnknownSocketError && error != QAbstractSocket::SocketTimeoutError)) {
            const QString why = certificateRefusal();
            close();
            return fail(Pop3TlsFailed, why);
        }
        const Pop3Code code = wait.slice([this](int ms) { return m_socket->waitForEncrypted(ms); });
        // isEncrypted is checked again so that a handshake finishing in the same slice that hit
        // the time-out or the stop still succeeds.
        if (code != Pop3Ok && !m_socket->isEncrypted()) {
            close();
            return fail(code, code == Pop3TimedOut
                    ? QStringLiteral("TLS with %1 did not start within %2").arg(m_host, seconds(m_timeoutMs))
                    : QStringLiteral("Stopped while starting TLS with %1").arg(m_host));
        }
    }
    return Pop3Ok;
}

// abort drops the connection without flushing queued writes. Clearing the buffer keeps old bytes
// out of the next session. The stop state and m_largestHeld are kept.
void Pop3Connection::close()
{
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_peerClosed = false;
    m_error = 0;
    m_buffer.clear();
    m_pos = 0;
}

// On the plain socket, an end-of-stream or an error seen by an earlier read counts as closed;
// under TLS, Qt's socket state decides.
bool Pop3Connection::isOpen() const
{
    if (!m_socket)
        return m_descriptor >= 0 && !m_peerClosed && m_error == 0;
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

// Buffered bytes come first. Under TLS, waitForReadyRead(0) lets Qt take in bytes already waiting
// without blocking. The plain socket is polled with a zero time-out.
bool Pop3Connection::hasReplyBytes()
{
    if (m_pos < m_buffer.size())
        return true;
    if (m_socket)
        return m_socket->bytesAvailable() > 0 || m_socket->waitForReadyRead(0);
    if (m_descriptor < 0)
        return false;
    pollfd entry{m_descriptor, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

bool Pop3Connection::isEncrypted() const
{
    return m_socket && m_socket->isEncrypted();
}

// Maps the plain socket's recorded state or Qt's error onto Pop3Code. ECONNRESET, EPIPE and
// end-of-stream count as a lost connection. Under TLS, an unlisted error counts as lost once the
// socket is unconnected.
Pop3Code Pop3Connection::socketErrorCode() const
{
    if (!m_socket) {
        if (m_descriptor < 0)
            return Pop3NotConnected;
        if (m_peerClosed || m_error == ECONNRESET || m_error == EPIPE)
            return Pop3ConnectionLost;
        return m_error == ETIMEDOUT ? Pop3TimedOut : Pop3SocketError;
    }
    switch (m_socket->error()) {
    case QAbstractSocket::HostNotFoundError:
        return Pop3HostNotFound;
    case QAbstractSocket::ConnectionRefusedError:
        return Pop3ConnectionRefused;
    case QAbstractSocket::SocketTimeoutError:
        return Pop3TimedOut;
    case QAbstractSocket::RemoteHostClosedError:
        return Pop3ConnectionLost;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return Pop3TlsFailed;
    default:
        return m_socket->state() == QAbstractSocket::UnconnectedState ? Pop3ConnectionLost
                                                                      : Pop3SocketError;
    }
}

// Puts a read or send failure into words and returns the code unchanged. Codes not listed, such as
// Pop3SocketError, use Qt's error string under TLS and strerror of m_error otherwise.
Pop3Code Pop3Connection::readFailure(Pop3Code code)
{
    switch (code) {
    case Pop3TimedOut:
        return fail(code, QStringLiteral("No answer from %1 within %2").arg(m_host, seconds(m_timeoutMs)));
    case Pop3ReplyTooSlow:
        return fail(code, QStringLiteral("A reply from %1 did not end in time").arg(m_host));
    case Pop3ConnectionLost:
        return fail(code, QStringLiteral("%1 closed the connection").arg(m_host));
    case Pop3Cancelled:
        return fail(code, QStringLiteral("Stopped while waiting for %1").arg(m_host));
    case Pop3NotConnected:
        return fail(code, QStringLiteral("Not connected"));
    default:
        return fail(code, QStringLiteral("Connection to %1 failed: %2")
                              .arg(m_host, m_socket ? m_socket->errorString()
                                                    : QString::fromLocal8Bit(std::strerror(m_error))));
    }
}

// Grows m_buffer by ReadChunk, receives into the new space, then shrinks it to what came. errno is
// saved before the resize can touch it. It returns as soon as any bytes arrive; on EAGAIN it polls
// one slice and tries recv again.
Pop3Code Pop3Connection::fillPlain(Wait &wait)
{
    for (;;) {
        if (!isOpen())
            return socketErrorCode();
        const qsizetype old = m_buffer.size();
        m_buffer.resize(old + ReadChunk);
        const ssize_t got = ::recv(m_descriptor, m_buffer.data() + old, size_t(ReadChunk), MSG_DONTWAIT);
        const int error = errno;
        m_buffer.resize(old + qMax<ssize_t>(got, 0));
        if (got > 0)
            return wait.progressed();
        if (got == 0) {
            // recv returning 0 is the peer's end-of-stream; recording it makes isOpen false from
            // now on.
            m_peerClosed = true;
            return Pop3ConnectionLost;
        }
        if (error == EINTR)
            continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            m_error = error;
            return socketErrorCode();
        }
        const Pop3Code code = wait.slice([this](int ms) {
            pollfd entry{m_descriptor, POLLIN, 0};
            return ::poll(&entry, 1, ms) > 0;
        });
        if (code != Pop3Ok)
            return code;
    }
}

Pop3Code Pop3Connection::fill(Wait &wait)
{
    if (!m_socket)
        return m_descriptor >= 0 ? fillPlain(wait) : Pop3NotConnected;
    // Under TLS, decrypted bytes appear only in the socket's buffer, so the wait continues until
    // some are available, then at most ReadChunk of them are moved into m_buffer.
    while (m_socket->bytesAvailable() <= 0) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return socketErrorCode();
        const Pop3Code code = wait.slice([this](int ms) { return m_socket->waitForReadyRead(ms); });
        if (code != Pop3Ok)
            return code;
    }
    const qint64 wanted = qMin<qint64>(m_socket->bytesAvailable(), ReadChunk);
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + wanted);
    const qint64 got = m_socket->read(m_buffer.data() + old, wanted);
    m_buffer.resize(old + qMax<qint64>(got, 0));
    if (got < 0)
        return socketErrorCode();
    return wait.progressed();
}

// Bytes already buffered are served even after the connection closed, so a last reply sent before
// the close can still be read. `scan` marks what has already been searched, so each refill
// searches only new bytes.
Pop3Code Pop3Connection::readStatus(QByteArray *status, bool *continuation)
{
    if (continuation)
        *continuation = false;
    if (!isOpen() && m_pos >= m_buffer.size())
        return readFailure(socketErrorCode());
    Wait wait(*this, m_timeoutMs, Pop3ReplyTooSlow);
    qsizetype scan = m_pos;
    for (;;) {
        const char *begin = m_buffer.constData();
        const void *found = scan < m_buffer.size()
            ? std::memchr(begin + scan, '\n', size_t(m_buffer.size() - scan)) : nullptr;
        if (found) {
            const qsizetype end = static_cast<const char *>(found) - begin;
            // Example: buffer "+OK 2\r\n" with m_pos 0: LF at 6, length 6, minus the CR 5, giving
            // "+OK 2"; m_pos becomes 7, equal to the size, so the buffer empties.
            qsizetype length = end - m_pos;
            if (length > 0 && begin[end - 1] == '\r')
                --length;
            Pop3Code code = statusOf(begin + m_pos, length);
            if (code == Pop3ProtocolError && continuation && length >= 1 && begin[m_pos] == '+'
                && (length == 1 || begin[m_pos + 1] == ' ')) {
                code = Pop3Ok;
                *continuation = true;
            }
            // A non-POP3 line still sets the failure text, returns its content in `status` and is
            // consumed, so the stream stays aligned.
            if (code == Pop3ProtocolError)
                fail(code, QStringLiteral("%1 answered something that is not POP3").arg(m_host));
            if (status)
                *status = QByteArray(begin + m_pos, length);
            m_pos = end + 1;
            if (m_pos == m_buffer.size()) {
                m_buffer.resize(0);
                m_pos = 0;
            }
            return code;
        }
        // Counts only unconsumed bytes with no line end yet. The session is closed because the
        // rest of the line can no longer be skipped reliably.
        if (m_buffer.size() - m_pos > MaxStatusLine) {
            close();
            return fail(Pop3ReplyTooLong, QStringLiteral("%1 sent a status line longer than %2 bytes; the session was closed")
                                              .arg(m_host).arg(MaxStatusLine));
        }
        scan = m_buffer.size();
        // Moves the unfinished line to the front before refilling, so the buffer holds no more
        // than this line and new bytes.
        if (m_pos > 0) {
            m_buffer.remove(0, m_pos);
            scan -= m_pos;
            m_pos = 0;
        }
        const Pop3Code code = fill(wait);
        if (code != Pop3Ok)
            return readFailure(code);
    }
}

// A limit of 0 keeps the whole reply and grants one time-out. Example: a limit of 1048576 bytes
// gives a budget of the time-out plus 1048576 * 1000 / 65536 = 16000 ms.
Pop3Code Pop3Connection::readMultiline(QByteArray &out)
{
    Pop3ReplyBound bound;
    bound.command = "the command";
    if (m_replyLimit > 0)
        bound.keep = m_replyLimit;
    bound.expectedBytes = m_replyLimit;
    return readMultiline(out, bound);
}

Pop3Code Pop3Connection::readMultiline(QByteArray &out, const Pop3ReplyBound &bound)
{
    const qsizetype start = out.size();
    const Pop3Code code = readReplyLines([&out](const char *line, qsizetype length) { out.append(line, length); },
                                         bound, true);
    // Only on Pop3TooLarge is `out` cut back to its size at entry. After other failures, the lines
    // already appended stay.
    if (code == Pop3TooLarge)
        out.truncate(start);
    return code;
}

Pop3Code Pop3Connection::readLines(const LineTaker &take, const Pop3ReplyBound &bound)
{
    return readReplyLines(take, bound, false);
}

// The session is closed because the reply's unread rest leaves the position in the stream unknown.
Pop3Code Pop3Connection::tooLong(const Pop3ReplyBound &bound, const QString &what)
{
    close();
    return fail(Pop3ReplyTooLong, QStringLiteral("The answer of %1 to %2 went on past %3; the session was closed")
                                      .arg(m_host, QString::fromLatin1(bound.command), what));
}

Pop3Code Pop3Connection::readReplyLines(const LineTaker &take, const Pop3ReplyBound &bound, bool kept)
{
    if (!hasTransport())
        return readFailure(Pop3NotConnected);
    // Example: time-out 30000 and expectedBytes 655360 give 30000 + 655360 * 1000 / 65536 = 40000
    // ms.
    const qint64 budgetMs = m_timeoutMs + qMax<qint64>(bound.expectedBytes, 0) * 1000 / MinimumBytesPerSecond;
    Wait wait(*this, budgetMs, Pop3ReplyTooSlow);
    const qsizetype limit = bound.keep;
    qsizetype taken = 0;      // bytes handed to `take`
    qsizetype received = 0;   // bytes of the reply read so far
    qsizetype lines = 0;
    bool discarding = false;  // over the limit: read on to the end, hand over nothing
    bool atLineStart = true;  // m_buffer[m_pos] begins a line (only a discarded line can end elsewhere)
    qsizetype known = 0;      // bytes after m_pos already searched for a line end
    for (;;) {
        const qsizetype held = kept && !discarding ? taken : 0;
        // Counts the buffer plus, when the taker keeps lines, what was handed over before
        // discarding began.
        m_largestHeld = qMax(m_largestHeld, held + m_buffer.size() - m_pos);
        const char *begin = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        while (m_pos < size) {
            // `known` skips the part of an unfinished line already searched, and is reset once a
            // line end is found.
            const void *found = std::memchr(begin + m_pos + known, '\n',
                                            size_t(size - m_pos - known));
            known = 0;
            if (!found) {
                known = size - m_pos;
                break;
            }
            const qsizetype end = static_cast<const char *>(found) - begin + 1;
            const char *line = begin + m_pos;
            const qsizetype length = end - m_pos;
            m_pos = end;
            received += length;
            const bool wholeLine = atLineStart;
            atLineStart = true;
            // The terminator is "." followed by LF or CR LF at a true line start. atLineStart
            // keeps the tail of a dropped fragment from being taken for it.
            if (wholeLine && line[0] == '.' && (length == 2 || (length == 3 && line[1] == '\r'))) {
                if (m_pos == size) {
                    m_buffer.resize(0);
                    m_pos = 0;
                }
                if (!discarding)
                    return Pop3Ok;
                // The terminator reached while discarding keeps the session aligned, so
                // Pop3TooLarge lets it go on.
                return fail(Pop3TooLarge, QStringLiteral("A reply from %1 was larger than %2 bytes").arg(m_host).arg(limit));
            }
            // Line and byte bounds are checked while discarding too, so a reply that never ends
            // stops even when nothing is kept.
            if (++lines > bound.maxLines)
                return tooLong(bound, QStringLiteral("%1 lines").arg(bound.maxLines));
            if (received > bound.maxBytes)
                return tooLong(bound, QStringLiteral("%1 bytes").arg(bound.maxBytes));
            if (discarding)
                continue;
            // Dot-unstuffing: a line starting with "." that is not the terminator loses that one
            // dot.
            const qsizetype stuffed = line[0] == '.' ? 1 : 0;
            take(line + stuffed, length - stuffed);
            taken += length - stuffed;
        }
        const qsizetype unfinished = size - m_pos;
        // Counting the unfinished line stops a line that never ends from growing past maxBytes.
        if (received + unfinished > bound.maxBytes)
            return tooLong(bound, QStringLiteral("%1 bytes").arg(bound.maxBytes));
        // Example: limit 100, 90 bytes taken, 20 unfinished: discarding starts. The 90 already
        // handed over stay with the taker; readMultiline removes them.
        if (!discarding && taken + unfinished > limit)
            discarding = true;
        // While discarding, an unfinished line is kept only while it could still be the end.
        if (discarding && unfinished > 0 && (!atLineStart || unfinished > 2)) {
            received += unfinished;
            m_pos = size;
            known = 0;
            atLineStart = false;
        }
        // Keep only the unfinished line; it is short next to what was consumed.
        if (m_pos > 0) {
            m_buffer.remove(0, m_pos);
            m_pos = 0;
        }
        const Pop3Code code = fill(wait);
        if (code == Pop3ReplyTooSlow)
            return fail(code, QStringLiteral("The answer of %1 to %2 did not end in time (%3)")
                                  .arg(m_host, QString::fromLatin1(bound.command), seconds(budgetMs)));
        if (code != Pop3Ok)
            return readFailure(code);
    }
}

Pop3Code Pop3Connection::send(const QByteArray &line)
{
    QByteArray request;
    request.reserve(line.size() + 2);
    request.append(line).append("\r\n", 2);
    return sendLines(request);
}

// Writes the remainder after each partial send. MSG_NOSIGNAL turns a closed peer into EPIPE rather
// than a signal. On EAGAIN it waits one slice for writability and tries again.
Pop3Code Pop3Connection::sendPlain(const QByteArray &lines)
{
    Wait wait(*this, m_timeoutMs, Pop3TimedOut);
    const char *data = lines.constData();
    qsizetype left = lines.size();
    while (left > 0) {
        const ssize_t sent = ::send(m_descriptor, data, size_t(left), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            left -= sent;
            continue;
        }
        const int error = errno;
        if (sent < 0 && error == EINTR)
            continue;
        if (sent < 0 && error != EAGAIN && error != EWOULDBLOCK) {
            m_error = error;
            return readFailure(socketErrorCode());
        }
        const Pop3Code code = wait.slice([this](int ms) {
            pollfd entry{m_descriptor, POLLOUT, 0};
            return ::poll(&entry, 1, ms) > 0;
        });
        if (code != Pop3Ok)
            return readFailure(code);
    }
    return Pop3Ok;
}

// Checks the connection first, so a known close or error is reported without writing.
Pop3Code Pop3Connection::sendLines(const QByteArray &lines)
{
    if (!isOpen())
        return readFailure(socketErrorCode());
    // One buffer handed over at once leaves the socket in one write.
    if (!m_socket)
        return sendPlain(lines);
    // Under TLS, Qt queues the whole buffer and flush pushes out what it can without waiting, so
    // Pop3Ok does not mean the bytes have left.
    if (m_socket->write(lines) != lines.size())
        return readFailure(socketErrorCode());
    m_socket->flush();
    return Pop3Ok;
}

// The status line is read only after a successful send; a send failure returns its own code.
Pop3Code Pop3Connection::command(const QByteArray &line, QByteArray *status)
{
    const Pop3Code sent = send(line);
    return sent == Pop3Ok ? readStatus(status) : sent;
}
