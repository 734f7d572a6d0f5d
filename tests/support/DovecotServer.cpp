/*
 * Runs a real Dovecot POP3 server for one test out of a temporary folder and gives the test direct
 * access to its Maildirs. start() stops any earlier run and checks that the binaries exist. It
 * makes certificates with openssl when TLS is on, writes the passwd file and dovecot.conf,
 * launches dovecot in the foreground and probes the plain port until the greeting arrives. When
 * pipelining is hidden on a plain-text server, a CapabilityFilter thread is then put in front of
 * that port. Messages are delivered by writing files straight into new/ and read back by listing
 * new/ and cur/, using the mail uid and gid that writeConfiguration chose. stop() drops the filter
 * first, kills dovecot and waits until the port refuses connections.
 */
#include "tests/support/DovecotServer.h"

#include "tests/support/FreePort.h"

#include "tests/support/TestProgramFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Looks up the account name of a uid; it returns an empty string when the system has no passwd
// entry for it.
QString userName(uid_t uid)
{
    const passwd *entry = getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// Looks up the group name of a gid; it returns an empty string when the group database has no
// entry for it.
QString groupName(gid_t gid)
{
    const group *entry = getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString();
}

// Runs a tool in `folder` with stderr merged into stdout, so the failure text carries both. It
// allows 10 s to start and 60 s to finish. Not starting, timing out, crashing or a nonzero exit
// code all count as failure. On failure it fills *error with the command line and either "cannot
// start" or the tool's output, so `error` must not be null.
bool runTool(const QString &program, const QStringList &arguments, const QString &folder,
             QString *error)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)
        || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(" failed: ")
            + (process.error() == QProcess::FailedToStart ? QStringLiteral("cannot start")
                                                          : QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

// Changes the owner of `path` and of everything below it, hidden entries included, recursing into
// subfolders. It stops at the first chown that fails and returns false, leaving the entries not
// yet reached unchanged.
bool chownTree(const QString &path, uint uid, uint gid)
{
    if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0)
        return false;
    QDir dir(path);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.isDir() ? !chownTree(entry.filePath(), uid, gid)
                          : ::chown(QFile::encodeName(entry.filePath()).constData(), uid, gid) != 0)
            return false;
    }
    return true;
}

} // namespace

// Stands between the clients and Dovecot's plain-text port and strikes PIPELINING from the
// reply to each CAPA: a server that is Dovecot in every other respect but does not invite
// pipelined commands. A client that believes it pipelines nothing, so the reply after a CAPA
// line is that CAPA's.
class DovecotServer::CapabilityFilter
{
public:
    // The thread starts only when a port was obtained, so port() being 0 means no thread runs;
    // start() treats that as a failure.
    explicit CapabilityFilter(quint16 upstream) : m_upstream(upstream)
    {
        m_port = listenOnFreeLoopbackPort(m_listenFd, 8);
        if (m_port)
            m_thread = std::thread([this] { run(); });
    }

    // run() sees the stop flag within one 50 ms poll. The sockets are closed only after the join,
    // so no descriptor is closed while the thread may still be polling it.
    ~CapabilityFilter()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const Pair &pair : m_pairs)
            closePair(pair);
        if (m_listenFd >= 0)
            ::close(m_listenFd);
    }

    quint16 port() const { return m_port; }

