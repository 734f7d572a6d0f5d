#include "Pop3Connection.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include <cstring>

namespace {

// A status line longer than this is garbage, not a slow server.
constexpr qsizetype MaxStatusLine = 64 * 1024;

Pop3Code statusOf(const char *line, qsizetype length)
{
    if (length >= 3 && std::memcmp(line, "+OK", 3) == 0)
        return Pop3Ok;
    if (length >= 4 && std::memcmp(line, "-ERR", 4) == 0)
        return Pop3ServerError;
    return Pop3ProtocolError;
}

} // namespace

Pop3Connection::Pop3Connection(int timeoutMs) : m_timeoutMs(timeoutMs > 0 ? timeoutMs : 1) {}

Pop3Connection::~Pop3Connection()
{
    close();
}

Pop3Code Pop3Connection::open(const QString &host, quint16 port, bool implicitTls,
                              const QString &caFile)
{
    close();
    m_socket = std::make_unique<QSslSocket>();
    m_host = host;
    QSslConfiguration tls = m_socket->sslConfiguration();
    if (!caFile.isEmpty())
        tls.addCaCertificates(QSslCertificate::fromPath(caFile, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setSslConfiguration(tls);
    m_socket->setPeerVerifyName(host);

    if (implicitTls) {
        m_socket->connectToHostEncrypted(host, port);
        if (!m_socket->waitForEncrypted(m_timeoutMs)) {
            const Pop3Code code = socketErrorCode();
            close();
            // Anything but a refused or unknown host during the handshake is a TLS failure.
            return code == Pop3HostNotFound || code == Pop3ConnectionRefused || code == Pop3TimedOut
                ? code : Pop3TlsFailed;
        }
    } else {
        m_socket->connectToHost(host, port);
        if (!m_socket->waitForConnected(m_timeoutMs)) {
            const Pop3Code code = socketErrorCode();
            close();
            return code;
        }
    }
    return Pop3Ok;
}

Pop3Code Pop3Connection::startTls()
{
    if (!isOpen())
        return Pop3NotConnected;
    // Bytes that arrived before the handshake would be plain text injected by someone else.
    if (m_pos < m_buffer.size() || m_socket->bytesAvailable() > 0) {
        close();
        return Pop3ProtocolError;
    }
    m_socket->startClientEncryption();
    if (!m_socket->waitForEncrypted(m_timeoutMs)) {
        const Pop3Code code = socketErrorCode();
        close();
        return code == Pop3TimedOut ? code : Pop3TlsFailed;
    }
    return Pop3Ok;
}

void Pop3Connection::close()
{
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    m_buffer.clear();
    m_pos = 0;
}

bool Pop3Connection::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool Pop3Connection::isEncrypted() const
{
    return m_socket && m_socket->isEncrypted();
}

Pop3Code Pop3Connection::socketErrorCode() const
{
    if (!m_socket)
        return Pop3NotConnected;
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

Pop3Code Pop3Connection::failureCode() const
{
    return socketErrorCode();
}

bool Pop3Connection::fill()
{
    if (!m_socket)
        return false;
    if (m_socket->bytesAvailable() <= 0 && !m_socket->waitForReadyRead(m_timeoutMs)
        && m_socket->bytesAvailable() <= 0)
        return false;
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return true;  // a TLS record without plain text yet; the caller waits again
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + available);
    const qint64 got = m_socket->read(m_buffer.data() + old, available);
    m_buffer.resize(old + qMax<qint64>(got, 0));
    return got >= 0;
}

Pop3Code Pop3Connection::readStatus(QByteArray *status)
{
    if (!isOpen() && m_pos >= m_buffer.size())
        return m_socket ? socketErrorCode() : Pop3NotConnected;
    qsizetype scan = m_pos;
    for (;;) {
        const char *begin = m_buffer.constData();
        const void *found = scan < m_buffer.size()
            ? std::memchr(begin + scan, '\n', size_t(m_buffer.size() - scan)) : nullptr;
        if (found) {
            const qsizetype end = static_cast<const char *>(found) - begin;
            qsizetype length = end - m_pos;
            if (length > 0 && begin[end - 1] == '\r')
                --length;
            const Pop3Code code = statusOf(begin + m_pos, length);
            if (status)
                *status = QByteArray(begin + m_pos, length);
            m_pos = end + 1;
            if (m_pos == m_buffer.size()) {
                m_buffer.resize(0);
                m_pos = 0;
            }
            return code;
        }
        if (m_buffer.size() - m_pos > MaxStatusLine)
            return Pop3ProtocolError;
        scan = m_buffer.size();
        if (m_pos > 0) {
            m_buffer.remove(0, m_pos);
            scan -= m_pos;
            m_pos = 0;
        }
        if (!fill())
            return failureCode();
    }
}

Pop3Code Pop3Connection::readMultiline(QByteArray &out)
{
    if (!m_socket)
        return Pop3NotConnected;
    qsizetype known = 0;  // bytes after m_pos already searched for a line end
    for (;;) {
        const char *begin = m_buffer.constData();
        const qsizetype size = m_buffer.size();
        while (m_pos < size) {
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
            if (line[0] == '.') {
                if (length == 2 || (length == 3 && line[1] == '\r')) {
                    if (m_pos == size) {
                        m_buffer.resize(0);
                        m_pos = 0;
                    }
                    return Pop3Ok;
                }
                out.append(line + 1, length - 1);
            } else {
                out.append(line, length);
            }
        }
        // Keep only the unfinished line; it is short next to what was consumed.
        if (m_pos > 0) {
            m_buffer.remove(0, m_pos);
            m_pos = 0;
        }
        if (!fill())
            return failureCode();
    }
}

Pop3Code Pop3Connection::send(const QByteArray &line)
{
    if (!isOpen())
        return Pop3NotConnected;
    QByteArray request;
    request.reserve(line.size() + 2);
    request.append(line).append("\r\n", 2);
    if (m_socket->write(request) != request.size())
        return socketErrorCode();
    m_socket->flush();
    return Pop3Ok;
}

Pop3Code Pop3Connection::command(const QByteArray &line, QByteArray *status)
{
    const Pop3Code sent = send(line);
    return sent == Pop3Ok ? readStatus(status) : sent;
}
