/*
 * Runs a separate OAuth test server program as a child process, learns its port from the first
 * line it prints, and talks to it over HTTP/1.1 on 127.0.0.1. Each call opens one connection,
 * sends one request with Connection: close, and reads until the server closes. The /control/
 * endpoints steer the server with JSON bodies. A non-200 or unreadable answer becomes an empty
 * object, which the bool and int wrappers turn into false or -1. start() must succeed first, since
 * the port is 0 until then.
 */
#include "tests/support/OAuthTestServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>

#include <signal.h>
#include <sys/prctl.h>

namespace {

// Built next to the test suites by tests/support/oauth-server.
QString programPath()
{
    return QStringLiteral(VANDREL_TEST_OAUTH_SERVER);
}

} // namespace

// Matches names case-insensitively and returns the first match, or an empty array when the header
// is absent.
QByteArray OAuthTestServer::Response::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

OAuthTestServer::OAuthTestServer() = default;

OAuthTestServer::~OAuthTestServer()
{
    stop();
}

bool OAuthTestServer::fail(const QString &why)
{
    m_error = QStringLiteral("OAuth test server: ") + why;
    return false;
}

bool OAuthTestServer::start()
{
    // Stops any earlier process first, so start() can be called again for a fresh server.
    stop();
    m_error.clear();
    if (!QFile::exists(programPath()))
        return fail(programPath() + QStringLiteral(" is not built"));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // The server goes when the test goes, even when the test crashes.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process->start(programPath(), {});
    if (!m_process->waitForStarted(10000))
        return fail(QStringLiteral("cannot run %1: %2").arg(programPath(), m_process->errorString()));
    // Waits up to 15 s in total for one whole line; readLine() may return part of a line, so parts
    // are appended until a newline arrives or the process ends.
    const QDeadlineTimer deadline(15000);
    QByteArray line;
    while (!line.endsWith('\n') && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        if (m_process->canReadLine() || m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            line += m_process->readLine();
    }
    // Anything but "listening <port>" fails, including no line at all when the process died; the
    // message carries whatever it wrote to stderr.
    if (!line.startsWith("listening ")) {
        const QString why = QStringLiteral("did not start: ") + QString::fromLocal8Bit(line + m_process->readAllStandardError());
        stop();
        return fail(why);
    }
    // Example: "listening 41234\n" gives 41234; text that is not a number gives 0, which the next
    // line reports as a failure.
    m_port = quint16(line.mid(int(qstrlen("listening "))).trimmed().toUShort());
    return m_port != 0 || fail(QStringLiteral("no port in ") + QString::fromLatin1(line));
}

void OAuthTestServer::stop()
{
    if (!m_process)
        return;
    // Kills, waits up to 10 s, then deletes the process and zeroes the port so no stale port is
    // used.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
    m_process.reset();
    m_port = 0;
}

QString OAuthTestServer::output() const
{
    // Reading consumes stderr, so each call returns only what arrived since the previous read.
    return m_process ? QString::fromLocal8Bit(m_process->readAllStandardError()) : QString();
}

QString OAuthTestServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QJsonObject OAuthTestServer::customProvider(const QString &clientId, const QString &scopes) const
{
    return QJsonObject{{QStringLiteral("authorizationEndpoint"), authorizationUrl()},
                       {QStringLiteral("tokenEndpoint"), tokenUrl()},
                       {QStringLiteral("deviceEndpoint"), deviceUrl()},
                       {QStringLiteral("clientId"), clientId},
                       {QStringLiteral("scopes"), scopes}};
}

OAuthTestServer::Response OAuthTestServer::request(const QByteArray &method, const QString &pathAndQuery,
                                                   const QByteArray &body, const QByteArray &contentType)
{
    Response response;
    // One 10 s deadline covers the whole exchange, including the connect, which may take up to 5
    // s.
    const QDeadlineTimer deadline(10000);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    // Without a connection the response keeps status 0, no headers and an empty body.
    if (!socket.waitForConnected(5000))
        return response;
    QByteArray head = method + ' ' + pathAndQuery.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // Content headers go with any body, and with every POST, so an empty POST carries
    // Content-Length: 0.
    if (!body.isEmpty() || method == "POST")
        head += "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    socket.write(head + "Connection: close\r\n\r\n" + body);
    QByteArray received;
    // The server closes the connection after its answer.
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        if (socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            received += socket.readAll();
    }
    // Picks up what arrived between the last wait and the close.
    received += socket.readAll();
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    // No blank line ending the head (timeout or dropped connection) also gives status 0.
    if (headEnd < 0)
        return response;
    const QList<QByteArray> lines = received.left(headEnd).split('\n');
    // The status is the second word of the status line, so "HTTP/1.1 302 Found" gives 302.
    response.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        // Lines without a colon, or starting with one, are skipped; trimming removes the CR left
        // by splitting on LF, and repeated headers are kept in order.
        if (colon > 0)
            response.headers.append({lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed()});
    }
    // The body is everything after the blank line, as received.
    response.body = received.mid(headEnd + 4);
    return response;
}

