/*
 * Runs a PostgreSQL or MariaDB server as a child process for tests, with its data, socket and logs
 * inside the object's temporary folder. The server-specific classes supply the setup tool, the
 * server command line, the client commands and the way to kill the server; DatabaseServer::start
 * drives them in order: initialise once, pick a port once, launch the server, poll
 * readinessCommand until it succeeds, then create the database and user on the first start only.
 * When the test runs as root, setup tools and the server switch to the package's user in the
 * forked child, while client tools keep the test's own user.
 */
#include "tests/support/DatabaseServer.h"

#include "tests/support/FreePort.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The child leaves root for the server's user (the parent-death signal is set after the
// change, since changing users clears it) and goes when the test process goes.
std::function<void()> childSetUp(bool dropPrivileges, uint uid, uint gid)
{
    // Runs in the forked child before exec. setgroups and setgid must come before setuid, because
    // once the user is no longer root the group can't be changed; any failure exits with 126 so
    // the parent sees a failed run.
    return [=] {
        if (dropPrivileges) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    };
}

// Searches PATH first and falls back to the extra folders, so a copy on PATH wins; an empty result
// means not found.
QString findProgram(const QString &name, const QStringList &extraFolders = {})
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, extraFolders);
    return found;
}

QString postgresBin(const QString &tool)
{
    // Debian keeps the server's programs in a versioned folder.
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    // Versions are visited in descending name order and the first folder that has the tool wins;
    // with no such folder the tool is looked up on PATH.
    for (const QString &version : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed)) {
        const QString candidate = versions.filePath(version + QStringLiteral("/bin/") + tool);
        if (QFile::exists(candidate))
            return candidate;
    }
    return findProgram(tool);
}

// ---------------------------------------------------------------------------------------------

class PostgresServer final : public DatabaseServer
{
public:
    PostgresServer() { setServerUser("postgres"); }
    // stop() is called here, not only in the base destructor, so that the killServer override
    // still runs while the object is a PostgresServer.
    ~PostgresServer() override { stop(); }

    QString name() const override { return QStringLiteral("PostgreSQL"); }
    QString driverName() const override { return QStringLiteral("PostgreSQL Unicode"); }

protected:
    bool initialise() override
    {
        const QString initdb = postgresBin(QStringLiteral("initdb"));
        if (initdb.isEmpty() || postgresBin(QStringLiteral("postgres")).isEmpty())
            return fail(QStringLiteral("PostgreSQL is not installed (Debian package postgresql)"));
        if (findProgram(QStringLiteral("psql")).isEmpty())
            return fail(QStringLiteral("psql is not installed (Debian package postgresql-client)"));
        // The socket folder, the data parent and the password file are handed to the server's user
        // so initdb and the server, running as that user, can write them.
        QDir().mkpath(path(QStringLiteral("run")));
        QFile passwords(path(QStringLiteral("admin.pw")));
        if (!passwords.open(QIODevice::WriteOnly) || passwords.write("unused-admin-password\n") < 0)
            return fail(QStringLiteral("cannot write the password file"));
        passwords.close();
        hand(m_dir.path());
        hand(path(QStringLiteral("run")));
        hand(passwords.fileName());
        // The administrator reaches the server through its socket without a password; TCP
        // logins need one, so a wrong password is refused.
        return runAsServerUser(initdb, {QStringLiteral("-D"), path(QStringLiteral("data")),
                                        QStringLiteral("-U"), admin(), QStringLiteral("--pwfile"),
                                        passwords.fileName(), QStringLiteral("--auth-local=trust"),
                                        QStringLiteral("--auth-host=scram-sha-256"),
                                        QStringLiteral("-E"), QStringLiteral("UTF8"),
                                        QStringLiteral("--no-sync")});
    }

    QString serverProgram() const override { return postgresBin(QStringLiteral("postgres")); }

    QStringList serverArguments() const override
    {
        // -k puts the Unix socket in the run folder and -h makes TCP listen on loopback only.
        return {QStringLiteral("-D"), path(QStringLiteral("data")),
                QStringLiteral("-k"), path(QStringLiteral("run")),
                QStringLiteral("-h"), host(),
                QStringLiteral("-p"), QString::number(m_port),
                // Commits reach the kernel, so they outlive a killed server; nothing waits
                // for the disk.
                QStringLiteral("-c"), QStringLiteral("fsync=off"),
                QStringLiteral("-c"), QStringLiteral("full_page_writes=off"),
                QStringLiteral("-c"), QStringLiteral("unix_socket_permissions=0777")};
    }

