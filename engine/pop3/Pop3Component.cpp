#include "Pop3Component.h"

#include "InstallSettings.h"
#include "Pop3Connection.h"
#include "Pop3ParseWorker.h"
#include "VandrelError.h"

#include <QList>

#include <limits>

namespace {

const QString ComponentSource = QStringLiteral("EasyMail.POP3");

// A session whose last wait failed is in an unknown place of the protocol: it is closed.
bool endsSession(Pop3Code code)
{
    return code == Pop3TimedOut || code == Pop3ConnectionLost || code == Pop3ProtocolError
        || code == Pop3SocketError || code == Pop3TlsFailed || code == Pop3NotConnected;
}

bool offersStls(const QByteArray &capabilities)
{
    for (const QByteArray &line : capabilities.split('\n')) {
        const QByteArray word = line.trimmed().toUpper();
        if (word == "STLS" || word.startsWith("STLS "))
            return true;
    }
    return false;
}

} // namespace

CPop3Component::CPop3Component() = default;

CPop3Component::~CPop3Component()
{
    forgetReadAhead(false);  // a reply still on its way is not waited for
}

int CPop3Component::waitMilliseconds() const
{
    if (TimeoutMilliseconds > 0)
        return TimeoutMilliseconds;
    return Timeout > 0 ? int(Timeout) * 1000 : 30000;
}

bool CPop3Component::isConnected() const
{
    return m_connection && m_connection->isOpen();
}

bool CPop3Component::isEncrypted() const
{
    return isConnected() && m_connection->isEncrypted();
}

void CPop3Component::dropConnection()
{
    forgetReadAhead(false);
    m_connection.reset();
    m_lastCount = -1;
}

Pop3Code CPop3Component::settleReadAhead()
{
    if (!m_ahead.replyPending)
        return Pop3Ok;
    m_ahead.replyPending = false;
    m_messageBuffer.resize(0);
    Pop3Code code = m_connection->readStatus();
    if (code == Pop3Ok)
        code = m_connection->readMultiline(m_messageBuffer);
    m_ahead.code = code;
    if (endsSession(code)) {
        dropConnection();
        return code;
    }
    if (code == Pop3Ok) {
        if (!m_parser)
            m_parser = std::make_unique<Pop3ParseWorker>();
        m_parser->submit(m_messageBuffer);
        m_parsing = m_ahead.number;
    }
    return Pop3Ok;  // a -ERR belongs to the download that asks for that message
}

Pop3Code CPop3Component::forgetReadAhead(bool drain)
{
    if (m_parsing) {
        CPop3Message unused;
        m_parser->take(unused);
        m_parsing = 0;
    }
    Pop3Code code = Pop3Ok;
    if (drain && m_ahead.replyPending && m_connection && m_connection->isOpen()) {
        // Read and thrown away, so the next reply is the next command's.
        QByteArray unused;
        code = m_connection->readStatus();
        if (code == Pop3Ok)
            code = m_connection->readMultiline(unused);
        if (!endsSession(code))
            code = Pop3Ok;
    }
    m_ahead = ReadAheadState();
    return code;
}

void CPop3Component::askAhead(qint32 n)
{
    if (!ReadAhead || n >= m_lastCount || !isConnected())
        return;
    // Only sent: the reply is read by the next call.
    if (m_connection->send("RETR " + QByteArray::number(n + 1)) != Pop3Ok) {
        dropConnection();
        return;
    }
    m_ahead.number = n + 1;
    m_ahead.replyPending = true;
}

// A command of the session: the read-ahead reply (if any) comes first on the wire.
Pop3Code CPop3Component::sessionCommand(const QByteArray &line, QByteArray *status)
{
    const Pop3Code settled = settleReadAhead();
    if (settled != Pop3Ok)
        return settled;
    const Pop3Code code = m_connection->command(line, status);
    if (endsSession(code))
        dropConnection();
    return code;
}

qint16 CPop3Component::Connect()
{
    if (isConnected())
        return Pop3AlreadyConnected;
    dropConnection();
    // The 16-bit property holds ports above 32767 as negative numbers.
    const quint16 port = quint16(MailPort);
    if (MailServer.trimmed().isEmpty() || port == 0)
        return Pop3InvalidArgument;

    auto connection = std::make_unique<Pop3Connection>(waitMilliseconds());
    const bool implicitTls = port == InstallSettings::pop3ImplicitTlsPort();
    Pop3Code code = connection->open(MailServer.trimmed(), port, implicitTls,
                                     InstallSettings::pop3CaFile());
    if (code != Pop3Ok)
        return code;

    code = connection->readStatus();
    if (code == Pop3ServerError)
        return Pop3GreetingRejected;
    if (code != Pop3Ok)
        return code;

    if (!implicitTls) {
        code = connection->command("CAPA");
        if (code == Pop3Ok) {
            QByteArray capabilities;
            code = connection->readMultiline(capabilities);
            if (code != Pop3Ok)
                return code;
            if (offersStls(capabilities)) {
                code = connection->command("STLS");
                if (code != Pop3Ok)
                    return code;
                code = connection->startTls();
                if (code != Pop3Ok)
                    return code;
            }
        } else if (code != Pop3ServerError) {
            return code;  // -ERR only means a server without CAPA
        }
    }

    code = connection->command("USER " + Account.toUtf8());
    if (code == Pop3Ok)
        code = connection->command("PASS " + Password.toUtf8());
    if (code == Pop3ServerError)
        return Pop3LoginRejected;
    if (code != Pop3Ok)
        return code;

    m_connection = std::move(connection);
    return Pop3Ok;
}

