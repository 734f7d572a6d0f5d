#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

// A scripted POP3 server on a free loopback port, for the faults a real server cannot be made
// to show: -ERR where Dovecot says +OK, a drop in the middle of a reply, a silent server,
// garbage. It serves one connection from its own thread, so a blocking client cannot dead-lock it.
//
//   FakePop3Server server;
//   server.scriptLogin();                                  // greeting, CAPA, USER, PASS
//   server.on("RETR 1", "+OK\r\nFrom: a@b\r\nSubj", FakePop3Server::After::Close);
//   server.start();
//   ... client connects to 127.0.0.1:server.port() ...
//   QCOMPARE(server.commands(), ...);
//
// Replies are sent verbatim (write the CR LF yourself). A command that is not the next one in
// the script is answered "-ERR unexpected" and recorded in failure(); only a bare "LIST" that
// the script does not name is answered with a listing of the messages the script's STAT
// counted ("+OK 3 300": three of 100 bytes; empty before a STAT), and a bare "UIDL" with no ids,
// so scripts that do not care about either need not name them.
//
// Mailbox mode, for callers that should not care about the order of commands (the component
// sends RETR n+1 before it is asked for message n+1):
//
//   server.serveMailbox({bounce1, bounce2});        // any login, STAT, LIST, UIDL, RETR, DELE, RSET, NOOP, QUIT
//   server.on("RETR 2", "-ERR gone\r\n");          // optional faults: used when the next step matches
//   server.start();
//   ... QCOMPARE(server.expunged(), QList<int>{1}); // what a confirmed QUIT removed
//
// Deletion marks take effect only at QUIT, as on a real server.
//
// Pipelining (RFC 2449): offerPipelining() lists PIPELINING in CAPA; commands that arrive
// together are answered one after the other as usual. dialogue() tells what arrived together
// and what was answered, in order:
//
//   C: DELE 1 | RETR 4        (the lines of one read)
//   S: +OK marked             (the status line of each reply)
class FakePop3Server
{
public:
    enum class After {
        Continue,  // read the next command
        Close,     // close the connection after the reply
        Silence,   // read and ignore everything, answer nothing, until the client goes
        Trickle,   // then one byte every few milliseconds, never a line end (up to TrickleBytes)
        Flood,     // then text lines as fast as the client takes them, never the end (up to FloodBytes)
    };
    static constexpr int TrickleBytes = 4000;       // then silence
    static constexpr qint64 FloodBytes = 1LL << 30; // then silence

    FakePop3Server();   // listens at once; port() is valid
    ~FakePop3Server();  // stops the thread and closes the sockets
    FakePop3Server(const FakePop3Server &) = delete;
    FakePop3Server &operator=(const FakePop3Server &) = delete;

    quint16 port() const { return m_port; }
    QString host() const { return QStringLiteral("127.0.0.1"); }

    // The script; set before start(). The greeting defaults to "+OK fake POP3 ready".
    void greet(const QByteArray &reply, After after = After::Continue);
    // The next command must begin with `command` (letter case ignored).
    FakePop3Server &on(const QByteArray &command, const QByteArray &reply,
                       After after = After::Continue);
    // Greeting, CAPA without STLS, USER and PASS, all +OK.
    FakePop3Server &scriptLogin();
    // CAPA lists PIPELINING, in scriptLogin() and in mailbox mode. Call before either.
    void offerPipelining() { m_pipelining = true; }
    // From the command that begins with `from` on, answers are held back (in order) until a
    // command that begins with `until` arrives; then they go out, its own answer last. A
    // client that waits for a held answer before it sends `until` waits in vain.
    void holdAnswers(const QByteArray &from, const QByteArray &until);
    // Each reply goes out `ms` after its command was read, one after the other: a slow server
    // (or a long path) that answers pipelined commands one by one.
    void setReplyPace(int ms) { m_paceMs = ms; }

    // Serves these messages (any line ends; sent with CR LF, dot-stuffed) for every command the
    // script does not answer. Call before start().
    void serveMailbox(const QList<QByteArray> &messages);
    // What UIDL answers in mailbox mode. Servers that make the id of the message number or of
    // its size give a later message the id of an earlier one.
    enum class UniqueIds {
        ByContent,  // a digest of the message: the same in every session (the default)
        ByNumber,
        BySize,
        None,       // CAPA does not list UIDL, and UIDL is refused
    };
    void setUniqueIds(UniqueIds ids) { m_uniqueIds = ids; }
    // In mailbox mode: the command (e.g. "QUIT") takes effect, but its answer never arrives;
    // the connection closes instead.
    void loseAnswerTo(const QByteArray &command) { m_loseAnswerTo = command; }
    // Numbers (from 1) of the messages a confirmed QUIT removed, ascending; empty without QUIT.
    QList<int> expunged() const;
    bool loggedOut() const;   // QUIT took effect (answered +OK, unless its answer is lost)

    void start();

    // Command lines received so far, without line ends ("PASS ..." included, for assertions).
    QList<QByteArray> commands() const;
    // Empty while the client followed the script.
    QString failure() const;
    // "C: " + the command lines of each read joined by " | ", and "S: " + the status line of
    // each reply ("S: [closed]" where the script closes the connection), in order.
    QStringList dialogue() const;

private:
    struct Step
    {
        QByteArray command;
        QByteArray reply;
        After after;
    };

    void serve();
    bool readLine(int fd, QByteArray &buffer, QByteArray &line);
    bool sendAll(int fd, const QByteArray &data);
    bool reply(int fd, const QByteArray &data);   // sendAll, noted in the dialogue (or held back)
    bool flushHeld(int fd);
    void note(const QString &entry);
    void silence(int fd);
    void trickle(int fd);
    void flood(int fd);
    void setFailure(const QString &text);

    bool mailboxReply(const QByteArray &line, QByteArray &reply, bool &close);
    QByteArray uniqueIdOf(int i) const;
    QByteArray listingOfStat() const;   // the answer to a LIST the script does not name

    bool m_mailboxMode = false;
    UniqueIds m_uniqueIds = UniqueIds::ByContent;
    QByteArray m_loseAnswerTo;
    QByteArray m_holdFrom;
    QByteArray m_holdUntil;
    bool m_holding = false;
    bool m_holdDone = false;
    QList<QByteArray> m_held;   // answers held back, in order
    QByteArray m_statReply;     // the script's last answer to STAT
    int m_paceMs = 0;
    bool m_pipelining = false;
    QList<QByteArray> m_mailbox;
    QList<bool> m_marked;
    QList<int> m_expunged;
    bool m_loggedOut = false;

    int m_listenFd = -1;
    quint16 m_port = 0;
    Step m_greeting{QByteArray(), "+OK fake POP3 ready\r\n", After::Continue};
    QList<Step> m_steps;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_commands;
    QStringList m_dialogue;
    QString m_failure;
};
