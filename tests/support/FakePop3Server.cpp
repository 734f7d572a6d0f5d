/*
 * Runs a one-connection POP3 server on a loopback socket in a thread of its own. It answers either
 * from an ordered script of steps or, in mailbox mode, from a list of stored messages. The test
 * thread sets the script and options before start(). After that, only the server thread runs
 * serve(), which reads lines through readLine(), tries the next script step first, then the
 * mailbox, then the bare LIST/UIDL fallbacks, and writes through reply(). What the test thread
 * reads back (commands, dialogue, failure, expunged, loggedOut) is guarded by m_mutex, and m_stop,
 * checked between 50 ms poll slices while reading or flooding, lets the destructor end the thread.
 */
#include "tests/support/FakePop3Server.h"

#include "tests/support/FreePort.h"

#include <QCryptographicHash>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// Blocking waits are cut into slices so the destructor never waits long for the thread.
constexpr int SliceMs = 50;

// Waits until fd is readable; false when the server is stopping.
bool waitReadable(int fd, const std::atomic<bool> &stop)
{
    // A timeout or EINTR just polls again, and any other poll error gives false; a hang-up also
    // counts as readable, so the following recv sees the close.
    while (!stop.load()) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, SliceMs);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

} // namespace

FakePop3Server::FakePop3Server()
{
    // On failure the reason is kept for failure() and port() stays 0.
    const quint16 port = listenOnFreeLoopbackPort(m_listenFd, 4);
    if (!port) {
        m_failure = QStringLiteral("fake POP3 server cannot listen on loopback");
        return;
    }
    m_port = port;
}

FakePop3Server::~FakePop3Server()
{
    // Set before the join so the thread leaves its sliced waits; the listening socket is closed
    // only after the join, when nothing polls it any more.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

void FakePop3Server::greet(const QByteArray &reply, After after)
{
    // The command stays empty because the greeting is performed before any line is read and is
    // never matched against one.
    m_greeting = Step{QByteArray(), reply, after};
}

FakePop3Server &FakePop3Server::on(const QByteArray &command, const QByteArray &reply, After after)
{
    m_steps.append(Step{command, reply, after});
    return *this;
}

FakePop3Server &FakePop3Server::scriptLogin()
{
    // This CAPA is a scripted step, unlike the CAPA built in mailboxReply(); "USER " and "PASS "
    // with the trailing space match any name or password.
    on("CAPA", m_pipelining ? "+OK capabilities\r\nUSER\r\nUIDL\r\nPIPELINING\r\n.\r\n"
                            : "+OK capabilities\r\nUSER\r\nUIDL\r\n.\r\n");
    on("USER ", "+OK\r\n");
    on("PASS ", "+OK logged in\r\n");
    return *this;
}

void FakePop3Server::serveMailbox(const QList<QByteArray> &messages)
{
    m_mailboxMode = true;
    m_mailbox.clear();
    for (QByteArray message : messages) {
        // CR LF line ends and dot-stuffing, as a server sends a stored message.
        message.replace("\r\n", "\n").replace('\r', '\n');
        if (!message.endsWith('\n'))
            message += '\n';
        QByteArray wire;
        for (const QByteArray &line : message.left(message.size() - 1).split('\n'))
            wire += (line.startsWith('.') ? "." + line : line) + "\r\n";
        m_mailbox << wire;
    }
    // Clears every deletion mark and keeps m_marked as long as m_mailbox, which mailboxReply()
    // relies on when it indexes both.
    m_marked = QList<bool>(m_mailbox.size(), false);
}

QList<int> FakePop3Server::expunged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_expunged;
}

bool FakePop3Server::loggedOut() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loggedOut;
}

