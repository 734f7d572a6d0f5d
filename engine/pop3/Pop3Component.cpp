#include "Pop3Component.h"

#include "InstallSettings.h"
#include "Pop3Connection.h"
#include "Pop3ParseWorker.h"
#include "VandrelError.h"
#include "YieldEvents.h"

#include <QCryptographicHash>
#include <QList>

#include <limits>

namespace {

const QString ComponentSource = QStringLiteral("EasyMail.POP3");

// A session whose last wait failed is in an unknown place of the protocol: it is closed.
bool endsSession(Pop3Code code)
{
    return code == Pop3TimedOut || code == Pop3ConnectionLost || code == Pop3ProtocolError
        || code == Pop3SocketError || code == Pop3TlsFailed || code == Pop3NotConnected
        || code == Pop3ReplyTooSlow || code == Pop3Cancelled;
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

// A stored value that would end a command line and start another command.
bool breaksCommandLine(const QString &value)
{
    return value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))
        || value.contains(QChar(0));
}

// The time stamp of a greeting that offers APOP ("+OK ready <1896.697170952@host>"), brackets
// included, or empty.
QByteArray apopTimestamp(const QByteArray &greeting)
{
    const qsizetype open = greeting.indexOf('<');
    const qsizetype close = open < 0 ? -1 : greeting.indexOf('>', open);
    if (close < 0)
        return QByteArray();
    const QByteArray stamp = greeting.mid(open, close - open + 1);
    for (const char c : stamp)
        if (c <= ' ' || c > '~')
            return QByteArray();
    // It has the form of a message id: something@somewhere.
    const qsizetype at = stamp.indexOf('@');
    return at > 1 && at < stamp.size() - 2 ? stamp : QByteArray();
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

Pop3Waiting CPop3Component::waiting()
{
    return Pop3Waiting{m_clock, [this] {
                           yieldEvents();
                           return StopRequested && StopRequested();
                       }};
}

bool CPop3Component::isConnected() const
{
    return m_connection && m_connection->isOpen();
}

bool CPop3Component::isEncrypted() const
{
    return isConnected() && m_connection->isEncrypted();
}

qsizetype CPop3Component::largestReplyHeld() const
{
    return qMax(m_largestHeldBefore, m_connection ? m_connection->largestReplyHeld() : 0);
}

qint16 CPop3Component::failed(Pop3Code code, const QString &why)
{
    LastError = why;
    return code;
}

void CPop3Component::dropConnection()
{
    forgetReadAhead(false);
    if (m_connection)
        m_largestHeldBefore = qMax(m_largestHeldBefore, m_connection->largestReplyHeld());
    m_connection.reset();
    m_lastCount = -1;
    m_sizesState = Sizes::NotAsked;
    m_sizes.clear();
}

Pop3Code CPop3Component::noteFailure(Pop3Code code)
{
    if (code != Pop3Ok && code != Pop3ServerError && m_connection)
        LastError = m_connection->failureText();
    if (endsSession(code)) {
        m_endedBy = code;
        dropConnection();
    }
    return code;
}

qint16 CPop3Component::noSession()
{
    return failed(m_endedBy, m_endedBy == Pop3NotConnected ? QStringLiteral("Not connected")
                                                           : QStringLiteral("The session ended earlier"));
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
    if (endsSession(code))
        return noteFailure(code);
    if (code == Pop3Ok) {
        if (!m_parser)
            m_parser = std::make_unique<Pop3ParseWorker>();
        m_parser->submit(m_messageBuffer);
        m_parsing = m_ahead.number;
    }
    return Pop3Ok;  // -ERR or an oversized reply belongs to the download that asks for it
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
        if (endsSession(code))
            LastError = m_connection->failureText();
        else
            code = Pop3Ok;
    }
    m_ahead = ReadAheadState();
    return code;
}

