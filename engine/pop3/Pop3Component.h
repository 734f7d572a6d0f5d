#pragma once

#include <QByteArray>
#include <QScopeGuard>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class Pop3Connection;
struct Pop3ReplyBound;
struct Pop3Waiting;

// Result codes of the POP3 component. Connect, Disconnect and DeleteSingleMessage return the
// code itself (0 = success); DownloadSingleMessage returns the code negated (-Pop3TimedOut, ...),
// so every failure has its own number and an index is always >= 0.
enum Pop3Code : qint16 {
    Pop3Ok = 0,
    Pop3NotConnected = 1,       // no session: never connected or logged out (a lost session
                                // answers with what ended it: Pop3ConnectionLost, Pop3TimedOut, ...)
    Pop3AlreadyConnected = 2,   // Connect on a component that is logged in
    Pop3InvalidArgument = 3,    // no server name, port out of range, message number < 1
    Pop3HostNotFound = 4,       // the name of MailServer does not resolve
    Pop3ConnectionRefused = 5,  // nothing listens on MailServer:MailPort
    Pop3TimedOut = 6,           // a network wait took longer than Timeout; the session is closed
    Pop3ConnectionLost = 7,     // the server closed the connection; the session is closed
    Pop3TlsFailed = 8,          // TLS handshake failed or the certificate was not trusted
    Pop3GreetingRejected = 9,   // the server's greeting was -ERR
    Pop3LoginRejected = 10,     // USER, PASS or APOP answered -ERR (wrong account or password): the
                                // server refused; another try counts against a lockout
    Pop3ServerError = 11,       // a command (RETR, DELE, QUIT, STAT, STLS) answered -ERR
    Pop3ProtocolError = 12,     // a reply that is neither +OK nor -ERR, or an unreadable count
    Pop3ParseFailed = 13,       // the message was received but there was no memory to map it
    Pop3SocketError = 14,       // any other socket failure
    Pop3TooLarge = 15,          // the message is over the size limit: not downloaded; the session goes on
    Pop3ReplyTooSlow = 16,      // a reply did not end within its deadline; the session is closed
    Pop3Cancelled = 17,         // the run was stopped during a wait; the session is closed
    Pop3NotSecure = 18,         // secure authentication asked for, but neither TLS nor APOP: nothing sent
    Pop3UnsafeCredentials = 19, // the login or password holds a line break: nothing sent
    Pop3TokenRefused = 20,      // AUTH with the access token answered -ERR: a renewed token may pass
    Pop3MechanismNotOffered = 21, // CAPA offers neither SASL OAUTHBEARER nor XOAUTH2: nothing sent
    Pop3LoginDeferred = 22,     // the log-in answered -ERR [IN-USE], [LOGIN-DELAY] or [SYS/TEMP]
                                // (RFC 2449, 3206): not a refusal of the credentials; a later try may pass
    Pop3ReplyTooLong = 23,      // a reply went past the lines or bytes its command allows (a status
                                // line, CAPA, LIST, UIDL); the session is closed
    Pop3CountUntrusted = 24,    // STAT gave a count no mailbox can have, or one LIST does not
                                // confirm; the session is closed before anything relies on it
};

// One MIME part of a downloaded message.
class CMimePart
{
public:
    QString ContentSubType;  // media subtype in lower case ("delivery-status", "rfc822", "plain", ...)

    // The part's decoded content as text (an attached message serialised), at most maxChars
    // characters, CR LF line ends. The second argument has no effect.
    QString GetChunk(qint32 maxChars, qint16 unused = 0) const;

    // The whole decoded content; GetChunk returns its beginning.
    QString Content;
};

class CMimeParts
{
public:
    qint16 Count() const;                         // 0 for a message without parts
    const CMimePart &operator()(qint16 k) const;  // 1-based; out of range throws VandrelException

    std::vector<CMimePart> parts;
};