    bool createDatabaseAndUser() override
    {
        // Both statements run as the administrator against the postgres database, because the test
        // database doesn't exist yet; the second only runs if the role was created.
        return runClient(psqlCommand(admin(), QStringLiteral("postgres"),
                                      QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(user(), password())),
                         nullptr)
            && runClient(psqlCommand(admin(), QStringLiteral("postgres"),
                                      QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(database(), user())),
                         nullptr);
    }

    QStringList clientCommand(const QString &sql, bool rows) const override
    {
        // As the database's own user, so that what the test creates is the user's.
        QStringList command = psqlCommand(user(), database(), sql);
        // Unaligned, tuples-only output with '|' between fields gives query() its one-line-per-row
        // format directly.
        if (rows)
            command << QStringLiteral("-A") << QStringLiteral("-t") << QStringLiteral("-F")
                    << QStringLiteral("|");
        return command;
    }

    QStringList readinessCommand() const override
    {
        // Targets the postgres database, which initdb creates, so the probe succeeds before the
        // test database exists.
        return psqlCommand(admin(), QStringLiteral("postgres"), QStringLiteral("SELECT 1"));
    }

    void killServer() override
    {
        // An immediate shutdown ends every server process at once, the connections with them.
        ::kill(pid_t(m_process->processId()), SIGQUIT);
    }

private:
    static QString admin() { return QStringLiteral("vandrel_admin"); }

    // Through the socket, where every role logs in without a password.
    QStringList psqlCommand(const QString &role, const QString &db, const QString &sql) const
    {
        // -h with a folder path selects the Unix socket in that folder rather than TCP.
        // ON_ERROR_STOP makes psql exit non-zero on a failing statement, which runClient turns
        // into an error; -X skips any user startup file.
        return {findProgram(QStringLiteral("psql")), QStringLiteral("-X"), QStringLiteral("-q"),
                QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-h"), path(QStringLiteral("run")),
                QStringLiteral("-p"), QString::number(m_port),
                QStringLiteral("-U"), role, QStringLiteral("-d"), db,
                QStringLiteral("-c"), sql};
    }
};

// ---------------------------------------------------------------------------------------------

class MariaDbServer final : public DatabaseServer
{
public:
    MariaDbServer() { setServerUser("mysql"); }
    ~MariaDbServer() override { stop(); }

    QString name() const override { return QStringLiteral("MariaDB"); }
    QString driverName() const override { return QStringLiteral("MariaDB Unicode"); }

protected:
    bool initialise() override
    {
        const QString installDb = findProgram(QStringLiteral("mariadb-install-db"));
        if (installDb.isEmpty() || serverProgram().isEmpty())
            return fail(QStringLiteral("MariaDB is not installed (Debian package mariadb-server)"));
        // Only the temporary folder is handed over; the install tool creates the data folder
        // inside it as the server's user.
        hand(m_dir.path());
        return runAsServerUser(installDb, {QStringLiteral("--no-defaults"),
                                           QStringLiteral("--datadir=") + path(QStringLiteral("data")),
                                           QStringLiteral("--auth-root-authentication-method=normal"),
                                           QStringLiteral("--skip-test-db"),
                                           QStringLiteral("--skip-name-resolve"),
                                           QStringLiteral("--innodb-flush-log-at-trx-commit=0")});
    }

    QString serverProgram() const override
    {
        // The server program usually lives in /usr/sbin, which may be missing from an ordinary
        // user's PATH, hence the extra folder.
        return findProgram(QStringLiteral("mariadbd"), {QStringLiteral("/usr/sbin")});
    }

    QStringList serverArguments() const override
    {
        // --no-defaults keeps system option files out, so only these settings apply; the socket,
        // error log and pid file all stay in the temporary folder.
        return {QStringLiteral("--no-defaults"),
                QStringLiteral("--datadir=") + path(QStringLiteral("data")),
                QStringLiteral("--socket=") + socket(),
                QStringLiteral("--port=") + QString::number(m_port),
                QStringLiteral("--bind-address=") + host(),
                QStringLiteral("--skip-name-resolve"),
                QStringLiteral("--innodb-flush-log-at-trx-commit=2"),
                QStringLiteral("--innodb-doublewrite=0"),
                QStringLiteral("--log-error=") + path(QStringLiteral("server.log")),
                QStringLiteral("--pid-file=") + path(QStringLiteral("server.pid"))};
    }

