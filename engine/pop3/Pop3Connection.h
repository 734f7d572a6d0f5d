#pragma once

#include "engine/pop3/Pop3Component.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

class QSslSocket;

// How a connection waits. Every wait is cut into slices of at most SliceMs; between slices
// `betweenSlices` runs (the engine lets the user interface have its turn there) and answers
// whether the caller wants the session stopped.
struct Pop3Waiting
{
    std::function<qint64()> clock;        // milliseconds, steady; a monotonic clock when empty
    std::function<bool()> betweenSlices;  // true: stop requested
};

// What one multi-line reply may be, besides the time-out (no byte for that long ends it): how
// much of it is kept, how long it may be, and how long it may take.
struct Pop3ReplyBound
{
    static constexpr qsizetype Unbounded = std::numeric_limits<qsizetype>::max();
    QByteArray command;             // what it answers, for the failure text ("CAPA", "LIST", "RETR 3")
    // Bytes handed over at most; the rest of a longer reply is read and thrown away, and the
    // read returns Pop3TooLarge (the session goes on).
    qsizetype keep = Unbounded;
    // Bytes (line ends included) and lines the reply may have at all: past either the read
    // stops at once with Pop3ReplyTooLong, and the session is in an unknown place.
    qsizetype maxBytes = Unbounded;
    qsizetype maxLines = Unbounded;
    // The size the reply's time is counted for: one time-out, and these bytes at
    // Pop3Connection::MinimumBytesPerSecond. Past that it ends with Pop3ReplyTooSlow.
    qint64 expectedBytes = 0;
};

// The socket side of a POP3 session: connect (plain or TLS), send a command, read a status line
// or a dot-terminated multi-line reply. Blocking for the caller, but every wait is bounded:
// - no byte for the time-out ends it (Pop3TimedOut);
// - a status line must be complete within the time-out and MaxStatusLine bytes, a multi-line
//   reply within the bounds its command gives it (Pop3ReplyBound), so a server that trickles
//   or never ends cannot hold the caller;
// - a requested stop ends every wait StopGraceMs after it was first seen (Pop3Cancelled); a
//   caller that must read an answer the server acts on gives it a grace of its own.
// Plain text runs on the socket descriptor itself; a QSslSocket takes the descriptor over when
// TLS starts. (Qt's socket would join the event loop that every yield runs and wake it twice
// for every write.) The component and the benchmark's raw clients share it.
class Pop3Connection
{
public:
    static constexpr int SliceMs = 50;
    // A stop lets the reply under way go on this long: a reply that is about to end still ends
    // the exchange cleanly, so the session can log out and commit its deletion marks.
    static constexpr int StopGraceMs = 500;
    // The slowest a multi-line reply may come once it has had one time-out.
    static constexpr qint64 MinimumBytesPerSecond = 64 * 1024;
    // A status line (a greeting too) is at most this long (RFC 2449 allows 512 octets).
    static constexpr qsizetype MaxStatusLine = 4096;
    // Bytes taken from the socket at a time; a reply over the limit is noticed within this.
    static constexpr qsizetype ReadChunk = 256 * 1024;

    explicit Pop3Connection(int timeoutMs, Pop3Waiting waiting = {});
    ~Pop3Connection();
    Pop3Connection(const Pop3Connection &) = delete;
    Pop3Connection &operator=(const Pop3Connection &) = delete;

    // A reply read by readMultiline(out) keeps at most `bytes` (0: no limit); the rest of a
    // longer reply is read and thrown away, and readMultiline returns Pop3TooLarge.
    void setReplyLimit(qsizetype bytes) { m_replyLimit = bytes; }

    // From now on, until endStopGrace, a requested stop lets waits go on for `ms` from the
    // stop or from now, whichever is later: the answers to DELE and QUIT are read although a
    // stop came, within a deadline of their own.
    void beginStopGrace(int ms);
    void endStopGrace();

    // TCP to host:port; with implicitTls the TLS handshake runs at once. Certificates are
    // checked against the system store plus caFile (may be empty). Reads nothing.
    Pop3Code open(const QString &host, quint16 port, bool implicitTls, const QString &caFile);
    // TLS on the open connection (after STLS was answered +OK).
    Pop3Code startTls();