// One downloaded message, mapped once from the received bytes. Its texts hold no NUL character.
class CPop3Message
{
public:
    QString Headers;    // raw header block of the top-level message, CR LF, without the blank line
    QString BodyText;   // decoded body (multipart: first text/plain, else first text/*), CR LF
    CMimeParts MIMEPARTS;
    QByteArray Text;    // the message as received, when the component keeps it (KeepMessageText)
    // Of the message as received (every part): the same each time the same message is read.
    QByteArray Digest;        // SHA-256
    qint64 ReceivedBytes = 0;
};

class CPop3Messages
{
public:
    // `i` as returned by DownloadSingleMessage; a bad index throws VandrelException.
    const CPop3Message &operator()(qint32 i) const;
    qint32 Count() const;
    void DeleteAll();   // forgets local messages only; the next download is index 0 again

    // Appends a message and returns its index.
    qint32 add(CPop3Message &&message);

private:
    std::deque<CPop3Message> m_messages;  // a deque keeps references valid across downloads
};

// Maps a message as received (after dot-unstuffing) to headers, body text and parts with GMime.
// What GMime refuses is mapped as text: the header lines that parse, the whole text as body.
// Returns false only when memory runs out; never throws.
bool parsePop3Message(const char *data, qsizetype size, CPop3Message &out);

// A POP3 client (RFC 1939) over TCP or TLS, one instance per login. Nothing here logs, so the
// password never reaches a log; LastError says why a call failed, for the caller's log.
//
// Waiting: no byte for Timeout ends a wait, and every reply has bounds that fit its command (see
// Pop3Connection): a status line MaxStatusLine bytes and one time-out; CAPA CapabilityLines
// lines and CapabilityBytes; LIST and UIDL a line for each message STAT counted; a message the
// size limit, and a time that fits its listed size. Waits are cut into slices of 50 ms; between
// them the user interface has its turn (yieldEvents) and StopRequested is asked. A stop lets
// replies go on for half a second from when it was first seen, so that a session whose replies
// keep coming still logs out and commits its deletion marks; after that the session is dropped
// without QUIT (the server keeps every message of the session) and the call returns
// Pop3Cancelled. The answers to DELE and QUIT (and the replies before them on the wire) are read
// although a stop came, for AnswerGraceMs from when their reading began: the server acts on those
// commands once they are sent.
class CPop3Component
{
public:
    // The bounds of a CAPA reply; RFC 2449 keeps a capability line within 512 octets.
    static constexpr qsizetype CapabilityLines = 100;
    static constexpr qsizetype CapabilityBytes = 16 * 1024;
    // A line of a LIST or UIDL reply ("n size", "n id" with an id of up to 70 characters) is at
    // most this long; a reply's bytes are bounded by this much a message.
    static constexpr qsizetype ListLineBytes = 64;
    static constexpr qsizetype UidlLineBytes = 128;
    // After a stop, the answers to DELE and QUIT are waited for this long.
    static constexpr int AnswerGraceMs = 2000;

    CPop3Component();
    ~CPop3Component();  // drops the connection without QUIT: deletion marks are lost
    CPop3Component(const CPop3Component &) = delete;
    CPop3Component &operator=(const CPop3Component &) = delete;

    QString MailServer, Account, Password;
    // When set, the log-in is SASL with this OAuth 2.0 access token as Account (OAUTHBEARER,
    // else XOAUTH2; see Pop3BearerLogIn), only inside TLS; Password and Secure are not used.
    QString AccessToken;
    qint16 MailPort = 110;        // read as unsigned: ports above 32767 are stored negative
    qint16 Timeout = 30;          // seconds without a byte that end a wait (0 or less: 30)
    // When > 0, used instead of Timeout: lets a caller wait less than a second.
    qint32 TimeoutMilliseconds = 0;
    // The account's secure-authentication choice: "NO" allows the password in clear text where
    // the server offers no TLS; "APOP" logs in with APOP when the greeting has a time stamp;
    // anything else logs in only inside TLS.
    QString Secure = QStringLiteral("NO");
    std::function<bool()> StopRequested;  // true once the run is to stop
    bool KeepMessageText = false;  // each downloaded message keeps its text as received
    QString LastError;            // why the last failing call failed, for a log line