bool FakePop3Server::mailboxReply(const QByteArray &line, QByteArray &reply, bool &close)
{
    // n comes from the second space-separated word; exists holds only for a number from 1 to the
    // mailbox size whose message is unmarked, so after DELE 2 in a two-message box, "RETR 2" and
    // "RETR 3" both get -ERR.
    const QList<QByteArray> words = line.split(' ');
    const QByteArray verb = words.value(0).toUpper();
    bool isNumber = false;
    const int n = words.value(1).toInt(&isNumber);
    const bool exists = isNumber && n >= 1 && n <= m_mailbox.size() && !m_marked.at(n - 1);
    close = false;
    if (verb == "CAPA") {
        // UIDL is left out of CAPA exactly when UIDL is refused below.
        const QByteArray uidl = m_uniqueIds == UniqueIds::None ? QByteArray() : QByteArray("UIDL\r\n");
        reply = "+OK\r\nUSER\r\n" + uidl + (m_pipelining ? "PIPELINING\r\n" : "") + ".\r\n";
    } else if (verb == "USER" || verb == "PASS" || verb == "NOOP") {
        reply = "+OK\r\n";
    } else if (verb == "STAT") {
        int count = 0;
        qsizetype size = 0;
        // Counts and sizes cover unmarked messages only, in their wire form (CR LF, dot-stuffed),
        // without the closing ".\r\n".
        for (int i = 0; i < m_mailbox.size(); ++i) {
            if (!m_marked.at(i)) {
                ++count;
                size += m_mailbox.at(i).size();
            }
        }
        reply = "+OK " + QByteArray::number(count) + ' ' + QByteArray::number(size) + "\r\n";
    } else if (verb == "LIST") {
        if (words.size() > 1) {
            reply = exists ? "+OK " + QByteArray::number(n) + ' ' + QByteArray::number(m_mailbox.at(n - 1).size()) + "\r\n"
                           : QByteArray("-ERR no such message\r\n");
        } else {
            reply = "+OK scan listing follows\r\n";
            // Marked messages are skipped but the others keep their numbers: with three messages
            // and 2 marked, the listing shows 1 and 3.
            for (int i = 0; i < m_mailbox.size(); ++i)
                if (!m_marked.at(i))
                    reply += QByteArray::number(i + 1) + ' ' + QByteArray::number(m_mailbox.at(i).size()) + "\r\n";
            reply += ".\r\n";
        }
    } else if (verb == "UIDL" && m_uniqueIds == UniqueIds::None) {
        // Tested before the other UIDL branch, so uniqueIdOf() is never reached with
        // UniqueIds::None.
        reply = "-ERR no UIDL here\r\n";
    } else if (verb == "UIDL" && words.size() == 1) {
        reply = "+OK\r\n";
        for (int i = 0; i < m_mailbox.size(); ++i)
            if (!m_marked.at(i))
                reply += QByteArray::number(i + 1) + ' ' + uniqueIdOf(i) + "\r\n";
        reply += ".\r\n";
    } else if (verb == "RETR") {
        reply = exists ? "+OK " + QByteArray::number(m_mailbox.at(n - 1).size()) + " octets\r\n"
                + m_mailbox.at(n - 1) + ".\r\n"
                       : QByteArray("-ERR no such message\r\n");
    } else if (verb == "DELE") {
        // Only marks the message; a second DELE of the same number is refused because exists is
        // false for marked messages.
        if (exists)
            m_marked[n - 1] = true;
        reply = exists ? "+OK marked\r\n" : "-ERR no such message\r\n";
    } else if (verb == "RSET") {
        m_marked.fill(false);
        reply = "+OK\r\n";
    } else if (verb == "QUIT") {
        // Locked because expunged() and loggedOut() read these from the test thread; the numbers
        // come out ascending since i runs upward.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < m_marked.size(); ++i)
            if (m_marked.at(i))
                m_expunged << i + 1;
        m_loggedOut = true;
        reply = "+OK bye\r\n";
        close = true;
    } else {
        // Unknown verbs, and UIDL with an argument while ids are offered, return false and leave
        // the line to serve()'s other branches.
        return false;
    }
    return true;
}

QByteArray FakePop3Server::uniqueIdOf(int i) const
{
    switch (m_uniqueIds) {
    case UniqueIds::ByNumber:
        return QByteArray::number(i + 1);
    case UniqueIds::BySize:
        // Two messages of equal wire size get the same id.
        return QByteArray::number(m_mailbox.at(i).size());
    // ByContent and None both fall through to the digest below.
    case UniqueIds::ByContent:
    case UniqueIds::None:
        break;
    }
    // An id that depends on the message only, as a server keeps it from session to session.
    return QCryptographicHash::hash(m_mailbox.at(i), QCryptographicHash::Sha1).toHex();
}

QByteArray FakePop3Server::listingOfStat() const
{
    // "+OK count size"
    const QList<QByteArray> words = m_statReply.simplified().split(' ');
    // A count no listing could match (a test of absurd counts) lists nothing.
    const int count = qMin(words.value(1).toInt(), 100000);
    // Example: a scripted "+OK 3 300\r\n" gives "1 100", "2 100" and "3 100"; "+OK 3 2" gives each
    // size as 1 through qMax.
    const qint64 size = words.value(2).toLongLong();
    QByteArray listing = "+OK\r\n";
    // Before any STAT, word 0 is not "+OK" and the listing is just "+OK\r\n.\r\n"; a count of 0
    // never enters the loop, so size / count never divides by 0.
    for (int n = 1; words.value(0) == "+OK" && n <= count; ++n)
        listing += QByteArray::number(n) + ' ' + QByteArray::number(qMax<qint64>(1, size / count)) + "\r\n";
    return listing + ".\r\n";
}