    // Sends `line` + CR LF and reads the status line: Pop3Ok on +OK, Pop3ServerError on -ERR.
    // `status` receives the line without its line end.
    Pop3Code command(const QByteArray &line, QByteArray *status = nullptr);
    // Sends `line` + CR LF without waiting for a reply.
    Pop3Code send(const QByteArray &line);
    // Sends commands that each end in CR LF in one write, so that a pipelining server reads
    // them together; waits for no reply.
    Pop3Code sendLines(const QByteArray &lines);
    // Reads one status line (the greeting, or the reply to a command already sent).
    // With `continuation`, a SASL continuation line ("+" alone or "+ " and a challenge) is read
    // as Pop3Ok with *continuation set; otherwise such a line is a Pop3ProtocolError.
    Pop3Code readStatus(QByteArray *status = nullptr, bool *continuation = nullptr);
    // Reads a multi-line reply up to the terminating ".", dot-unstuffed, line ends as received,
    // appended to `out`. Pop3TooLarge: the reply outgrew the limit and was read to its end
    // without being kept; the session goes on. The limit is setReplyLimit's, and the reply's
    // time is counted for that size.
    Pop3Code readMultiline(QByteArray &out);
    // The same within `bound`.
    Pop3Code readMultiline(QByteArray &out, const Pop3ReplyBound &bound);
    // Reads a multi-line reply as readMultiline does, but hands each line to `take` as it
    // arrives (dot-unstuffed, line end as received) instead of keeping the reply: only the line
    // being read is held.
    using LineTaker = std::function<void(const char *line, qsizetype length)>;
    Pop3Code readLines(const LineTaker &take, const Pop3ReplyBound &bound);

    // Whether a reply has begun to arrive: bytes received and not consumed. Does not wait.
    bool hasReplyBytes();
    qint64 now() const;   // the clock every wait counts on, in milliseconds

    void close();   // drops the connection without a word to the server
    bool isOpen() const;
    bool isEncrypted() const;

    // Why the last open, startTls or read failed, in words for a log line.
    QString failureText() const { return m_failureText; }
    // The most bytes held at once for one multi-line reply, read buffer included.
    qsizetype largestReplyHeld() const { return m_largestHeld; }

private:
    class Wait;
    struct Address;

    Pop3Code lookUp(Wait &wait, std::vector<Address> &addresses);
    Pop3Code connectTo(const Address &address, Wait &wait, int &descriptor);
    Pop3Code fill(Wait &wait);    // more bytes into m_buffer, or why none came
    Pop3Code fillPlain(Wait &wait);
    Pop3Code sendPlain(const QByteArray &lines);
    bool hasTransport() const { return m_socket || m_descriptor >= 0; }
    Pop3Code fail(Pop3Code code, const QString &text);
    // The reading of readMultiline and readLines; `kept`: the taker keeps what it is handed, so
    // it counts as held.
    Pop3Code readReplyLines(const LineTaker &take, const Pop3ReplyBound &bound, bool kept);
    Pop3Code tooLong(const Pop3ReplyBound &bound, const QString &what);
    Pop3Code readFailure(Pop3Code code);
    Pop3Code socketErrorCode() const;
    QString certificateRefusal() const;
    QString seconds(qint64 ms) const;

    std::unique_ptr<QSslSocket> m_socket;   // once TLS starts
    int m_descriptor = -1;                  // until then
    QString m_caFile;
    bool m_peerClosed = false;              // the plain socket read its end
    int m_error = 0;                        // errno of the plain socket's last failure
    int m_timeoutMs;
    Pop3Waiting m_waiting;
    qint64 m_lastTurn = -SliceMs;   // when betweenSlices last ran
    qint64 m_stopSeenAt = -1;       // when betweenSlices first asked for the stop under way
    int m_stopGraceMs = StopGraceMs;
    qint64 m_graceFrom = std::numeric_limits<qint64>::min();  // see beginStopGrace
    qsizetype m_replyLimit = 0;
    qsizetype m_largestHeld = 0;
    QByteArray m_buffer;     // received, not yet consumed: m_buffer[m_pos..]
    qsizetype m_pos = 0;
    QString m_host;
    quint16 m_port = 0;
    QString m_failureText;
};