    // Logs in. The port of vandrel.ini's Pop3/ImplicitTlsPort (995) speaks TLS from the first
    // byte; on other ports STLS is used when CAPA offers it. CAPA, asked again once TLS runs,
    // also says whether the server takes pipelined commands. Returns Pop3Ok or a Pop3Code.
    qint16 Connect();
    qint16 Disconnect();          // QUIT; 0 only on +OK (deletions committed); closes in any case
    // STAT, then LIST for the sizes and UIDL for the unique ids. Throws VandrelException when
    // not connected / on failure. A count no mailbox can have (more messages than bytes), or one
    // that LIST does not list message for message, ends the session (Pop3CountUntrusted): no
    // caller loops over it.
    qint32 GetDownloadableCount();
    // Message n's unique id from UIDL, kept as a digest (16 hex digits) that is the same in
    // every session; empty when the server gave none. Known after GetDownloadableCount.
    QString UniqueId(qint32 n) const;
    // Message n's size in octets as LIST gave it; -1 when not listed.
    qint64 ListedOctets(qint32 n) const { return listedSize(n); }
    // The numbers LIST (else UIDL) gave, ascending; what a walk over the listing visits.
    QVector<qint32> ListedNumbers() const;
    // Whether this session's LIST and UIDL were answered: only then does a message missing from
    // them tell that the server no longer holds it.
    bool SizesListed() const { return m_sizesState == Sizes::Known; }
    bool UniqueIdsListed() const { return m_uniqueIdsListed; }
    // Index into Messages, or -Pop3Code. A message larger than vandrel.ini's
    // Pop3/MessageSizeLimit is not asked for (-Pop3TooLarge); a reply that grows past it is read
    // to its end without being kept.
    qint32 DownloadSingleMessage(qint32 n);
    // DELE n; 0 on +OK, else a Pop3Code. Returns once the server's answer to it was read.
    qint16 DeleteSingleMessage(qint32 n);

    // DELE n without waiting for the answer: the walk goes on while it is under way. Every call
    // gives one result, in the order of the calls, through takeDeletionResults: Pop3Ok once the
    // server answered +OK, Pop3ServerError on -ERR, or what ended the session before the answer
    // was read (the server then keeps the message: a session that ends without QUIT deletes
    // nothing). Without PIPELINING the answer is read before this returns, as by
    // DeleteSingleMessage.
    void sendDeletion(qint32 n);
    struct DeletionResult
    {
        qint32 number;
        qint16 code;
    };
    // The results told so far, oldest first, each once. An answer is read when the replies
    // after it on the wire are wanted (DELE n's with the first RETR sent after it), or by
    // collectDeletions; this waits for nothing.
    std::vector<DeletionResult> takeDeletionResults();
    // Reads every answer to a DELE still under way (and the replies before them on the wire).
    // Disconnect does it too before QUIT; the caller does it first to act on the results
    // before the log-out makes the deletions final.
    void collectDeletions();
    bool deletionsPending() const { return !m_deletions.empty(); }
    CPop3Messages Messages;
    bool isConnected() const;
    bool isEncrypted() const;     // the session runs over TLS (implicit or STLS)

