#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A real database server for the server export tests: PostgreSQL or MariaDB, with its data
// folder in a temporary folder, listening on a free loopback port, and one database with a
// user who logs in with a password over TCP. Works as root (the server then runs as the
// package's own user, since neither server runs as root) and as an ordinary user. Killed with
// the test process.
//
//   auto server = DatabaseServer::create(DatabaseServer::Kind::PostgreSql);
//   QVERIFY2(server->start(), qPrintable(server->errorString()));
//   server->execute("CREATE TABLE contacts (email varchar(255))");
//   ... export through server->driverName() to server->host():server->port() ...
//   QCOMPARE(server->query("SELECT email FROM contacts"), QStringList{...});
class DatabaseServer
{
public:
    enum class Kind { PostgreSql, MariaDb };

    static std::unique_ptr<DatabaseServer> create(Kind kind);
    virtual ~DatabaseServer();
    DatabaseServer(const DatabaseServer &) = delete;
    DatabaseServer &operator=(const DatabaseServer &) = delete;

    // The first start makes the data folder, the database and its user; a later start (after
    // stop) runs the server on the same data again. False with errorString() telling why.
    bool start();
    // Ends the server at once, as a crash or a pulled cable would: open connections break.
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    virtual QString name() const = 0;
    // The ODBC driver name as registered by the Debian package.
    virtual QString driverName() const = 0;
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString user() const { return QStringLiteral("vandrel_export"); }
    QString password() const { return QStringLiteral("Exp0rt-Pa55"); }
    QString database() const { return QStringLiteral("exports"); }

    // Runs statements in the database as its administrator. False with errorString() set.
    bool execute(const QString &sql);
    // The rows of a query, one line a row, columns joined by '|'.
    QStringList query(const QString &sql);

    QString logText() const;

protected:
    DatabaseServer();

    virtual bool initialise() = 0;                    // data folder, once
    virtual QString serverProgram() const = 0;
    virtual QStringList serverArguments() const = 0;
    virtual bool createDatabaseAndUser() = 0;         // once, after the first start
    virtual QStringList clientCommand(const QString &sql, bool rows) const = 0;
    // A command that succeeds once the server takes queries (before the database exists).
    virtual QStringList readinessCommand() const = 0;
    virtual void killServer() = 0;

    bool fail(const QString &why);
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Runs a tool as the server's user; its output goes to `output`.
    bool runAsServerUser(const QString &program, const QStringList &arguments, QString *output = nullptr);
    // Runs a client tool as the test's own user.
    bool runClient(const QStringList &command, QString *output);
    void setServerUser(const char *packageUser);
    void hand(const QString &path) const;   // to the server's user

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    uint m_uid = 0;
    uint m_gid = 0;
    bool m_dropPrivileges = false;
    bool m_initialised = false;
    QString m_error;

private:
    bool waitUntilReady();
};