qint16 CPop3Component::Disconnect()
{
    if (!isConnected()) {
        dropConnection();
        return Pop3NotConnected;
    }
    // A message read ahead is not wanted any more: read past it without parsing it.
    Pop3Code code = forgetReadAhead(true);
    if (code == Pop3Ok)
        code = sessionCommand("QUIT");
    dropConnection();
    return code;
}

qint32 CPop3Component::GetDownloadableCount()
{
    const QString source = QStringLiteral("CPop3Component.GetDownloadableCount");
    if (!isConnected())
        throw VandrelException(ErrorCodes::ComponentError,
                               QStringLiteral("Not connected to the POP3 server"), source);
    QByteArray status;
    const Pop3Code code = sessionCommand("STAT", &status);
    if (code != Pop3Ok)
        throw VandrelException(ErrorCodes::ComponentError,
                               QStringLiteral("POP3 STAT failed (code %1)").arg(int(code)), source);
    // "+OK count size"
    const QList<QByteArray> words = status.simplified().split(' ');
    bool ok = false;
    const qint64 count = words.size() >= 2 ? words.at(1).toLongLong(&ok) : -1;
    if (!ok || count < 0 || count > std::numeric_limits<qint32>::max())
        throw VandrelException(ErrorCodes::ComponentError,
                               QStringLiteral("POP3 STAT gave no message count"), source);
    m_lastCount = qint32(count);
    return m_lastCount;
}

qint32 CPop3Component::DownloadSingleMessage(qint32 n)
{
    if (!isConnected()) {
        dropConnection();
        return -Pop3NotConnected;
    }
    if (n < 1)
        return -Pop3InvalidArgument;

    CPop3Message message;
    bool parsed = false;
    if (m_ahead.number == n) {
        const Pop3Code settled = settleReadAhead();
        if (settled != Pop3Ok)
            return -settled;
        const Pop3Code code = m_ahead.code;
        m_ahead = ReadAheadState();
        if (code != Pop3Ok)
            return -code;
        askAhead(n);  // the server works on n+1 while the helper finishes n
        parsed = m_parser->take(message);
        m_parsing = 0;
    } else {
        const Pop3Code drained = forgetReadAhead(true);
        if (drained != Pop3Ok) {
            dropConnection();
            return -drained;
        }
        Pop3Code code = m_connection->command("RETR " + QByteArray::number(n));
        if (code == Pop3Ok) {
            m_messageBuffer.resize(0);  // keeps its capacity from the last message
            code = m_connection->readMultiline(m_messageBuffer);
        }
        if (endsSession(code))
            dropConnection();
        if (code != Pop3Ok)
            return -code;
        askAhead(n);
        parsed = parsePop3Message(m_messageBuffer.constData(), m_messageBuffer.size(), message);
    }
    if (!parsed)
        return -Pop3ParseFailed;
    return Messages.add(std::move(message));
}

qint16 CPop3Component::DeleteSingleMessage(qint32 n)
{
    if (!isConnected()) {
        dropConnection();
        return Pop3NotConnected;
    }
    if (n < 1)
        return Pop3InvalidArgument;
    const Pop3Code code = sessionCommand("DELE " + QByteArray::number(n));
    // A message read ahead and then marked is not handed out any more.
    if (m_ahead.number == n)
        forgetReadAhead(true);
    return code;
}

// ---- local messages -------------------------------------------------------------------------

const CPop3Message &CPop3Messages::operator()(qint32 i) const
{
    if (i < 0 || size_t(i) >= m_messages.size())
        throw VandrelException(ErrorCodes::ComponentError,
                               QStringLiteral("No downloaded message with index %1").arg(i),
                               ComponentSource);
    return m_messages[size_t(i)];
}

qint32 CPop3Messages::Count() const
{
    return qint32(m_messages.size());
}

void CPop3Messages::DeleteAll()
{
    m_messages.clear();
}

qint32 CPop3Messages::add(CPop3Message &&message)
{
    m_messages.push_back(std::move(message));
    return qint32(m_messages.size() - 1);
}

qint16 CMimeParts::Count() const
{
    return qint16(parts.size());
}

const CMimePart &CMimeParts::operator()(qint16 k) const
{
    if (k < 1 || size_t(k) > parts.size())
        throw VandrelException(ErrorCodes::ComponentError,
                               QStringLiteral("No MIME part number %1").arg(k), ComponentSource);
    return parts[size_t(k - 1)];
}

QString CMimePart::GetChunk(qint32 maxChars, qint16) const
{
    if (maxChars <= 0)
        return QString();
    return maxChars >= Content.size() ? Content : Content.left(maxChars);
}