void CPop3Component::askAhead(qint32 n)
{
    if (!ReadAhead || n >= m_lastCount || !isConnected())
        return;
    const qint64 size = m_sizesState == Sizes::Known ? m_sizes.value(n + 1, -1) : -1;
    if (size > qMin(m_sizeLimit, ReadAheadMaxBytes))
        return;
    // Only sent: the reply is read by the next call.
    if (m_connection->send("RETR " + QByteArray::number(n + 1)) != Pop3Ok) {
        noteFailure(Pop3ConnectionLost);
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
    return noteFailure(m_connection->command(line, status));
}

Pop3Code CPop3Component::startTlsIfOffered(Pop3Connection &connection)
{
    Pop3Code code = connection.command("CAPA");
    if (code == Pop3ServerError)
        return Pop3Ok;  // a server without CAPA
    QByteArray capabilities;
    if (code == Pop3Ok)
        code = connection.readMultiline(capabilities);
    if (code == Pop3TooLarge)
        return Pop3ProtocolError;
    if (code != Pop3Ok || !offersStls(capabilities))
        return code;
    QByteArray status;
    code = connection.command("STLS", &status);
    if (code == Pop3ServerError) {
        // Going on in clear text would let anyone who can refuse STLS read the password.
        LastError = QStringLiteral("The server offered TLS and then refused it: %1").arg(QString::fromUtf8(status));
        return code;
    }
    return code == Pop3Ok ? connection.startTls() : code;
}

Pop3Code CPop3Component::logIn(Pop3Connection &connection, const QByteArray &apopTimestamp)
{
    QByteArray status;
    Pop3Code code;
    if (!apopTimestamp.isEmpty()) {
        const QByteArray digest = QCryptographicHash::hash(apopTimestamp + Password.toUtf8(),
                                                           QCryptographicHash::Md5).toHex();
        code = connection.command("APOP " + Account.toUtf8() + ' ' + digest, &status);
    } else {
        code = connection.command("USER " + Account.toUtf8(), &status);
        if (code == Pop3Ok)
            code = connection.command("PASS " + Password.toUtf8(), &status);
    }
    if (code == Pop3ServerError) {
        LastError = QStringLiteral("The server refused the log-in: %1").arg(QString::fromUtf8(status));
        return Pop3LoginRejected;
    }
    return code;
}

qint16 CPop3Component::Connect()
{
    LastError.clear();
    if (isConnected())
        return failed(Pop3AlreadyConnected, QStringLiteral("Already logged in"));
    dropConnection();
    // The 16-bit property holds ports above 32767 as negative numbers.
    const quint16 port = quint16(MailPort);
    if (MailServer.trimmed().isEmpty() || port == 0)
        return failed(Pop3InvalidArgument, QStringLiteral("No POP3 server or port is set"));
    if (breaksCommandLine(Account) || breaksCommandLine(Password))
        return failed(Pop3UnsafeCredentials,
                      QStringLiteral("The login or the password contains a line break; nothing was sent"));

    m_sizeLimit = InstallSettings::pop3MessageSizeLimit();
    auto connection = std::make_unique<Pop3Connection>(waitMilliseconds(), waiting());
    connection->setReplyLimit(m_sizeLimit);
    const bool implicitTls = port == InstallSettings::pop3ImplicitTlsPort();
    Pop3Code code = connection->open(MailServer.trimmed(), port, implicitTls,
                                     InstallSettings::pop3CaFile());
    QByteArray greeting;
    if (code == Pop3Ok)
        code = connection->readStatus(&greeting);
    if (code == Pop3ServerError)
        return failed(Pop3GreetingRejected,
                      QStringLiteral("The server turned the connection away: %1").arg(QString::fromUtf8(greeting)));
    if (code == Pop3Ok && !implicitTls)
        code = startTlsIfOffered(*connection);
    if (code != Pop3Ok) {
        if (LastError.isEmpty())
            LastError = connection->failureText();
        return code;
    }

    const QByteArray stamp = Secure == QLatin1String("APOP") ? apopTimestamp(greeting) : QByteArray();
    if (Secure != QLatin1String("NO") && !connection->isEncrypted() && stamp.isEmpty())
        return failed(Pop3NotSecure,
                      Secure == QLatin1String("APOP")
                          ? QStringLiteral("The password was not sent: the account asks for secure authentication, "
                                           "and the server offers neither TLS (STLS) nor APOP")
                          : QStringLiteral("The password was not sent: the account asks for secure authentication, "
                                           "and the server offers no TLS (STLS)"));
    code = logIn(*connection, stamp);
    if (code != Pop3Ok) {
        if (LastError.isEmpty())
            LastError = connection->failureText();
        m_largestHeldBefore = qMax(m_largestHeldBefore, connection->largestReplyHeld());
        return code;
    }
    m_connection = std::move(connection);
    m_endedBy = Pop3NotConnected;
    return Pop3Ok;
}

qint16 CPop3Component::Disconnect()
{
    LastError.clear();
    if (!isConnected()) {
        dropConnection();
        return failed(Pop3NotConnected, QStringLiteral("Not connected"));
    }
    // A message read ahead is not wanted any more: read past it without parsing it.
    Pop3Code code = forgetReadAhead(true);
    if (code == Pop3Ok)
        code = sessionCommand("QUIT");
    dropConnection();
    m_endedBy = Pop3NotConnected;
    return code;
}

qint32 CPop3Component::GetDownloadableCount()
{
    LastError.clear();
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
    loadSizes();
    if (!isConnected())
        throw VandrelException(ErrorCodes::ComponentError,
                               QStringLiteral("POP3 LIST failed: %1").arg(LastError), source);
    m_lastCount = qint32(count);
    return m_lastCount;
}

void CPop3Component::loadSizes()
{
    m_sizes.clear();
    m_sizesState = Sizes::Unavailable;
    Pop3Code code = sessionCommand("LIST");
    QByteArray listing;
    if (code == Pop3Ok)
        code = noteFailure(m_connection->readMultiline(listing));
    if (code != Pop3Ok)
        return;  // sizes unknown: a reply that grows past the limit is still stopped
    for (const QByteArray &line : listing.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        bool numbered = false, sized = false;
        const qint32 n = words.value(0).toInt(&numbered);
        const qint64 size = words.value(1).toLongLong(&sized);
        if (numbered && sized && n > 0 && size >= 0)
            m_sizes.insert(n, size);
    }
    m_sizesState = Sizes::Known;
}

qint64 CPop3Component::messageSize(qint32 n, Pop3Code &code)
{
    code = Pop3Ok;
    if (m_sizesState == Sizes::Known)
        return m_sizes.value(n, -1);
    if (m_sizesState == Sizes::Unavailable)
        return -1;
    // No STAT in this session, so no listing: ask for this message alone ("+OK n size").
    QByteArray status;
    code = sessionCommand("LIST " + QByteArray::number(n), &status);
    if (code != Pop3Ok)
        return -1;
    bool ok = false;
    const qint64 size = status.simplified().split(' ').value(2).toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
}

bool CPop3Component::refuseLarge(qint32 n, qint64 size)
{
    if (size <= m_sizeLimit)
        return false;
    LastError = QStringLiteral("Message %1 is %2 bytes, more than the limit of %3 bytes: not downloaded, "
                               "left on the server")
                    .arg(n)
                    .arg(size)
                    .arg(m_sizeLimit);
    return true;
}

qint32 CPop3Component::DownloadSingleMessage(qint32 n)
{
    LastError.clear();
    // A session the server closed while nobody waited on it is not given up here: reading
    // from it tells why it ended.
    if (!m_connection)
        return -qint32(noSession());
    if (n < 1)
        return -qint32(failed(Pop3InvalidArgument, QStringLiteral("No message number %1").arg(n)));

    CPop3Message message;
    bool parsed = false;
    Pop3Code code = Pop3Ok;
    if (m_ahead.number == n) {
        const Pop3Code settled = settleReadAhead();
        if (settled != Pop3Ok)
            return -settled;
        code = m_ahead.code;
        m_ahead = ReadAheadState();
        if (code == Pop3Ok) {
            askAhead(n);  // the server works on n+1 while the helper finishes n
            parsed = m_parser->take(message);
            m_parsing = 0;
        }
    } else {
        const Pop3Code drained = forgetReadAhead(true);
        if (drained != Pop3Ok)
            return -noteFailure(drained);
        const qint64 size = messageSize(n, code);
        if (code == Pop3Ok && refuseLarge(n, size))
            return -Pop3TooLarge;
        if (code == Pop3Ok)
            code = m_connection->command("RETR " + QByteArray::number(n));
        if (code == Pop3Ok) {
            m_messageBuffer.resize(0);  // keeps its capacity from the last message
            code = m_connection->readMultiline(m_messageBuffer);
        }
        noteFailure(code);
        if (code == Pop3Ok) {
            askAhead(n);
            parsed = parsePop3Message(m_messageBuffer.constData(), m_messageBuffer.size(), message);
        }
    }
    if (code == Pop3TooLarge)
        LastError = QStringLiteral("Message %1 is more than the limit of %2 bytes: not downloaded, left on the server")
                        .arg(n)
                        .arg(m_sizeLimit);
    if (code != Pop3Ok)
        return -code;
    if (!parsed)
        return -Pop3ParseFailed;
    return Messages.add(std::move(message));
}

qint16 CPop3Component::DeleteSingleMessage(qint32 n)
{
    LastError.clear();
    if (!m_connection)
        return noSession();
    if (n < 1)
        return failed(Pop3InvalidArgument, QStringLiteral("No message number %1").arg(n));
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