    // Downloads run ahead of the caller, so that the server sends while the caller works:
    // - Without PIPELINING in the server's CAPA, one command is outstanding at a time, as
    //   RFC 1939 expects: once message n arrived, RETR n+1 is sent before n is parsed, and its
    //   reply is read before the next command; the message after the one being marked is
    //   parsed while the server answers the DELE.
    // - With PIPELINING (RFC 2449) a window of RETRs is outstanding, and DELE n goes out in the
    //   same write as the RETRs that refill the window. The log-in (USER and PASS) and the
    //   count (STAT, LIST and UIDL) go out in one write each.
    // A reply read ahead is taken by the download that names it; its failure is that
    // download's result. Only a message that LIST gives as at most ReadAheadMaxBytes is asked
    // for ahead, and a reply read ahead keeps at most that much (a longer one is asked for
    // again when wanted): a stop never waits for a large message nobody asked for yet.
    // The window starts at PipelineStartDepth RETRs and PipelineStartBytes of listed messages.
    // When a download finds its reply not yet begun and then waits for it (GrowAfterMs or more
    // on the component's clock), the path holds more than the window: depth and bytes double,
    // up to PipelineMaxDepth and PipelineMaxBytes. Replies stay in the socket until wanted (or
    // until an answer to a DELE after them is), so what is held in memory does not grow with
    // the window.
    bool ReadAhead = true;
    static constexpr qint64 ReadAheadMaxBytes = 1024 * 1024;
    static constexpr int PipelineStartDepth = 4;       // RETRs outstanding at first
    static constexpr int PipelineMaxDepth = 64;
    static constexpr qint64 PipelineStartBytes = 1024 * 1024;
    static constexpr qint64 PipelineMaxBytes = 4 * 1024 * 1024;
    static constexpr int GrowAfterMs = 5;
    bool isPipelining() const { return m_pipelining; }  // the session sends commands in batches
    int pipelineDepth() const { return m_depth; }       // RETRs the window holds now

    // The clock that every wait counts on (milliseconds); tests make time pass without waiting.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // The most bytes held at once for one reply of this session; the size limit bounds it.
    qsizetype largestReplyHeld() const;
    // The most bytes of messages read ahead (not yet wanted) held at once.
    qint64 largestWindowHeld() const { return m_largestWindowHeld; }

private:
    // A RETR on its way or answered, not yet taken by a download.
    struct Retrieval
    {
        qint32 number = 0;
        quint64 sequence = 0;   // its place on the wire among RETRs and DELEs
        qint64 listed = 0;      // size from LIST, 0 when unknown
        bool wanted = false;    // asked for by the download under way: the size limit applies
        bool read = false;      // its reply has been read
        bool tooLongAhead = false;  // read ahead past ReadAheadMaxBytes: to be asked for again
        bool marked = false;        // marked for deletion since: not handed out
        Pop3Code code = Pop3Ok;     // once read
        QByteArray bytes;           // the message as received, once read (empty once parsed)
    };

    int waitMilliseconds() const;
    Pop3Waiting waiting();
    // While the returned guard lives, a stop lets waits go on for AnswerGraceMs.
    using AnswerGrace = QScopeGuard<std::function<void()>>;
    AnswerGrace readingToTheEnd();
    qint16 failed(Pop3Code code, const QString &why);
    Pop3Code readCapabilities(Pop3Connection &connection, QByteArray &capabilities);
    Pop3Code startTlsIfOffered(Pop3Connection &connection, QByteArray &capabilities);
    // `together`: USER and PASS in one write (the server takes pipelined commands).
    Pop3Code logIn(Pop3Connection &connection, const QByteArray &apopTimestamp, bool together);
    Pop3Code deleteInTurn(qint32 n);   // DELE n one command at a time
    Pop3Code noteFailure(Pop3Code code);  // LastError from the connection; drops a broken session
    // LIST after STAT (`count` messages, -1 when STAT gave none: the reply is read past);
    // sizes stay unknown when it fails. `sent`: LIST went out already, with STAT.
    void loadSizes(qint32 count, bool sent = false);
    // Ends the session with `why` and throws it: the count cannot be relied on.
    [[noreturn]] void distrustCount(const QString &why);
    // The bounds of a LIST or UIDL reply for `count` messages of at most `lineBytes` each.
    Pop3ReplyBound listingBound(const char *command, qint32 count, qsizetype lineBytes) const;
    qint64 listedSize(qint32 n) const;  // -1: not listed
    void loadUniqueIds(qint32 count, bool sent = false);   // UIDL after LIST; ids stay unknown when it fails
    qint64 messageSize(qint32 n, Pop3Code &code);  // -1: unknown
    bool refuseLarge(qint32 n, qint64 size);
    void dropConnection();
    qint16 noSession();             // the result of a call without a session: what ended it