void FakePop3Server::start()
{
    // Starts the thread once, and only when a socket is open; later calls do nothing because the
    // thread stays joinable until the destructor.
    if (m_listenFd >= 0 && !m_thread.joinable())
        m_thread = std::thread([this] { serve(); });
}

QList<QByteArray> FakePop3Server::commands() const
{
    // Copies under the lock because the server thread appends while lines arrive.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

QString FakePop3Server::failure() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

QStringList FakePop3Server::dialogue() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dialogue;
}

void FakePop3Server::note(const QString &entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dialogue << entry;
}

void FakePop3Server::holdAnswers(const QByteArray &from, const QByteArray &until)
{
    // Upper-cased because serve() compares them with upper-cased command lines.
    m_holdFrom = from.toUpper();
    m_holdUntil = until.toUpper();
}

bool FakePop3Server::reply(int fd, const QByteArray &data)
{
    // While holding, the answer is queued without pace or dialogue entry; both happen when
    // flushHeld() replays it.
    if (m_holding) {
        m_held << data;
        return true;
    }
    // poll with no descriptors only sleeps for m_paceMs.
    if (m_paceMs > 0)
        ::poll(nullptr, 0, m_paceMs);   // the server's own pace
    // Only the status line is noted: "+OK 2 octets\r\nHi\r\n.\r\n" becomes "S: +OK 2 octets".
    const qsizetype end = data.indexOf('\n');
    QByteArray status = end < 0 ? data : data.left(end);
    if (status.endsWith('\r'))
        status.chop(1);
    note(QStringLiteral("S: ") + QString::fromLatin1(status));
    return sendAll(fd, data);
}

void FakePop3Server::setFailure(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keeps the first failure; later ones do not overwrite it.
    if (m_failure.isEmpty())
        m_failure = text;
}

