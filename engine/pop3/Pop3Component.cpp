#include "engine/pop3/Pop3Component.h"

#include "data/InstallSettings.h"
#include "engine/pop3/Pop3BearerLogIn.h"
#include "engine/pop3/Pop3Connection.h"
#include "engine/StageClock.h"
#include "data/VandrelError.h"
#include "data/YieldEvents.h"

#include <QCryptographicHash>
#include <QList>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <utility>

namespace {

const QString ComponentSource = QStringLiteral("EasyMail.POP3");

// A session whose last wait failed is in an unknown place of the protocol: it is closed.
bool endsSession(Pop3Code code)
{
    return code == Pop3TimedOut || code == Pop3ConnectionLost || code == Pop3ProtocolError
        || code == Pop3SocketError || code == Pop3TlsFailed || code == Pop3NotConnected
        || code == Pop3ReplyTooSlow || code == Pop3Cancelled || code == Pop3ReplyTooLong
        || code == Pop3CountUntrusted;
}

// Whether a CAPA listing names `capability` (upper case), with or without arguments.
bool offers(const QByteArray &capabilities, const QByteArray &capability)
{
    for (const QByteArray &line : capabilities.split('\n')) {
        const QByteArray word = line.trimmed().toUpper();
        if (word == capability || word.startsWith(capability + ' '))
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

// Appends "VERB n" and its line end to `batch`, which keeps its capacity from one message to
// the next.
void appendCommand(QByteArray &batch, const char *verb, qint32 n)
{
    char digits[16];
    const char *end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    batch.append(verb).append(' ').append(digits, end - digits).append("\r\n", 2);
}

bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The next word from `at` on, blanks before it skipped; empty at the end.
std::string_view nextWord(const char *&at, const char *end)
{
    while (at < end && isBlank(*at))
        ++at;
    const char *start = at;
    while (at < end && !isBlank(*at))
        ++at;
    return {start, size_t(at - start)};
}

template <typename Number>
bool wholeNumber(std::string_view word, Number &value)
{
    const char *end = word.data() + word.size();
    const auto [rest, error] = std::from_chars(word.data(), end, value);
    return !word.empty() && error == std::errc() && rest == end;
}

// "n size" of a line of a LIST reply (more words may follow); false for a line of another form.
bool listLine(const char *line, qsizetype length, qint32 &n, qint64 &size)
{
    const char *at = line;
    const char *end = line + length;
    return wholeNumber(nextWord(at, end), n) && wholeNumber(nextWord(at, end), size) && n > 0 && size >= 0;
}

// "n id" of a line of a UIDL reply: the id is 1 to 70 characters from 0x21 to 0x7E (RFC 1939).
bool uidlLine(const char *line, qsizetype length, qint32 &n, std::string_view &id)
{
    const char *at = line;
    const char *end = line + length;
    if (!wholeNumber(nextWord(at, end), n) || n <= 0)
        return false;
    id = nextWord(at, end);
    return !id.empty() && id.size() <= 70
        && std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

// FNV-1a: the same digest of an id in every session and on every machine.
quint64 idDigest(std::string_view id)
{
    quint64 digest = 14695981039346656037ULL;
    for (const char c : id) {
        digest ^= quint8(c);
        digest *= 1099511628211ULL;
    }
    return digest;
}

// A -ERR to the log-in whose response code (RFC 2449, 3206) says the mailbox is busy or the
// server in trouble, not that the credentials are wrong.
bool turnedAwayForNow(const QByteArray &status)
{
    const QByteArray text = status.mid(status.startsWith("-ERR") ? 4 : 0).trimmed().toUpper();
    for (const char *code : {"[IN-USE]", "[LOGIN-DELAY]", "[SYS/TEMP]"})
        if (text.startsWith(code))
            return true;
    return false;
}

} // namespace

CPop3Component::CPop3Component() = default;

CPop3Component::~CPop3Component() = default;

int CPop3Component::waitMilliseconds() const
{
    if (TimeoutMilliseconds > 0)
        return TimeoutMilliseconds;
    return Timeout > 0 ? int(Timeout) * 1000 : 30000;
}

Pop3Waiting CPop3Component::waiting()
{
    return Pop3Waiting{m_clock, [this] {
                           {
                               StageClock::Scope events(EngineStage::Events);
                               yieldEvents();
                           }
                           return StopRequested && StopRequested();
                       }};
}

CPop3Component::AnswerGrace CPop3Component::readingToTheEnd()
{
    // The server acts on a DELE or QUIT once sent: cutting the wait for its answer with the
    // stop's half second would only drop the marks, or report a log-out the server confirmed as
    // unanswered. A server that does not answer still holds a stopped run only this long.
    const bool outermost = !m_answerGrace;
    if (outermost && m_connection)
        m_connection->beginStopGrace(AnswerGraceMs);
    m_answerGrace = true;
    return AnswerGrace([this, outermost] {
        if (!outermost)
            return;
        m_answerGrace = false;
        if (m_connection)
            m_connection->endStopGrace();
    });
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

void CPop3Component::abandonDeletions(Pop3Code code)
{
    for (const Deletion &deletion : m_deletions)
        m_deletionResults.push_back({deletion.number, qint16(code)});
    m_deletions.clear();
}

void CPop3Component::dropConnection()
{
    // A session closed under them never learnt whether the server took them; without QUIT it
    // keeps every message.
    abandonDeletions(m_endedBy == Pop3NotConnected ? Pop3ConnectionLost : m_endedBy);
    m_sequence = 0;
    m_depth = PipelineStartDepth;
    m_windowBytes = PipelineStartBytes;
    m_retrievals.clear();
    m_lastAsked = 0;
    m_windowListed = 0;
    m_parsedNumber = 0;
    m_parsed = CPop3Message();
    if (m_connection)
        m_largestHeldBefore = qMax(m_largestHeldBefore, m_connection->largestReplyHeld());
    m_connection.reset();
    m_lastCount = -1;
    m_sizesState = Sizes::NotAsked;
    m_sizes = {};
    m_uniqueIds = {};
    m_uniqueIdsListed = false;
    m_pipelining = false;
}

Pop3Code CPop3Component::noteFailure(Pop3Code code)
{
    if (code != Pop3Ok && code != Pop3ServerError && m_connection)
        LastError = m_connection->failureText();
    if (endsSession(code)) {
        m_endedBy = code;
        m_endedWhy = LastError;
        dropConnection();
    }
    return code;
}

qint16 CPop3Component::noSession()
{
    return failed(m_endedBy, m_endedBy == Pop3NotConnected
                                 ? QStringLiteral("Not connected")
                                 : QStringLiteral("The session ended earlier: %1").arg(m_endedWhy));
}

// ---- the retrievals under way ---------------------------------------------------------------

QByteArray CPop3Component::spareBuffer()
{
    if (m_spareBuffers.empty())
        return QByteArray();
    QByteArray buffer = std::move(m_spareBuffers.back());
    m_spareBuffers.pop_back();
    return buffer;
}

void CPop3Component::recycle(QByteArray &buffer)
{
    // One buffer per place in the window is all that is ever in use; the buffer of a message
    // larger than a window is let go.
    if (buffer.capacity() > 0 && buffer.capacity() <= 2 * PipelineStartBytes
        && m_spareBuffers.size() <= size_t(PipelineStartDepth)) {
        buffer.resize(0);  // keeps its capacity for the next message
        m_spareBuffers.push_back(std::move(buffer));
    }
    buffer = QByteArray();
}

void CPop3Component::countWindow()
{
    qint64 held = 0;
    for (const Retrieval &retrieval : m_retrievals)
        if (!retrieval.wanted)
            held += retrieval.bytes.size();
    m_largestWindowHeld = qMax(m_largestWindowHeld, held);
}

void CPop3Component::fillWindow(QByteArray &batch)
{
    if (!ReadAhead)
        return;
    const size_t depth = m_pipelining ? size_t(m_depth) : 1;
    const qint64 aheadLimit = qMin(m_sizeLimit, ReadAheadMaxBytes);
    while (m_retrievals.size() < depth && m_lastAsked < m_lastCount) {
        const qint32 next = m_lastAsked + 1;
        const qint64 size = m_sizesState == Sizes::Known ? listedSize(next) : -1;
        if (size > aheadLimit)
            return;  // asked for when it is wanted, with nothing before it
        // Without sizes the window is one message: what cannot be counted is not queued.
        if (size < 0 && !m_retrievals.empty())
            return;
        if (m_windowListed + qMax<qint64>(size, 0) > m_windowBytes && !m_retrievals.empty())
            return;
        appendCommand(batch, "RETR", next);
        Retrieval retrieval;
        retrieval.number = next;
        retrieval.sequence = m_sequence++;
        retrieval.listed = qMax<qint64>(size, 0);
        m_retrievals.push_back(std::move(retrieval));
        m_windowListed += qMax<qint64>(size, 0);
        m_lastAsked = next;
    }
}

Pop3Code CPop3Component::sendBatch(const QByteArray &batch)
{
    if (batch.isEmpty())
        return Pop3Ok;
    return noteFailure(m_connection->sendLines(batch));
}

void CPop3Component::growWindow()
{
    m_depth = qMin(2 * m_depth, PipelineMaxDepth);
    m_windowBytes = qMin(2 * m_windowBytes, PipelineMaxBytes);
}

qint64 CPop3Component::now() const
{
    return m_connection ? m_connection->now() : 0;
}

Pop3Code CPop3Component::readDeletionsBefore(quint64 sequence)
{
    while (!m_deletions.empty() && m_deletions.front().sequence < sequence) {
        const Pop3Code code = m_connection->readStatus();
        // Out of step or cut off: the deletion ends with the session, which the caller drops.
        if (code != Pop3Ok && code != Pop3ServerError)
            return endsSession(code) ? code : Pop3ProtocolError;
        m_deletionResults.push_back({m_deletions.front().number, qint16(code)});
        m_deletions.pop_front();
    }
    return Pop3Ok;
}

Pop3Code CPop3Component::readReply(Retrieval &retrieval)
{
    retrieval.read = true;
    // The answers of DELEs sent before it come first.
    Pop3Code code = readDeletionsBefore(retrieval.sequence);
    if (code != Pop3Ok) {
        retrieval.code = code;
        return code;
    }
    retrieval.bytes = spareBuffer();
    code = m_connection->readStatus();
    if (code == Pop3Ok) {
        Pop3ReplyBound bound;
        bound.command = "RETR " + QByteArray::number(retrieval.number);
        bound.keep = retrieval.wanted ? m_sizeLimit : qMin(m_sizeLimit, ReadAheadMaxBytes);
        // Its time fits the size the server listed; an unlisted one may take the limit's.
        const qint64 listed = m_sizesState == Sizes::Known ? listedSize(retrieval.number) : -1;
        bound.expectedBytes = listed >= 0 ? listed : m_sizeLimit;
        code = m_connection->readMultiline(retrieval.bytes, bound);
        if (code == Pop3TooLarge && bound.keep < m_sizeLimit) {
            retrieval.tooLongAhead = true;
            code = Pop3Ok;
        }
    }
    retrieval.code = code;
    if (code != Pop3Ok)
        recycle(retrieval.bytes);
    return code;
}

Pop3Code CPop3Component::readReplies(size_t count)
{
    for (size_t i = 0; i < count && i < m_retrievals.size(); ++i) {
        if (m_retrievals[i].read)
            continue;
        const Pop3Code code = readReply(m_retrievals[i]);
        if (endsSession(code))
            return noteFailure(code);
    }
    countWindow();
    return Pop3Ok;
}

void CPop3Component::dropFirstRetrieval()
{
    Retrieval &first = m_retrievals.front();
    if (m_parsedNumber == first.number) {
        m_parsedNumber = 0;
        m_parsed = CPop3Message();
    }
    m_windowListed -= first.listed;
    recycle(first.bytes);
    m_retrievals.pop_front();
}

Pop3Code CPop3Component::forgetRetrievals()
{
    if (m_retrievals.empty() && m_deletions.empty())
        return Pop3Ok;
    Pop3Code code = readReplies(m_retrievals.size());
    if (code != Pop3Ok)
        return code;
    code = readDeletionsBefore(std::numeric_limits<quint64>::max());
    if (code != Pop3Ok)
        return noteFailure(code);
    while (!m_retrievals.empty())
        dropFirstRetrieval();
    m_lastAsked = 0;
    return Pop3Ok;
}

bool CPop3Component::parseReceived(const QByteArray &bytes, CPop3Message &message) const
{
    const bool parsed = parsePop3Message(bytes.constData(), bytes.size(), message);
    if (parsed) {
        message.Digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        message.ReceivedBytes = bytes.size();
    }
    if (parsed && KeepMessageText)
        message.Text = QByteArray(bytes.constData(), bytes.size());   // the buffer is used again
    return parsed;
}

void CPop3Component::parseAhead()
{
    if (m_parsedNumber != 0 || m_retrievals.empty())
        return;
    Retrieval &first = m_retrievals.front();
    if (!first.read || first.code != Pop3Ok || first.tooLongAhead || first.marked)
        return;
    StageClock::Scope parse(EngineStage::Parse);
    m_parsed = CPop3Message();
    m_parsedOk = parseReceived(first.bytes, m_parsed);
    m_parsedNumber = first.number;
    recycle(first.bytes);
}

// A command of the session: every reply under way comes first on the wire.
Pop3Code CPop3Component::sessionCommand(const QByteArray &line, QByteArray *status)
{
    if (m_pipelining && !m_retrievals.empty()) {
        // Sent at once, so the server goes on while the replies before it are read.
        Pop3Code code = sendBatch(line + "\r\n");
        if (code == Pop3Ok)
            code = forgetRetrievals();
        return code == Pop3Ok ? noteFailure(m_connection->readStatus(status)) : code;
    }
    const Pop3Code forgotten = forgetRetrievals();
    if (forgotten != Pop3Ok)
        return forgotten;
    return noteFailure(m_connection->command(line, status));
}

Pop3Code CPop3Component::readCapabilities(Pop3Connection &connection, QByteArray &capabilities)
{
    capabilities.clear();
    Pop3Code code = connection.command("CAPA");
    if (code == Pop3ServerError)
        return Pop3Ok;  // a server without CAPA: no capabilities
    if (code != Pop3Ok)
        return code;
    Pop3ReplyBound bound;
    bound.command = "CAPA";
    bound.maxLines = CapabilityLines;
    bound.maxBytes = CapabilityBytes;
    bound.expectedBytes = CapabilityBytes;
    return connection.readMultiline(capabilities, bound);
}

Pop3Code CPop3Component::startTlsIfOffered(Pop3Connection &connection, QByteArray &capabilities)
{
    Pop3Code code = readCapabilities(connection, capabilities);
    if (code != Pop3Ok || !offers(capabilities, "STLS"))
        return code;
    QByteArray status;
    code = connection.command("STLS", &status);
    if (code == Pop3ServerError) {
        // Going on in clear text would let anyone who can refuse STLS read the password.
        LastError = QStringLiteral("The server offered TLS and then refused it: %1").arg(QString::fromUtf8(status));
        return code;
    }
    if (code == Pop3Ok)
        code = connection.startTls();
    // What was said in clear text may have been changed on the way (RFC 2595).
    return code == Pop3Ok ? readCapabilities(connection, capabilities) : code;
}

Pop3Code CPop3Component::logIn(Pop3Connection &connection, const QByteArray &apopTimestamp, bool together)
{
    QByteArray status;
    Pop3Code code;
    if (!apopTimestamp.isEmpty()) {
        const QByteArray digest = QCryptographicHash::hash(apopTimestamp + Password.toUtf8(),
                                                           QCryptographicHash::Md5).toHex();
        code = connection.command("APOP " + Account.toUtf8() + ' ' + digest, &status);
    } else if (together) {
        // One round trip: PASS follows USER in the same write. A refused USER is the reason
        // told; the server answers the PASS after it too, and that answer is read past.
        code = connection.sendLines("USER " + Account.toUtf8() + "\r\nPASS " + Password.toUtf8() + "\r\n");
        if (code == Pop3Ok)
            code = connection.readStatus(&status);
        if (code == Pop3Ok || code == Pop3ServerError) {
            QByteArray passStatus;
            const Pop3Code pass = connection.readStatus(&passStatus);
            if (code == Pop3Ok) {
                code = pass;
                status = passStatus;
            }
        }
    } else {
        code = connection.command("USER " + Account.toUtf8(), &status);
        if (code == Pop3Ok)
            code = connection.command("PASS " + Password.toUtf8(), &status);
    }
    if (code == Pop3ServerError && turnedAwayForNow(status)) {
        LastError = QStringLiteral("The server turned the log-in away for now: %1").arg(QString::fromUtf8(status));
        return Pop3LoginDeferred;
    }
    if (code == Pop3ServerError) {
        LastError = QStringLiteral("The server refused the log-in: %1").arg(QString::fromUtf8(status));
        return Pop3LoginRejected;
    }
    return code;
}

qint16 CPop3Component::Connect()
{
    StageClock::Scope server(EngineStage::Server);
    LastError.clear();
    if (isConnected())
        return failed(Pop3AlreadyConnected, QStringLiteral("Already logged in"));
    dropConnection();
    // The 16-bit property holds ports above 32767 as negative numbers.
    const quint16 port = quint16(MailPort);
    if (MailServer.trimmed().isEmpty() || port == 0)
        return failed(Pop3InvalidArgument, QStringLiteral("No POP3 server or port is set"));
    const bool bearer = !AccessToken.isEmpty();
    if (breaksCommandLine(Account) || breaksCommandLine(bearer ? AccessToken : Password))
        return failed(Pop3UnsafeCredentials,
                      bearer ? QStringLiteral("The login or the access token contains a line break; nothing was sent")
                             : QStringLiteral("The login or the password contains a line break; nothing was sent"));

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
    QByteArray capabilities;
    if (code == Pop3Ok)
        code = implicitTls ? readCapabilities(*connection, capabilities)
                           : startTlsIfOffered(*connection, capabilities);
    if (code != Pop3Ok) {
        if (LastError.isEmpty())
            LastError = connection->failureText();
        return code;
    }

    // A bearer token goes only inside TLS, whatever the account says about passwords.
    if (bearer && !connection->isEncrypted())
        return failed(Pop3NotSecure, QStringLiteral("The access token was not sent: the server offers no TLS (STLS)"));
    const QByteArray stamp = Secure == QLatin1String("APOP") && !bearer ? apopTimestamp(greeting) : QByteArray();
    if (!bearer && Secure != QLatin1String("NO") && !connection->isEncrypted() && stamp.isEmpty())
        return failed(Pop3NotSecure,
                      Secure == QLatin1String("APOP")
                          ? QStringLiteral("The password was not sent: the account asks for secure authentication, "
                                           "and the server offers neither TLS (STLS) nor APOP")
                          : QStringLiteral("The password was not sent: the account asks for secure authentication, "
                                           "and the server offers no TLS (STLS)"));
    const bool pipelining = ReadAhead && offers(capabilities, "PIPELINING");
    if (bearer) {
        Pop3BearerLogIn logIn(*connection, {Account, AccessToken, MailServer.trimmed(), port});
        code = logIn.run(capabilities);
        if (code != Pop3Ok)
            LastError = logIn.reason();
    } else {
        code = logIn(*connection, stamp, pipelining);
    }
    if (code != Pop3Ok) {
        if (LastError.isEmpty())
            LastError = connection->failureText();
        m_largestHeldBefore = qMax(m_largestHeldBefore, connection->largestReplyHeld());
        return code;
    }
    m_connection = std::move(connection);
    m_endedBy = Pop3NotConnected;
    m_pipelining = pipelining;
    // A server that answers CAPA says whether it has UIDL; one that does not may have it anyway.
    m_uniqueIdsOffered = capabilities.isEmpty() || offers(capabilities, "UIDL");
    return Pop3Ok;
}

qint16 CPop3Component::Disconnect()
{
    LastError.clear();
    if (!isConnected()) {
        dropConnection();
        return failed(Pop3NotConnected, QStringLiteral("Not connected"));
    }
    StageClock::Scope server(EngineStage::Server);
    const auto unstoppable = readingToTheEnd();
    // QUIT makes the deletions final: it goes out only once every DELE was answered.
    collectDeletions();
    if (!m_connection) {
        const Pop3Code ended = m_endedBy;
        m_endedBy = Pop3NotConnected;
        return ended;
    }
    // Messages read ahead are not wanted any more: their replies are read past unparsed.
    const Pop3Code code = sessionCommand("QUIT");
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
    StageClock::Scope server(EngineStage::Server);
    QByteArray status;
    // With PIPELINING, STAT, LIST and UIDL go out in one write.
    const bool together = m_pipelining;
    Pop3Code code = together ? forgetRetrievals() : Pop3Ok;
    if (together && code == Pop3Ok) {
        m_batch = m_uniqueIdsOffered ? QByteArrayLiteral("STAT\r\nLIST\r\nUIDL\r\n") : QByteArrayLiteral("STAT\r\nLIST\r\n");
        code = sendBatch(m_batch);
        if (code == Pop3Ok)
            code = noteFailure(m_connection->readStatus(&status));
    } else if (!together) {
        code = sessionCommand("STAT", &status);
    }
    // "+OK count size"
    const QList<QByteArray> words = status.simplified().split(' ');
    bool ok = false;
    const qint64 count = words.size() >= 2 ? words.at(1).toLongLong(&ok) : -1;
    const bool counted = code == Pop3Ok && ok && count >= 0 && count <= std::numeric_limits<qint32>::max();
    if (!counted && together && isConnected()) {
        // The replies sent along are read past, so that the session goes on in step.
        loadSizes(-1, true);
        if (isConnected())
            loadUniqueIds(-1, true);
        m_sizes = {};
        m_uniqueIds = {};
        m_uniqueIdsListed = false;
        m_sizesState = Sizes::NotAsked;
    }
    if (code != Pop3Ok)
        throw VandrelException(ErrorCodes::ComponentError,
                               QStringLiteral("POP3 STAT failed (code %1)").arg(int(code)), source);
    if (!counted)
        throw VandrelException(ErrorCodes::ComponentError,
                               QStringLiteral("POP3 STAT gave no message count"), source);
    // Every message has bytes: a count above the size is no mailbox's.
    bool sized = false;
    const qint64 octets = words.value(2).toLongLong(&sized);
    if (sized && count > octets)
        distrustCount(QStringLiteral("The server counted %1 messages in %2 bytes (STAT), which no mailbox holds; "
                                     "the session was closed")
                          .arg(count)
                          .arg(octets));
    loadSizes(qint32(count), together);
    if (!isConnected())
        throw VandrelException(ErrorCodes::ComponentError,
                               QStringLiteral("POP3 LIST failed: %1").arg(LastError), source);
    if (m_sizesState == Sizes::Known && qint64(m_sizes.size()) != count)
        distrustCount(QStringLiteral("The server counted %1 messages (STAT) but listed %2 (LIST); "
                                     "the session was closed")
                          .arg(count)
                          .arg(m_sizes.size()));
    loadUniqueIds(qint32(count), together);
    if (!isConnected())
        throw VandrelException(ErrorCodes::ComponentError,
                               QStringLiteral("POP3 UIDL failed: %1").arg(LastError), source);
    m_lastCount = qint32(count);
    return m_lastCount;
}

void CPop3Component::distrustCount(const QString &why)
{
    LastError = why;
    m_endedBy = Pop3CountUntrusted;
    m_endedWhy = why;
    dropConnection();
    throw VandrelException(ErrorCodes::ComponentError, why, QStringLiteral("CPop3Component.GetDownloadableCount"));
}

Pop3ReplyBound CPop3Component::listingBound(const char *command, qint32 count, qsizetype lineBytes) const
{
    Pop3ReplyBound bound;
    bound.command = command;
    if (count >= 0) {
        // A line a message, and the closing dot.
        bound.maxLines = count;
        bound.maxBytes = qsizetype(count) * lineBytes + 3;
    } else {
        bound.maxBytes = m_sizeLimit;
    }
    bound.expectedBytes = bound.maxBytes;
    return bound;
}

void CPop3Component::loadSizes(qint32 count, bool sent)
{
    m_sizes = {};
    m_sizesState = Sizes::Unavailable;
    Pop3Code code = sent ? noteFailure(m_connection->readStatus()) : sessionCommand("LIST");
    if (code != Pop3Ok)
        return;
    // Each line is taken as it arrives, so the reply itself is never held. Servers list in
    // ascending order; a number out of order or past the count is not taken, so the table
    // holds each message once whatever the server sends.
    std::vector<ListedSize> sizes;
    // Room for every message of the count, as far as a reply within the limit can list them (a
    // line takes at least 4 bytes): the table is not copied as it grows, and room that no line
    // fills is never touched.
    sizes.reserve(size_t(qBound<qint64>(0, qint64(count), m_sizeLimit / 4)));
    code = noteFailure(m_connection->readLines(
        [&sizes, count](const char *line, qsizetype length) {
            qint32 n = 0;
            qint64 size = 0;
            if (listLine(line, length, n, size) && n <= count && (sizes.empty() || n > sizes.back().number))
                sizes.push_back({n, size});
        },
        listingBound("LIST", count, ListLineBytes)));
    if (code != Pop3Ok)
        return;  // sizes unknown
    m_sizes = std::move(sizes);
    m_sizesState = Sizes::Known;
}

void CPop3Component::loadUniqueIds(qint32 count, bool sent)
{
    m_uniqueIds = {};
    m_uniqueIdsListed = false;
    if (!m_uniqueIdsOffered || (sent ? noteFailure(m_connection->readStatus()) : sessionCommand("UIDL")) != Pop3Ok)
        return;   // an optional command: without it, the caller tells messages apart itself
    std::vector<ListedId> ids;
    ids.reserve(size_t(qBound<qint64>(0, qint64(count), m_sizeLimit / 4)));
    const Pop3Code code = noteFailure(m_connection->readLines(
        [&ids, count](const char *line, qsizetype length) {
            qint32 n = 0;
            std::string_view id;
            if (uidlLine(line, length, n, id) && n <= count && (ids.empty() || n > ids.back().number))
                ids.push_back({n, idDigest(id)});
        },
        listingBound("UIDL", count, UidlLineBytes)));
    if (code == Pop3Ok) {
        m_uniqueIds = std::move(ids);
        m_uniqueIdsListed = true;
    }
}

QVector<qint32> CPop3Component::ListedNumbers() const
{
    QVector<qint32> numbers;
    if (m_sizesState == Sizes::Known) {
        numbers.reserve(qsizetype(m_sizes.size()));
        for (const ListedSize &entry : m_sizes)
            numbers << entry.number;
    } else {
        numbers.reserve(qsizetype(m_uniqueIds.size()));
        for (const ListedId &entry : m_uniqueIds)
            numbers << entry.number;
    }
    return numbers;
}

QString CPop3Component::UniqueId(qint32 n) const
{
    const auto found = std::lower_bound(m_uniqueIds.begin(), m_uniqueIds.end(), n,
                                        [](const ListedId &entry, qint32 number) { return entry.number < number; });
    if (found == m_uniqueIds.end() || found->number != n)
        return QString();
    return QStringLiteral("%1").arg(found->digest, 16, 16, QLatin1Char('0'));
}

qint64 CPop3Component::listedSize(qint32 n) const
{
    const auto found = std::lower_bound(m_sizes.begin(), m_sizes.end(), n,
                                        [](const ListedSize &entry, qint32 number) { return entry.number < number; });
    return found != m_sizes.end() && found->number == n ? found->octets : -1;
}

qint64 CPop3Component::messageSize(qint32 n, Pop3Code &code)
{
    code = Pop3Ok;
    if (m_sizesState == Sizes::Known)
        return listedSize(n);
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
    StageClock::Scope server(EngineStage::Server);

    // Messages asked for ahead and passed over by the caller are read past.
    while (!m_retrievals.empty() && m_retrievals.front().number < n) {
        const Pop3Code code = readReplies(1);
        if (code != Pop3Ok)
            return -code;
        dropFirstRetrieval();
    }
    bool waitsForReply = false;
    if (m_retrievals.empty() || m_retrievals.front().number != n || m_retrievals.front().tooLongAhead
        || m_retrievals.front().marked) {
        Pop3Code code = forgetRetrievals();
        if (code != Pop3Ok)
            return -code;
        const qint64 size = messageSize(n, code);
        if (code != Pop3Ok)
            return -code;
        if (refuseLarge(n, size))
            return -Pop3TooLarge;
        Retrieval wanted;
        wanted.number = n;
        wanted.sequence = m_sequence++;
        wanted.wanted = true;
        m_retrievals.push_back(std::move(wanted));
        m_lastAsked = n;
        m_batch.resize(0);
        appendCommand(m_batch, "RETR", n);
        if (m_pipelining)
            fillWindow(m_batch);
        code = sendBatch(m_batch);
        if (code != Pop3Ok)
            return -code;
    } else {
        // Asked for ahead and not begun yet: the window ran dry.
        waitsForReply = m_pipelining && !m_retrievals.front().read && !m_connection->hasReplyBytes();
    }
    const qint64 waitStart = waitsForReply ? now() : 0;
    const Pop3Code code = readReplies(1);
    if (code != Pop3Ok)
        return -code;
    // The path holds more than the window: a wider one keeps the server sending.
    const bool grown = waitsForReply && now() - waitStart >= GrowAfterMs && m_depth < PipelineMaxDepth;
    if (grown)
        growWindow();
    Retrieval retrieval = std::move(m_retrievals.front());
    m_retrievals.pop_front();
    m_windowListed -= retrieval.listed;
    if (retrieval.code == Pop3TooLarge)
        LastError = QStringLiteral("Message %1 is more than the limit of %2 bytes: not downloaded, left on the server")
                        .arg(n)
                        .arg(m_sizeLimit);
    if (retrieval.code != Pop3Ok)
        return -retrieval.code;
    CPop3Message message;
    const bool parsedAhead = m_parsedNumber == n;
    if (parsedAhead) {
        message = std::move(m_parsed);
        m_parsed = CPop3Message();
        m_parsedNumber = 0;
    }
    // The server works on the next message while this one is parsed.
    if (m_retrievals.empty() || grown) {
        m_batch.resize(0);
        fillWindow(m_batch);
        sendBatch(m_batch);  // a failure is told by the next call
    }
    bool parsed = m_parsedOk;
    if (!parsedAhead) {
        StageClock::Scope parse(EngineStage::Parse);
        parsed = parseReceived(retrieval.bytes, message);
    }
    recycle(retrieval.bytes);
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
    StageClock::Scope server(EngineStage::Server);
    if (!m_pipelining)
        return deleteInTurn(n);
    sendDeletion(n);
    collectDeletions();
    // Its result is the last one: those before stay for takeDeletionResults.
    const DeletionResult result = m_deletionResults.back();
    m_deletionResults.pop_back();
    return result.code;
}

Pop3Code CPop3Component::deleteInTurn(qint32 n)
{
    const auto unstoppable = readingToTheEnd();
    // The reply under way is read before the DELE goes out.
    Pop3Code code = readReplies(m_retrievals.size());
    if (code != Pop3Ok)
        return code;
    m_batch.resize(0);
    appendCommand(m_batch, "DELE", n);
    code = sendBatch(m_batch);
    if (code != Pop3Ok)
        return code;
    parseAhead();
    code = noteFailure(m_connection->readStatus());
    // A message read ahead and then marked is not handed out any more.
    for (size_t i = 0; i < m_retrievals.size(); ++i) {
        if (m_retrievals[i].number != n)
            continue;
        if (m_parsedNumber == n) {
            m_parsedNumber = 0;
            m_parsed = CPop3Message();
        }
        m_windowListed -= m_retrievals[i].listed;
        recycle(m_retrievals[i].bytes);
        m_retrievals.erase(m_retrievals.begin() + qsizetype(i));
        break;
    }
    return code;
}

void CPop3Component::sendDeletion(qint32 n)
{
    LastError.clear();
    if (!m_connection) {
        m_deletionResults.push_back({n, noSession()});
        return;
    }
    if (n < 1) {
        m_deletionResults.push_back({n, failed(Pop3InvalidArgument, QStringLiteral("No message number %1").arg(n))});
        return;
    }
    StageClock::Scope server(EngineStage::Server);
    if (!m_pipelining) {
        m_deletionResults.push_back({n, deleteInTurn(n)});
        return;
    }
    // A message asked for ahead and marked now is not handed out any more.
    for (Retrieval &retrieval : m_retrievals)
        if (retrieval.number == n)
            retrieval.marked = true;
    m_batch.resize(0);
    appendCommand(m_batch, "DELE", n);
    m_deletions.push_back({n, m_sequence++});
    fillWindow(m_batch);
    sendBatch(m_batch);   // a failure ends the session, and this deletion with it
}

std::vector<CPop3Component::DeletionResult> CPop3Component::takeDeletionResults()
{
    return std::exchange(m_deletionResults, {});
}

void CPop3Component::collectDeletions()
{
    if (m_deletions.empty() || !m_connection)
        return;
    StageClock::Scope server(EngineStage::Server);
    const auto unstoppable = readingToTheEnd();
    const quint64 last = m_deletions.back().sequence;
    size_t before = 0;
    while (before < m_retrievals.size() && m_retrievals[before].sequence < last)
        ++before;
    if (readReplies(before) != Pop3Ok)
        return;   // noted: the deletions ended with the session
    // The next message is parsed while the server answers.
    parseAhead();
    const Pop3Code code = readDeletionsBefore(last + 1);
    if (code != Pop3Ok)
        noteFailure(code);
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