private:
    // One relayed connection: the accepted client socket, a fresh socket to Dovecot, and the parse
    // state for each direction.
    struct Pair
    {
        int client = -1;
        int server = -1;
        QByteArray clientLine;     // the client's unfinished command line
        bool filtering = false;    // the server's next reply answers a CAPA
        // Whether the status line (+OK or -ERR) of the reply being filtered has already been
        // passed on.
        bool statusSeen = false;
        QByteArray serverLines;    // the CAPA reply's unfinished line
    };

    // Loops until the whole buffer is written and retries on EINTR. MSG_NOSIGNAL keeps a peer that
    // has gone from raising SIGPIPE. An error or a zero-byte send returns false, which run()
    // treats as the end of the pair. A size of 0 sends nothing and returns true.
    static bool sendAll(int fd, const char *data, qsizetype size)
    {
        while (size > 0) {
            const ssize_t sent = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            data += sent;
            size -= sent;
        }
        return true;
    }

    static void closePair(const Pair &pair)
    {
        ::close(pair.client);
        ::close(pair.server);
    }

    // Called only when poll reports the listener readable. Each client gets its own new connection
    // to Dovecot; if that connect fails, the client is closed at once and no pair is kept.
    bool accept()
    {
        const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return false;
        const int server = connectToLoopback(m_upstream);
        if (server < 0) {
            ::close(client);
            return false;
        }
        Pair pair;
        pair.client = client;
        pair.server = server;
        m_pairs.push_back(pair);
        return true;
    }

    // Forwards every byte unchanged and at once; the line buffer exists only to spot CAPA
    // commands. For example, "ca" and then "pa\r\n" arriving in two reads join into "capa\r\n",
    // which trims and upper-cases to "CAPA" and arms filtering for the next reply. An unfinished
    // tail stays in clientLine for the next read.
    bool fromClient(Pair &pair, const char *data, qsizetype size)
    {
        pair.clientLine.append(data, size);
        qsizetype end;
        while ((end = pair.clientLine.indexOf('\n')) >= 0) {
            if (pair.clientLine.left(end).trimmed().toUpper() == "CAPA") {
                pair.filtering = true;
                pair.statusSeen = false;
            }
            pair.clientLine.remove(0, end + 1);
        }
        return sendAll(pair.server, data, size);
    }

    // While filtering, only complete lines are sent on; an unfinished line waits in serverLines
    // for its newline. The first line decides: only +OK keeps filtering, because an -ERR reply has
    // no list. After that, a line that is exactly PIPELINING (trimmed, any case) is dropped and
    // "." ends the reply. So "+OK\r\nTOP\r\nPIPELINING\r\nUIDL\r\n.\r\n" goes out as
    // "+OK\r\nTOP\r\nUIDL\r\n.\r\n".
    bool fromServer(Pair &pair, const char *data, qsizetype size)
    {
        if (!pair.filtering)
            return sendAll(pair.client, data, size);
        pair.serverLines.append(data, size);
        QByteArray out;
        qsizetype end;
        while (pair.filtering && (end = pair.serverLines.indexOf('\n')) >= 0) {
            const QByteArray line = pair.serverLines.left(end + 1);
            pair.serverLines.remove(0, end + 1);
            const QByteArray word = line.trimmed().toUpper();
            if (!pair.statusSeen) {
                pair.statusSeen = true;
                pair.filtering = word.startsWith("+OK");
            } else if (word == ".") {
                pair.filtering = false;
            } else if (word == "PIPELINING") {
                // Skips the append below, so this line never reaches the client.
                continue;
            }
            out += line;
        }
        // Bytes after the reply's end belong to later replies and are flushed unchanged, so
        // nothing stays buffered once filtering stops.
        if (!pair.filtering) {
            out += pair.serverLines;
            pair.serverLines.clear();
        }
        return sendAll(pair.client, out.constData(), out.size());
    }

    // Each round rebuilds the poll set: the listener at index 0, then each pair's client at 1 + 2i
    // and its server at 2 + 2i. The 50 ms timeout bounds how long a stop takes to be noticed.
    void run()
    {
        std::vector<pollfd> entries;
        char chunk[64 * 1024];
        while (!m_stop.load()) {
            entries.clear();
            entries.push_back(pollfd{m_listenFd, POLLIN, 0});
            for (const Pair &pair : m_pairs) {
                entries.push_back(pollfd{pair.client, POLLIN, 0});
                entries.push_back(pollfd{pair.server, POLLIN, 0});
            }
            if (::poll(entries.data(), entries.size(), 50) <= 0)
                continue;
            if (entries[0].revents & POLLIN)
                accept();
            // The loop bound comes from the poll set built before accept(), so a pair accepted in
            // this round is first read in the next one.
            std::vector<size_t> finished;
            for (size_t i = 0; i < (entries.size() - 1) / 2; ++i) {
                Pair &pair = m_pairs[i];
                bool open = true;
                // The client side is read before the server side. Once either side closes or
                // fails, the other is not read, and the whole pair is ended. POLLHUP and POLLERR
                // also lead to a recv, which then returns 0 or -1.
                for (const bool clientSide : {true, false}) {
                    const pollfd &entry = entries[1 + 2 * i + (clientSide ? 0 : 1)];
                    if (!open || !(entry.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t got = ::recv(entry.fd, chunk, sizeof chunk, 0);
                    open = got > 0
                        && (clientSide ? fromClient(pair, chunk, got) : fromServer(pair, chunk, got));
                }
                if (!open)
                    finished.push_back(i);
            }
            // Erases from the highest index down, so the indices still waiting in `finished` stay
            // valid.
            for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
                closePair(m_pairs[*it]);
                m_pairs.erase(m_pairs.begin() + qsizetype(*it));
            }
        }
    }

    quint16 m_upstream;
    int m_listenFd = -1;
    quint16 m_port = 0;
    // Touched only by the thread while it runs; the destructor reaches it after the join.
    std::vector<Pair> m_pairs;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;   // last: starts after the members it uses
};