bool FakePop3Server::sendAll(int fd, const QByteArray &data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE;
        // partial sends loop until every byte is out.
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return also counts as failure, so the loop cannot spin without progress.
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

bool FakePop3Server::readLine(int fd, QByteArray &buffer, QByteArray &line)
{
    for (;;) {
        // A line already in the buffer is returned without touching the socket, so pipelined
        // commands from one recv come out over successive calls.
        const qsizetype end = buffer.indexOf('\n');
        if (end >= 0) {
            line = buffer.left(end);
            if (line.endsWith('\r'))
                line.chop(1);
            buffer.remove(0, end + 1);
            return true;
        }
        if (!waitReadable(fd, m_stop))
            return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // 0 means the client closed; that and an error both end the session.
        if (n <= 0)
            return false;
        buffer.append(chunk, n);
        // The buffer held no whole line before this read: its whole lines arrived together.
        const qsizetype last = buffer.lastIndexOf('\n');
        if (last >= 0) {
            QStringList lines;
            for (QByteArray whole : buffer.left(last).split('\n')) {
                if (whole.endsWith('\r'))
                    whole.chop(1);
                lines << QString::fromLatin1(whole);
            }
            // Noted once per read; lines taken later from the buffer are not noted again.
            note(QStringLiteral("C: ") + lines.join(QStringLiteral(" | ")));
        }
    }
}

bool FakePop3Server::flushHeld(int fd)
{
    // Clearing m_holding first makes reply() send instead of queueing again; m_holdDone keeps a
    // later "from" command from starting a second hold.
    m_holding = false;
    m_holdDone = true;
    const QList<QByteArray> held = std::exchange(m_held, {});
    for (const QByteArray &answer : held)
        if (!reply(fd, answer))
            return false;
    return true;
}

void FakePop3Server::silence(int fd)
{
    char chunk[4096];
    // Discards input until the client closes, recv fails, or the server stops.
    while (waitReadable(fd, m_stop) && ::recv(fd, chunk, sizeof chunk, 0) > 0) {
    }
}

void FakePop3Server::trickle(int fd)
{
    // The server's own pace, slow enough that every byte is a separate read for the client.
    constexpr int PauseMs = 2;
    // At 2 ms per byte, 4000 bytes take at least eight seconds; m_stop is checked before each
    // byte.
    for (int i = 0; i < TrickleBytes && !m_stop.load(); ++i) {
        if (!sendAll(fd, "x"))
            return;
        ::poll(nullptr, 0, PauseMs);
    }
    silence(fd);
}

void FakePop3Server::flood(int fd)
{
    // Each line is 1024 bytes, so 64 lines make exactly 64 KiB; offset wraps modulo that size, so
    // the stream stays a run of whole lines across sends.
    const QByteArray line = QByteArray(1022, 'x') + "\r\n";
    QByteArray chunk;
    while (chunk.size() < 64 * 1024)
        chunk += line;
    qint64 sent = 0;
    qsizetype offset = 0;
    // A client that stops reading must not keep this thread from stopping.
    while (sent < FloodBytes && !m_stop.load()) {
        // Polls for writability in slices and sends with MSG_DONTWAIT, so a full socket buffer
        // leads to another poll instead of a blocked send.
        pollfd entry{fd, POLLOUT, 0};
        if (::poll(&entry, 1, SliceMs) <= 0)
            continue;
        const ssize_t n = ::send(fd, chunk.constData() + offset, size_t(chunk.size() - offset),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return;
        sent += n;
        offset = (offset + n) % chunk.size();
    }
    silence(fd);
}

void FakePop3Server::serve()
{
    // A stop before a client connects ends the thread without a failure.
    if (!waitReadable(m_listenFd, m_stop))
        return;
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        setFailure(QStringLiteral("accept failed"));
        return;
    }
    QByteArray buffer;
    // Returns true only for After::Continue; Close ends at once, while Silence, Trickle and Flood
    // end after their blocking loops. An empty reply sends nothing.
    const auto perform = [&](const Step &step) {
        if (!step.reply.isEmpty() && !reply(fd, step.reply))
            return false;
        if (step.after == After::Close)
            note(QStringLiteral("S: [closed]"));
        if (step.after == After::Silence)
            silence(fd);
        else if (step.after == After::Trickle)
            trickle(fd);
        else if (step.after == After::Flood)
            flood(fd);
        return step.after == After::Continue;
    };
    // A greeting with any After but Continue means no command is ever read.
    if (perform(m_greeting)) {
        qsizetype next = 0;
        QByteArray line;
        while (readLine(fd, buffer, line)) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Recorded before matching, so unexpected lines and mailbox-answered lines appear
                // too.
                m_commands.append(line);
            }
            const QByteArray upper = line.toUpper();
            if (!m_holdFrom.isEmpty() && !m_holdDone && !m_holding && upper.startsWith(m_holdFrom))
                m_holding = true;
            // Computed before the answer, so the until command's own answer is held too and goes
            // out last from flushHeld().
            const bool release = m_holding && upper.startsWith(m_holdUntil);
            QByteArray answer;
            bool close = false;
            // The next script step wins over the mailbox; next advances only on a match, so a
            // "RETR 2" step waits for that command while other commands are served from the
            // mailbox.
            if (next < m_steps.size() && line.toUpper().startsWith(m_steps.at(next).command.toUpper())) {
                // Only an exact bare STAT stores its scripted reply for listingOfStat().
                if (upper == "STAT")
                    m_statReply = m_steps.at(next).reply;
                if (!perform(m_steps.at(next++)))
                    break;
            } else if (m_mailboxMode && mailboxReply(line, answer, close)) {
                // mailboxReply() has already applied the command, so a lost QUIT answer still
                // records expunged messages and loggedOut.
                if (!m_loseAnswerTo.isEmpty() && upper.startsWith(m_loseAnswerTo.toUpper())) {
                    note(QStringLiteral("S: [answer lost, closed]"));
                    break;
                }
                if (!reply(fd, answer) || close)
                    break;
            } else if (upper == "LIST" || upper == "UIDL") {
                // Only bare LIST and UIDL get these fallbacks; "LIST 1" is unexpected outside
                // mailbox mode.
                if (!reply(fd, upper == "LIST" ? listingOfStat() : QByteArray("+OK\r\n.\r\n")))
                    break;
            } else {
                // The password stays out of the failure text; the step number counts from 1 and
                // names the step that was expected.
                setFailure(QStringLiteral("unexpected command \"%1\" at step %2")
                               .arg(QString::fromLatin1(line.startsWith("PASS") ? QByteArray("PASS ...") : line))
                               .arg(next + 1));
                // The session goes on after an unexpected command; only a failed send ends it.
                if (!reply(fd, "-ERR unexpected\r\n"))
                    break;
            }
            if (release && !flushHeld(fd))
                break;
        }
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}