QJsonObject OAuthTestServer::control(const QString &what, const QJsonObject &body)
{
    const Response response = request("POST", QStringLiteral("/control/") + what,
                                      QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (response.status != 200)
        return {};
    return QJsonDocument::fromJson(response.body).object();
}

OAuthTestServer::Tokens OAuthTestServer::mint(const QString &user, const QString &clientId)
{
    // An empty user is left out of the body, not sent as an empty string; the other control calls
    // do the same.
    QJsonObject body{{QStringLiteral("client_id"), clientId}};
    if (!user.isEmpty())
        body.insert(QStringLiteral("user"), user);
    const QJsonObject answer = control(QStringLiteral("mint"), body);
    // Missing fields, as after a failed control call, give empty tokens and 0.
    return Tokens{answer.value(QStringLiteral("access_token")).toString(),
                  answer.value(QStringLiteral("refresh_token")).toString(),
                  answer.value(QStringLiteral("expires_in")).toInt()};
}

QJsonObject OAuthTestServer::setSettings(const QJsonObject &settings)
{
    return control(QStringLiteral("settings"), settings);
}

bool OAuthTestServer::approveDevice(const QString &userCode, const QString &user)
{
    QJsonObject body;
    if (!userCode.isEmpty())
        body.insert(QStringLiteral("user_code"), userCode);
    if (!user.isEmpty())
        body.insert(QStringLiteral("user"), user);
    return !control(QStringLiteral("device/approve"), body).isEmpty();
}

bool OAuthTestServer::denyDevice(const QString &userCode)
{
    QJsonObject body;
    if (!userCode.isEmpty())
        body.insert(QStringLiteral("user_code"), userCode);
    return !control(QStringLiteral("device/deny"), body).isEmpty();
}

int OAuthTestServer::revokeRefreshTokens(const QString &user)
{
    QJsonObject body;
    if (!user.isEmpty())
        body.insert(QStringLiteral("user"), user);
    // -1 when the answer lacks "revoked", which includes every failed control call.
    return control(QStringLiteral("revoke"), body).value(QStringLiteral("revoked")).toInt(-1);
}

int OAuthTestServer::expireAccessTokens(const QString &user)
{
    QJsonObject body;
    if (!user.isEmpty())
        body.insert(QStringLiteral("user"), user);
    return control(QStringLiteral("expire"), body).value(QStringLiteral("expired")).toInt(-1);
}

bool OAuthTestServer::setFault(Fault fault, int delayMs, int size, const QStringList &endpoints)
{
    // Indexed by the Fault value, so this order must follow the order of the Fault enum.
    static const char *const modes[] = {"normal", "slow", "hang", "drop", "unavailable", "malformed", "oversized"};
    return !control(QStringLiteral("fault"),
                    QJsonObject{{QStringLiteral("mode"), QLatin1String(modes[int(fault)])},
                                {QStringLiteral("delayMs"), delayMs},
                                {QStringLiteral("size"), size},
                                {QStringLiteral("endpoints"), QJsonArray::fromStringList(endpoints)}})
                .isEmpty();
}

QUrl OAuthTestServer::followAuthorization(const QUrl &url)
{
    // Keeps the encoded path, query and fragment; the request always goes to this server's port,
    // whatever host the URL names.
    const Response response = request("GET", QString::fromLatin1(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)));
    // Only a 302 counts; a single hop is followed and Location is returned unresolved.
    if (response.status != 302)
        return {};
    return QUrl::fromEncoded(response.header("Location"));
}

QJsonArray OAuthTestServer::requests(const QString &endpoint)
{
    const Response response = request("GET", QStringLiteral("/control/requests"));
    // Any failure on the way yields an empty array through the empty defaults.
    const QJsonArray all = QJsonDocument::fromJson(response.body).object().value(QStringLiteral("requests")).toArray();
    if (endpoint.isEmpty())
        return all;
    QJsonArray chosen;
    // Keeps entries whose "endpoint" equals the argument exactly.
    for (const QJsonValue &entry : all)
        if (entry.toObject().value(QStringLiteral("endpoint")).toString() == endpoint)
            chosen.append(entry);
    return chosen;
}