// Only the exact value "off" hides PIPELINING; any other value, or none, offers it.
DovecotServer::Pipelining DovecotServer::pipeliningFromEnvironment()
{
    return qgetenv("VANDREL_TEST_POP3_PIPELINING") == "off" ? Pipelining::Hidden : Pipelining::Offered;
}

DovecotServer::DovecotServer(Tls tls, Pipelining pipelining) : m_tls(tls), m_pipelining(pipelining) {}

DovecotServer::~DovecotServer()
{
    stop();
}

// While a filter exists, clients must connect through it, so its port replaces Dovecot's own plain
// port.
quint16 DovecotServer::port() const
{
    return m_filter ? m_filter->port() : m_port;
}

// Always returns false, so callers can write `return fail(...)`.
bool DovecotServer::fail(const QString &why)
{
    m_error = QStringLiteral("Dovecot test server: ") + why;
    return false;
}

QString DovecotServer::caFile() const
{
    return m_tls == Tls::On ? path(QStringLiteral("ca.crt")) : QString();
}

QString DovecotServer::logText() const
{
    QFile log(path(QStringLiteral("dovecot.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

bool DovecotServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// The CA setting is written even when it is empty (Tls::Off); the implicit-TLS port is written
// only when there is one.
void DovecotServer::useIn(TestProgramFolder &folder) const
{
    folder.setInstallSetting(QStringLiteral("Pop3/CaFile"), caFile());
    if (m_tlsPort)
        folder.setInstallSetting(QStringLiteral("Pop3/ImplicitTlsPort"), QString::number(m_tlsPort));
}

// Three openssl runs in the temporary folder: a self-signed CA with a P-256 key valid for 2 days,
// then a server key and request for CN localhost, then the CA's signature on it. -nodes leaves the
// keys unencrypted, so Dovecot reads them without a pass phrase. The || chain stops at the first
// failure, and `error` holds that step's text.
bool DovecotServer::makeCertificates()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return fail(QStringLiteral("openssl is not installed (Debian package openssl)"));
    {
        QFile ext(path(QStringLiteral("server.ext")));
        if (!ext.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write server.ext"));
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n");
    }
    const QString folder = m_dir.path();
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QString error;
    if (!runTool(openssl,
                 QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                     + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                   QStringLiteral("-out"), QStringLiteral("ca.crt"),
                                   QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=Vandrel test CA"),
                                   QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                   QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                 folder, &error)
        || !runTool(openssl,
                    QStringList{QStringLiteral("req")} + ec
                        + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                      QStringLiteral("-out"), QStringLiteral("server.csr"),
                                      QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
                    folder, &error)
        || !runTool(openssl,
                    {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                     QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                     QStringLiteral("-out"), QStringLiteral("server.crt"), QStringLiteral("-days"),
                     QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                    folder, &error))
        return fail(error);
    return true;
}

bool DovecotServer::writeConfiguration()
{
    // Root runs the mail processes as nobody (Dovecot refuses uid 0 for mail) and the helper
    // processes as Dovecot's own users; anyone else runs everything as themself.
    const bool root = ::getuid() == 0;
    QString internalUser, internalGroup, loginUser;
    if (root) {
        const passwd *nobody = getpwnam("nobody");
        if (!nobody)
            return fail(QStringLiteral("no user nobody to own the test Maildir"));
        m_mailUid = nobody->pw_uid;
        m_mailGid = nobody->pw_gid;
        internalUser = getpwnam("dovecot") ? QStringLiteral("dovecot") : QStringLiteral("nobody");
        loginUser = getpwnam("dovenull") ? QStringLiteral("dovenull") : QStringLiteral("nobody");
        // getpwnam cannot return null here: internalUser is "dovecot" only when its lookup
        // succeeded, and "nobody" was checked above.
        internalGroup = groupName(getpwnam(internalUser.toLocal8Bit().constData())->pw_gid);
    } else {
        m_mailUid = ::getuid();
        m_mailGid = ::getgid();
        internalUser = loginUser = userName(m_mailUid);
        internalGroup = groupName(m_mailGid);
    }

    // mkpath also creates the parents, such as Maildir itself; "run" becomes base_dir.
    for (const char *sub : {"run", "Maildir/new", "Maildir/cur", "Maildir/tmp", "home"})
        if (!QDir().mkpath(path(QLatin1String(sub))))
            return fail(QStringLiteral("cannot create %1").arg(QLatin1String(sub)));
    for (const User &extra : m_users)
        for (const char *sub : {"new", "cur", "tmp"})
            if (!QDir().mkpath(maildir(extra.name) + QLatin1Char('/') + QLatin1String(sub)))
                return fail(QStringLiteral("cannot create the Maildir of %1").arg(extra.name));
    // As root, hands the mail folders to nobody; "users" exists only when further users were
    // added.
    if (root && (!chownTree(path(QStringLiteral("Maildir")), m_mailUid, m_mailGid)
                 || !chownTree(path(QStringLiteral("home")), m_mailUid, m_mailGid)
                 || (!m_users.isEmpty() && !chownTree(path(QStringLiteral("users")), m_mailUid, m_mailGid))))
        return fail(QStringLiteral("cannot hand the Maildir to nobody"));
    // The unprivileged Dovecot processes must reach their files.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                            | QFile::ExeOther);

    QFile users(path(QStringLiteral("passwd")));
    if (!users.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write the passwd file"));
    // passwd-file line name:{PLAIN}password:uid:gid::home::; with uid and gid 1000 it reads
    // "bounces:{PLAIN}s3cret-Pa55:1000:1000::<folder>/home::".
    users.write(QStringLiteral("%1:{PLAIN}%2:%3:%4::%5::\n")
                    .arg(user(), password())
                    .arg(m_mailUid)
                    .arg(m_mailGid)
                    .arg(path(QStringLiteral("home")))
                    .toLocal8Bit());
    // Further users keep their mail apart through their own mail location.
    for (const User &extra : m_users)
        users.write(QStringLiteral("%1:{PLAIN}%2:%3:%4::%5::userdb_mail=maildir:%6:INDEX=MEMORY\n")
                        .arg(extra.name, extra.password)
                        .arg(m_mailUid)
                        .arg(m_mailGid)
                        .arg(path(QStringLiteral("home")), maildir(extra.name))
                        .toLocal8Bit());
    users.close();
    // Made read-only for everyone after closing, so Dovecot processes running as other users can
    // read it.
    QFile::setPermissions(users.fileName(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);

    // Two separate free ports are asked for; the check rejects a port of 0 or the same port
    // returned twice.
    m_port = freeLoopbackPort();
    m_tlsPort = m_tls == Tls::On ? freeLoopbackPort() : 0;
    if (!m_port || (m_tls == Tls::On && (!m_tlsPort || m_tlsPort == m_port)))
        return fail(QStringLiteral("no free loopback port"));

    QString config;
    config += QStringLiteral("base_dir = %1\n").arg(path(QStringLiteral("run")));
    config += QStringLiteral("state_dir = %1\n").arg(path(QStringLiteral("run/state")));
    // Putting the port in the instance name keeps several test servers on one machine apart.
    config += QStringLiteral("instance_name = vandrel-test-%1\n").arg(m_port);
    config += QStringLiteral("log_path = %1\n").arg(path(QStringLiteral("dovecot.log")));
    config += QStringLiteral("protocols = pop3\nlisten = 127.0.0.1\n");
    config += QStringLiteral("default_internal_user = %1\ndefault_internal_group = %2\n"
                             "default_login_user = %3\n")
                  .arg(internalUser, internalGroup, loginUser);
    // The mail uid itself is the lowest uid accepted, so the mail user is never refused as a
    // system account.
    config += QStringLiteral("first_valid_uid = %1\nfirst_valid_gid = 0\n").arg(m_mailUid);
    const QString passwordMechanisms = m_apop ? QStringLiteral("plain apop") : QStringLiteral("plain");
    const bool oauth = !m_introspectionUrl.isEmpty();
    // Plain-text authentication is allowed on the unencrypted port, and a failed log-in is
    // answered without delay.
    config += QStringLiteral("disable_plaintext_auth = no\nauth_mechanisms = %1%2\nauth_failure_delay = 0\n")
                  .arg(passwordMechanisms, oauth ? QStringLiteral(" xoauth2 oauthbearer") : QString());
    if (oauth) {
        if (!writeOAuthConfiguration())
            return false;
        // The oauth2 passdb comes first and handles only the two bearer mechanisms.
        config += QStringLiteral("passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = %1\n}\n")
                      .arg(path(QStringLiteral("oauth2.conf.ext")));
    }
    // With bearer tokens about, the password file must not be asked to check one.
    config += QStringLiteral("passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u %1\n%2}\n")
                  .arg(users.fileName(),
                       oauth ? QStringLiteral("  mechanisms = %1\n").arg(passwordMechanisms) : QString());
    config += QStringLiteral("userdb {\n  driver = passwd-file\n  args = username_format=%u %1\n}\n")
                  .arg(users.fileName());
    config += QStringLiteral("mail_location = maildir:%1:INDEX=MEMORY\n").arg(path(QStringLiteral("Maildir")));
    // Each UIDL is the message UID followed by the mailbox UIDVALIDITY, each as 8 hexadecimal
    // digits.
    config += QStringLiteral("pop3_uidl_format = %08Xu%08Xv\n");
    if (m_tls == Tls::On) {
        config += QStringLiteral("ssl = yes\nssl_cert = <%1\nssl_key = <%2\nssl_min_protocol = TLSv1.2\n")
                      .arg(path(QStringLiteral("server.crt")), path(QStringLiteral("server.key")));
    } else {
        config += QStringLiteral("ssl = no\n");
    }
    // The pop3s listener is always written; with Tls::Off its port is m_tlsPort, which is 0 then.
    config += QStringLiteral("service pop3-login {\n  chroot =\n"
                             "  inet_listener pop3 {\n    address = 127.0.0.1\n    port = %1\n  }\n"
                             "  inet_listener pop3s {\n    address = 127.0.0.1\n    port = %2\n"
                             "    ssl = yes\n  }\n}\n")
                  .arg(m_port)
                  .arg(m_tlsPort);
    // Unprivileged runs cannot chroot or change users. Refused tokens are all different, so
    // the penalty for failed log-ins from one address would grow and outlast a test's time-out.
    QString anvil;
    if (!root)
        anvil += QStringLiteral("  chroot =\n");
    if (oauth)
        anvil += QStringLiteral("  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n");
    // The anvil section is written only when at least one of its settings is needed.
    if (!anvil.isEmpty())
        config += QStringLiteral("service anvil {\n%1}\n").arg(anvil);

    QFile file(path(QStringLiteral("dovecot.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toLocal8Bit()) < 0)
        return fail(QStringLiteral("cannot write dovecot.conf"));
    return true;
}

// With forced introspection in post mode, Dovecot checks every token at the URL. A token passes
// when its "active" field is true, and its "username" field names the user.
bool DovecotServer::writeOAuthConfiguration()
{
    QFile file(path(QStringLiteral("oauth2.conf.ext")));
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write oauth2.conf.ext"));
    file.write(QStringLiteral("introspection_url = %1\n"
                              "introspection_mode = post\n"
                              "force_introspection = yes\n"
                              "username_attribute = username\n"
                              "active_attribute = active\n"
                              "active_value = true\n"
                              "timeout_msecs = 10000\n")
                   .arg(m_introspectionUrl)
                   .toLocal8Bit());
    file.close();
    // Read-only for everyone, for the same reason as the passwd file.
    QFile::setPermissions(file.fileName(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

bool DovecotServer::start()
{
    // Stopping first lets start() be called again on a running server; the fresh run rewrites
    // every file in the same folder.
    stop();
    m_error.clear();
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    // Falls back to /usr/sbin, which is often missing from an ordinary user's PATH.
    QString dovecot = QStandardPaths::findExecutable(QStringLiteral("dovecot"));
    if (dovecot.isEmpty())
        dovecot = QStandardPaths::findExecutable(QStringLiteral("dovecot"), {QStringLiteral("/usr/sbin")});
    if (dovecot.isEmpty())
        return fail(QStringLiteral("dovecot is not installed (Debian packages dovecot-core, dovecot-pop3d)"));
    if (!QFile::exists(QStringLiteral("/usr/lib/dovecot/pop3")))
        return fail(QStringLiteral("Dovecot's POP3 server is not installed (Debian package dovecot-pop3d)"));
    if (m_tls == Tls::On && !makeCertificates())
        return false;
    if (!writeConfiguration())
        return false;

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Dovecot goes when the test goes, even when the test crashes.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // -F keeps the master in the foreground, so QProcess tracks the master itself and kill()
    // reaches it.
    m_process->start(dovecot, {QStringLiteral("-F"), QStringLiteral("-c"), path(QStringLiteral("dovecot.conf"))});
    if (!m_process->waitForStarted(10000))
        return fail(QStringLiteral("cannot run %1: %2").arg(dovecot, m_process->errorString()));
    // The output and the reason are taken before stop() discards the process, so the error carries
    // the reason, dovecot's console output and its log.
    if (!waitUntilListening()) {
        const QString output = QString::fromLocal8Bit(m_process->readAll());
        const QString why = m_error;
        stop();
        return fail(why + QStringLiteral("\n") + output + logText());
    }
    // Inside TLS the filter could not read the CAPA reply: a TLS server keeps its PIPELINING.
    if (m_pipelining == Pipelining::Hidden && m_tls == Tls::Off) {
        // The filter relays to Dovecot's plain port; from then on port() returns the filter's
        // port.
        m_filter = std::make_unique<CapabilityFilter>(m_port);
        if (!m_filter->port()) {
            stop();
            return fail(QStringLiteral("the filter that hides PIPELINING cannot listen on loopback"));
        }
    }
    return true;
}

// Tries for up to 15 s. Each round opens a fresh connection, allows 500 ms to connect and 2 s for
// the greeting, and needs it to begin with "+OK". It sets m_error without the usual prefix, which
// start() adds through fail().
bool DovecotServer::waitUntilListening()
{
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // Catches a dovecot that exits early, such as one rejecting its configuration, instead of
        // probing until the deadline.
        if (m_process->state() != QProcess::Running) {
            m_error = QStringLiteral("dovecot exited with code %1:").arg(m_process->exitCode());
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(host(), m_port);
        if (probe.waitForConnected(500) && probe.waitForReadyRead(2000)
            && probe.readAll().startsWith("+OK")) {
            probe.abort();
            return true;
        }
        m_process->waitForFinished(50);  // a short pause that notices an early exit
    }
    m_error = QStringLiteral("dovecot did not answer on port %1 within 15 s:").arg(m_port);
    return false;
}

void DovecotServer::stop()
{
    // The filter goes first, so its thread stops relaying before the server behind it disappears.
    m_filter.reset();
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // A killed master takes its helper processes with it (they watch its pipe); SIGTERM
        // would make it linger a second for nothing a test needs.
        m_process->kill();
        m_process->waitForFinished(10000);
        // Waits up to 5 s until the port refuses connections, so the next start() or a test that
        // expects no server does not find a child still listening.
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QTcpSocket probe;
            probe.connectToHost(host(), m_port);
            if (!probe.waitForConnected(200))
                break;
            probe.abort();
            QThread::msleep(20);  // a short pause while the children go
        }
    }
    m_process.reset();
}

void DovecotServer::addUser(const QString &name, const QString &password)
{
    m_users.append(User{name, password});
}

// An empty name or the main user's name maps to the main Maildir; any other name gets
// users/<name>/Maildir.
QString DovecotServer::maildir(const QString &user) const
{
    if (user.isEmpty() || user == this->user())
        return path(QStringLiteral("Maildir"));
    return path(QStringLiteral("users/") + user + QStringLiteral("/Maildir"));
}

bool DovecotServer::addMessage(const QByteArray &message, const QString &user)
{
    return addMessages({message}, 1, user);
}

// An empty list succeeds only when nothing was asked for (count of 0 or less). Messages cycle:
// with {a, b} and a count of 5, the files hold a, b, a, b, a. On a failed write, the files already
// written stay.
bool DovecotServer::addMessages(const QList<QByteArray> &messages, int count, const QString &user)
{
    if (messages.isEmpty())
        return count <= 0;
    // Before start() the Maildir may not be there yet; start() hands it to the mail user.
    if (!QDir().mkpath(maildir(user) + QStringLiteral("/new")))
        return false;
    const QByteArray folder = QFile::encodeName(maildir(user) + QStringLiteral("/new/"));
    const QByteArray suffix = "P" + QByteArray::number(::getpid()) + ".vandrel-test";
    for (int i = 0; i < count; ++i) {
        const QByteArray &message = messages.at(i % messages.size());
        // Maildir names sort by delivery time, so messages keep the order they were added.
        const QByteArray name = folder + QByteArray::number(1700000000 + m_sequence) + ".M"
            + QByteArray::number(m_sequence) + suffix;
        ++m_sequence;
        QFile file(QFile::decodeName(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size())
            return false;
        file.close();
        // As root, the file is given to the mail uid and gid chosen by writeConfiguration.
        if (::getuid() == 0 && ::chown(name.constData(), m_mailUid, m_mailGid) != 0)
            return false;
    }
    return true;
}

// The messages of the Maildir by their unique name (the part before ":"), each with its file.
// Dovecot moves a message from new/ to cur/ on its own time, also after the client has gone,
// so a message listed in new/ may turn up again in cur/; the later listing wins.
std::map<QString, QString> DovecotServer::maildirFiles(const QString &user) const
{
    // new/ is listed before cur/, so a message found in both keeps its cur/ path. The part before
    // ":" is the key because files in cur/ carry ":2," and their flags after it.
    std::map<QString, QString> files;
    for (const char *sub : {"/new", "/cur"}) {
        const QDir folder(maildir(user) + QLatin1String(sub));
        for (const QString &name : folder.entryList(QDir::Files))
            files[name.section(QLatin1Char(':'), 0, 0)] = folder.filePath(name);
    }
    return files;
}

int DovecotServer::messageCount(const QString &user) const
{
    // Counts unique names, so a message seen in both new/ and cur/ counts once.
    return int(maildirFiles(user).size());
}

QList<QByteArray> DovecotServer::messages(const QString &user) const
{
    // Maildir names begin with the delivery time, and Dovecot keeps that part when it moves
    // a message to cur/: the map's order is the delivery order. A file moved away after the
    // listing is read where it went.
    QList<QByteArray> contents;
    // Up to three passes. A pass fails when a listed file cannot be opened, such as one Dovecot
    // moved after the listing. If the third pass also fails, the messages read before the missing
    // file are returned, so the list can come back short.
    for (int attempt = 0; attempt < 3; ++attempt) {
        contents.clear();
        bool complete = true;
        for (const auto &[name, path] : maildirFiles(user)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                complete = false;
                break;
            }
            contents << file.readAll();
        }
        if (complete)
            break;
    }
    return contents;
}