    bool createDatabaseAndUser() override
    {
        // Runs with no database selected because it is the statement that creates it; the '%' host
        // lets the user log in over TCP from 127.0.0.1.
        return runClient(clientCommand(QStringLiteral("CREATE DATABASE %1; "
                                                      "CREATE USER '%2'@'%' IDENTIFIED BY '%3'; "
                                                      "GRANT ALL ON %1.* TO '%2'@'%';")
                                           .arg(database(), user(), password()),
                                       false, QString()),
                         nullptr);
    }

    QStringList clientCommand(const QString &sql, bool rows) const override
    {
        return clientCommand(sql, rows, database());
    }

    QStringList readinessCommand() const override
    {
        return clientCommand(QStringLiteral("SELECT 1"), false, QString());
    }

    // MariaDB is ended with SIGKILL through QProcess.
    void killServer() override { m_process->kill(); }

private:
    QString socket() const { return path(QStringLiteral("server.sock")); }

    QStringList clientCommand(const QString &sql, bool rows, const QString &db) const
    {
        // Every client command logs in as root over the socket.
        QStringList command{findProgram(QStringLiteral("mariadb")), QStringLiteral("--no-defaults"),
                            QStringLiteral("-S"), socket(), QStringLiteral("-u"), QStringLiteral("root")};
        if (!db.isEmpty())
            command << QStringLiteral("-D") << db;
        // -N drops the column names and -B gives tab-separated rows; query() turns the tabs into
        // '|'.
        if (rows)
            command << QStringLiteral("-N") << QStringLiteral("-B");
        return command << QStringLiteral("-e") << sql;
    }
};

} // namespace

std::unique_ptr<DatabaseServer> DatabaseServer::create(Kind kind)
{
    // Any kind other than PostgreSql yields a MariaDB server.
    if (kind == Kind::PostgreSql)
        return std::make_unique<PostgresServer>();
    return std::make_unique<MariaDbServer>();
}

DatabaseServer::DatabaseServer() = default;

DatabaseServer::~DatabaseServer() = default;

// Always returns false, so callers can write return fail(...).
bool DatabaseServer::fail(const QString &why)
{
    m_error = name() + QStringLiteral(" test server: ") + why;
    return false;
}

void DatabaseServer::setServerUser(const char *packageUser)
{
    // Privileges are only dropped when running as root. The package user is tried first, then
    // nobody; if neither exists the ids stay those of root.
    m_dropPrivileges = ::getuid() == 0;
    m_uid = ::getuid();
    m_gid = ::getgid();
    if (m_dropPrivileges) {
        if (const passwd *entry = getpwnam(packageUser)) {
            m_uid = entry->pw_uid;
            m_gid = entry->pw_gid;
        } else if (const passwd *nobody = getpwnam("nobody")) {
            m_uid = nobody->pw_uid;
            m_gid = nobody->pw_gid;
        }
    }
}

void DatabaseServer::hand(const QString &path) const
{
    // Changes ownership only when privileges are dropped; a failed chown is reported as a warning
    // and does not fail the setup.
    if (m_dropPrivileges && ::chown(QFile::encodeName(path).constData(), m_uid, m_gid) != 0)
        qWarning("cannot hand %s to the server's user", qPrintable(path));
}

bool DatabaseServer::runAsServerUser(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    // Merged channels put the tool's error output into the failure message and into output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setChildProcessModifier(childSetUp(m_dropPrivileges, m_uid, m_gid));
    process.start(program, arguments);
    const bool ok = process.waitForStarted(10000) && process.waitForFinished(120000)
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const QString text = QString::fromLocal8Bit(process.readAll());
    if (output)
        *output = text;
    if (!ok)
        return fail(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(" failed: ") + text);
    return true;
}

