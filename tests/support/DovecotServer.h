#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>

class TestProgramFolder;

// A real Dovecot POP3 server for one test: its own configuration, base_dir, passwd-file user
// with a plain password and Maildir, all in a temporary folder, listening on free loopback
// ports. Works as root (CI) and as an ordinary user. Stopped by the destructor, and by the
// kernel if the test process dies first.
//
//   DovecotServer server(DovecotServer::Tls::On);
//   QVERIFY2(server.start(), qPrintable(server.errorString()));
//   server.useIn(programFolder);           // CA file and implicit-TLS port into vandrel.ini
//   server.addMessage(bytes);
//   ... connect to 127.0.0.1:server.port() as server.user() / server.password() ...
//   QCOMPARE(server.messageCount(), 0);
class DovecotServer
{
public:
    enum class Tls {
        Off,  // plain POP3 only, no STLS
        On,   // port() offers STLS, implicitTlsPort() speaks TLS from the first byte
    };

    enum class Pipelining {
        Offered,  // CAPA lists PIPELINING, as Dovecot always does
        Hidden,   // a filter in front of the plain-text port strikes it from CAPA (Tls::Off only)
    };
    // The suites run against both kinds of server: VANDREL_TEST_POP3_PIPELINING=off in the
    // environment makes Hidden the default, so a CTest entry switches a whole suite.
    static Pipelining pipeliningFromEnvironment();

    explicit DovecotServer(Tls tls = Tls::Off, Pipelining pipelining = pipeliningFromEnvironment());
    ~DovecotServer();
    DovecotServer(const DovecotServer &) = delete;
    DovecotServer &operator=(const DovecotServer &) = delete;

    // Offers APOP as well (the greeting then carries a time stamp). Before start().
    void offerApop() { m_apop = true; }
    // Offers AUTH XOAUTH2 and OAUTHBEARER besides PLAIN, checking each bearer token by RFC 7662
    // introspection at `introspectionUrl` (an OAuthTestServer's): the token must be active and
    // name the user who logs in. Before start().
    void offerOAuth(const QString &introspectionUrl) { m_introspectionUrl = introspectionUrl; }

    // Makes the certificates (Tls::On), writes the configuration, starts dovecot and waits
    // until it accepts connections. False with errorString() telling why.
    bool start();
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const;   // the filter's port where PIPELINING is hidden
    quint16 implicitTlsPort() const { return m_tlsPort; }   // 0 with Tls::Off
    QString user() const { return QStringLiteral("bounces"); }
    QString password() const { return QStringLiteral("s3cret-Pa55"); }
    QString caFile() const;   // PEM of the throw-away CA (Tls::On), else empty

    // Names the CA file and the implicit-TLS port in the folder's vandrel.ini.
    void useIn(TestProgramFolder &folder) const;

    // A further mailbox with its own Maildir, for tests of several accounts; before start().
    void addUser(const QString &name, const QString &password);

    // Delivers a message (as stored: CR LF or LF line ends) into the Maildir's new/ of `user`
    // (empty: user()).
    bool addMessage(const QByteArray &message, const QString &user = {});
    // `count` deliveries, cycling through `messages`. Fast enough for benchmarks.
    bool addMessages(const QList<QByteArray> &messages, int count, const QString &user = {});
    // Messages in the Maildir (new/ and cur/): what a log-out has not expunged.
    int messageCount(const QString &user = {}) const;
    // Their contents, in delivery order.
    QList<QByteArray> messages(const QString &user = {}) const;

    QString logText() const;  // dovecot's own log, for failure messages

private:
    std::map<QString, QString> maildirFiles(const QString &user) const;
    bool makeCertificates();
    bool writeConfiguration();
    bool writeOAuthConfiguration();
    bool waitUntilListening();
    bool fail(const QString &why);
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString maildir(const QString &user) const;

    class CapabilityFilter;

    struct User
    {
        QString name;
        QString password;
    };
    QList<User> m_users;   // besides user()

    Tls m_tls;
    Pipelining m_pipelining;
    std::unique_ptr<CapabilityFilter> m_filter;
    bool m_apop = false;
    QString m_introspectionUrl;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    uint m_mailUid = 0;
    uint m_mailGid = 0;
    int m_sequence = 0;
    QString m_error;
};