    // Appends to `batch` the RETRs that fill the window after the last message asked for.
    void fillWindow(QByteArray &batch);
    // Maps a received message; keeps its text when asked to.
    bool parseReceived(const QByteArray &bytes, CPop3Message &message) const;
    Pop3Code sendBatch(const QByteArray &batch);
    Pop3Code readReply(Retrieval &retrieval);
    // Reads the replies of the first `count` retrievals; a failure that ends the session is
    // noted and returned.
    Pop3Code readReplies(size_t count);
    void dropFirstRetrieval();
    // Reads every outstanding reply and forgets them all, so that the next reply is the next
    // command's. Returns Pop3Ok, or what ended the session (noted).
    Pop3Code forgetRetrievals();
    // Reads the answers of the DELEs sent before `sequence` on the wire.
    Pop3Code readDeletionsBefore(quint64 sequence);
    // The deletions under way end with what ended the session.
    void abandonDeletions(Pop3Code code);
    void growWindow();
    qint64 now() const;
    // Parses the first retrieval when its reply is in, while the server works on a command.
    void parseAhead();
    Pop3Code sessionCommand(const QByteArray &line, QByteArray *status = nullptr);
    QByteArray spareBuffer();
    void recycle(QByteArray &buffer);
    void countWindow();

    std::unique_ptr<Pop3Connection> m_connection;
    qint32 m_lastCount = -1;      // from the last STAT
    enum class Sizes { NotAsked, Known, Unavailable } m_sizesState = Sizes::NotAsked;
    // From LIST, ascending by number: 16 bytes a message, however the reply was written.
    struct ListedSize
    {
        qint32 number;
        qint64 octets;
    };
    std::vector<ListedSize> m_sizes;
    // From UIDL, ascending by number: a digest of each id, not the id, so that a mailbox of a
    // million messages costs 16 bytes each here too.
    struct ListedId
    {
        qint32 number;
        quint64 digest;
    };
    std::vector<ListedId> m_uniqueIds;
    bool m_uniqueIdsOffered = false;  // CAPA lists UIDL, or the server has no CAPA
    bool m_uniqueIdsListed = false;   // UIDL answered in this session
    qint64 m_sizeLimit = 0;
    std::function<qint64()> m_clock;
    qsizetype m_largestHeldBefore = 0;  // by connections of this component already closed
    bool m_pipelining = false;    // the server listed PIPELINING
    bool m_answerGrace = false;   // the answers to DELE and QUIT are under way
    std::deque<Retrieval> m_retrievals;  // in the order sent, so in the order replies come
    // DELEs whose answers are not read yet, in the order sent.
    struct Deletion
    {
        qint32 number;
        quint64 sequence;
    };
    std::deque<Deletion> m_deletions;
    std::vector<DeletionResult> m_deletionResults;  // read, not yet taken
    quint64 m_sequence = 0;       // RETRs and DELEs sent in this session
    int m_depth = PipelineStartDepth;
    qint64 m_windowBytes = PipelineStartBytes;
    qint32 m_lastAsked = 0;       // highest message number in m_retrievals
    qint64 m_windowListed = 0;    // listed sizes of m_retrievals
    qint64 m_largestWindowHeld = 0;
    // The first retrieval, parsed ahead: its number (0 = none) and result.
    qint32 m_parsedNumber = 0;
    bool m_parsedOk = false;
    CPop3Message m_parsed;
    std::vector<QByteArray> m_spareBuffers;  // received messages' buffers, kept for the next
    QByteArray m_batch;           // the commands of one write
    // What ended the last session: later calls report it instead of "not connected", so a loss
    // met by a read-ahead is told by the download that needed it.
    Pop3Code m_endedBy = Pop3NotConnected;
    QString m_endedWhy;           // its LastError
};