// Clients run with the test's own ids; only the parent-death signal is set. command must not be
// empty. stdout and stderr stay apart: output gets stdout only, the error message gets stderr.
bool DatabaseServer::runClient(const QStringList &command, QString *output)
{
    QProcess process;
    process.setChildProcessModifier(childSetUp(false, 0, 0));
    process.start(command.first(), command.mid(1));
    const bool ok = process.waitForStarted(10000) && process.waitForFinished(60000)
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    if (!ok)
        return fail(command.join(QLatin1Char(' ')) + QStringLiteral(" failed: ")
                    + QString::fromLocal8Bit(process.readAllStandardError()));
    return true;
}

bool DatabaseServer::start()
{
    // A running server is left as it is and counts as success.
    m_error.clear();
    if (isRunning())
        return true;
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    // initialise runs only until it succeeds once; after that m_initialised keeps later starts
    // from rebuilding the data folder.
    const bool first = !m_initialised;
    if (first && !initialise())
        return false;
    m_initialised = true;
    // The port is chosen once and kept, so a restart after stop listens on the same host and port
    // the test already uses.
    if (!m_port)
        m_port = freeLoopbackPort();
    if (!m_port)
        return fail(QStringLiteral("no free loopback port"));

    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(m_dir.path());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Server output is appended, so logs from earlier runs of the same object survive a restart.
    m_process->setStandardOutputFile(path(QStringLiteral("output.log")), QIODevice::Append);
    m_process->setChildProcessModifier(childSetUp(m_dropPrivileges, m_uid, m_gid));
    m_process->start(serverProgram(), serverArguments());
    if (!m_process->waitForStarted(10000))
        return fail(QStringLiteral("cannot run %1: %2").arg(serverProgram(), m_process->errorString()));
    if (!waitUntilReady()) {
        // The readiness error is kept before stop, and the final message adds the server's logs
        // after it.
        const QString why = m_error;
        stop();
        return fail(why + QLatin1Char('\n') + logText());
    }
    // Only the first start creates the database and user; later starts reuse the existing data.
    return !first || createDatabaseAndUser();
}

bool DatabaseServer::waitUntilReady()
{
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // Checked before each probe so a server that died ends the wait at once with its exit
        // code.
        if (m_process->state() != QProcess::Running)
            return fail(QStringLiteral("the server exited with code %1").arg(m_process->exitCode()));
        QProcess probe;
        const QStringList command = readinessCommand();
        probe.start(command.first(), command.mid(1));
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit
            && probe.exitCode() == 0)
            return true;
        // Waiting on the server, rather than sleeping, returns as soon as it exits.
        m_process->waitForFinished(100);   // a short pause that notices an early exit
    }
    return fail(QStringLiteral("the server did not answer on port %1 within 60 s").arg(m_port));
}

void DatabaseServer::stop()
{
    if (!m_process)
        return;
    // The server's own kill comes first; if the process is still there after 30 s, SIGKILL follows
    // with a further 10 s wait. The data folder is kept, so start() can run the server again.
    if (m_process->state() != QProcess::NotRunning) {
        killServer();
        if (!m_process->waitForFinished(30000)) {
            m_process->kill();
            m_process->waitForFinished(10000);
        }
    }
    m_process.reset();
}

bool DatabaseServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

bool DatabaseServer::execute(const QString &sql)
{
    // Goes through clientCommand, so the login is the database's user for PostgreSQL and root for
    // MariaDB.
    return runClient(clientCommand(sql, false), nullptr);
}

QStringList DatabaseServer::query(const QString &sql)
{
    QString output;
    // A failure comes back as a single row holding the error text, so a list comparison in a test
    // shows why.
    if (!runClient(clientCommand(sql, true), &output))
        return {QStringLiteral("<query failed: ") + m_error + QLatin1Char('>')};
    output.replace(QLatin1Char('\t'), QLatin1Char('|'));
    // For example "a\tb\nc\td\n" becomes "a|b", "c|d" once the trailing empty line is removed.
    QStringList rows = output.split(QLatin1Char('\n'));
    while (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

QString DatabaseServer::logText() const
{
    QString text;
    // output.log holds the server's console output and server.log the MariaDB error log; a file
    // that can't be opened is skipped.
    for (const char *name : {"output.log", "server.log"}) {
        QFile log(path(QLatin1String(name)));
        if (log.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(log.readAll());
    }
    return text;
}
