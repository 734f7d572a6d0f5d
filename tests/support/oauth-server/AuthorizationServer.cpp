/*
 * Runs an in-memory OAuth 2.0 authorization server over plain HTTP on the loopback address, for
 * tests to talk to. Each connection gets a byte buffer in m_buffers until parseRequest finds a
 * whole request; then dispatch logs it, applies any injected fault and passes it to handle, which
 * routes by path and method to the grant, device, introspection, revocation or control handlers.
 * Those handlers share the token, code and device tables and the settings fields, so a control
 * call changes what later token requests get. Every reply is built as a Reply and written by send,
 * which closes the connection afterwards.
 */
#include "AuthorizationServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

// Upper bound in bytes, used both for a head that has not yet ended and for the declared
// Content-Length.
constexpr qsizetype MaxRequest = 1024 * 1024;

// Any status not listed still gets a status line, with the generic phrase "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// URL-safe base64 without padding: n bytes give ceil(4n/3) characters, so 24 bytes become 32
// characters and 32 bytes become 43.
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

AuthorizationServer::AuthorizationServer(QObject *parent) : QObject(parent)
{
    // The server starts in "normal" mode, so no fault applies yet; the endpoint set matches the
    // default that setFault uses.
    m_fault.endpoints = {QStringLiteral("token"), QStringLiteral("device")};
    connect(&m_server, &QTcpServer::newConnection, this, &AuthorizationServer::onNewConnection);
}

// Binds to the IPv4 loopback address only; with port 0 the system picks a free port, which port()
// then reports.
bool AuthorizationServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

qint64 AuthorizationServer::now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Drains every pending connection, not only one, since a single newConnection signal can stand for
// several.
void AuthorizationServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // deleteLater rather than delete, because this runs inside a signal the socket itself
        // emits.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

// Collects bytes until a whole request is in. The buffer entry is removed once an answer is under
// way, so later data on the same socket finds no entry and is ignored.
void AuthorizationServer::onReadyRead(QTcpSocket *socket)
{
    auto buffer = m_buffers.find(socket);
    if (buffer == m_buffers.end())
        return;   // answered already: one request per connection
    buffer->append(socket->readAll());
    Request request;
    bool bad = false;
    // A false result without `bad` means the request is incomplete; the code waits for more data
    // unless the buffer has already grown past MaxRequest without ending.
    if (!parseRequest(*buffer, &request, &bad)) {
        if (bad || buffer->size() > MaxRequest) {
            m_buffers.erase(buffer);
            send(socket, oauthError(QStringLiteral("invalid_request"), QStringLiteral("unreadable request"),
                                    buffer->size() > MaxRequest ? 413 : 400));
        }
        return;
    }
    m_buffers.erase(buffer);
    dispatch(socket, request);
}

// Returns true only once the head and the full body are in the buffer. Sets `bad` for a malformed
// request line or an unusable Content-Length; returns false without `bad` when more bytes are
// needed.
bool AuthorizationServer::parseRequest(QByteArray &buffer, Request *request, bool *bad)
{
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    // Splitting on '\n' and trimming each part also removes the '\r' that ends every header line.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first.at(2).startsWith("HTTP/1.")) {
        *bad = true;
        return false;
    }
    request->method = first.at(0);
    request->target = first.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        // Names are lower-cased so lookups do not depend on case. A repeated header keeps its last
        // value; lines without a colon, or starting with one, are skipped.
        if (colon > 0)
            request->headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    bool ok = true;
    // A request without Content-Length counts as having no body.
    const qsizetype length = request->headers.value("content-length", "0").toLongLong(&ok);
    if (!ok || length < 0 || length > MaxRequest) {
        *bad = true;
        return false;
    }
    // The body starts after the four bytes of "\r\n\r\n": with the blank line at offset 120 and a
    // length of 30, at least 154 bytes must be buffered.
    if (buffer.size() < headEnd + 4 + length)
        return false;
    request->body = buffer.mid(headEnd + 4, length);
    const QUrl url(QString::fromLatin1(request->target));
    request->path = url.path();
    request->query = form(url.query(QUrl::FullyEncoded).toLatin1());
    return true;
}

// Gives the name that faults and the request log use. "/device/verify" and anything under
// "/control/" get their own names, so a fault aimed at "device" does not touch the verification
// page or the controls; any other path drops its leading slash, e.g. "/token" becomes "token".
QString AuthorizationServer::endpointOf(const QString &path)
{
    if (path.startsWith(QLatin1String("/control/")))
        return QStringLiteral("control");
    if (path == QLatin1String("/device/verify"))
        return QStringLiteral("verify");
    return path.mid(1);
}

void AuthorizationServer::dispatch(QTcpSocket *socket, const Request &request)
{
    const QString endpoint = endpointOf(request.path);
    // Builds the log entry before any fault is applied, so tests also see requests that were
    // dropped or left hanging.
    QJsonObject entry{{QStringLiteral("method"), QString::fromLatin1(request.method)},
                      {QStringLiteral("endpoint"), endpoint},
                      {QStringLiteral("path"), request.path}};
    const QUrlQuery fields = request.method == "POST" ? form(request.body) : request.query;
    for (const char *name : {"grant_type", "client_id", "scope", "redirect_uri"})
        if (fields.hasQueryItem(QLatin1String(name)))
            entry.insert(QLatin1String(name), fields.queryItemValue(QLatin1String(name), QUrl::FullyDecoded));
    // Control calls are left out of the log so that reading it does not change it.
    if (endpoint != QLatin1String("control"))
        m_requests.append(entry);

    // A fault applies only to endpoints in its set; everywhere else the default Fault, mode
    // "normal", is used.
    const Fault fault = m_fault.endpoints.contains(endpoint) ? m_fault : Fault{};
    if (fault.mode == QLatin1String("drop")) {
        socket->abort();
        return;
    }
    if (fault.mode == QLatin1String("hang"))
        return;   // the connection stays open and unanswered until the client gives up
    Reply reply;
    if (fault.mode == QLatin1String("unavailable")) {
        reply = oauthError(QStringLiteral("temporarily_unavailable"), QStringLiteral("down for a test"), 503);
    } else if (fault.mode == QLatin1String("malformed")) {
        reply.body = "{\"access_token\": \"unfinished";
    } else if (fault.mode == QLatin1String("oversized")) {
        // The body is `size` 'A' characters plus the JSON around them, so it is slightly larger
        // than `size`.
        reply.body = "{\"access_token\":\"" + QByteArray(fault.size, 'A') + "\",\"token_type\":\"Bearer\"}";
    } else {
        reply = handle(request);
    }
    // "slow" with a delay of 0 or less falls through and answers at once.
    if (fault.mode == QLatin1String("slow") && fault.delayMs > 0) {
        // The socket may be disconnected and deleted before the timer fires; the guard turns into
        // null then and the reply is dropped.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(fault.delayMs, this, [guarded, reply] {
            if (guarded)
                send(guarded, reply);
        });
        return;
    }
    send(socket, reply);
}

// One request per connection: every reply says Connection: close, and disconnectFromHost closes
// only after the queued data has been written.
void AuthorizationServer::send(QTcpSocket *socket, const Reply &reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\nConnection: close\r\n";
    if (!reply.location.isEmpty())
        head += "Location: " + reply.location + "\r\n";
    socket->write(head + "\r\n" + reply.body);
    socket->disconnectFromHost();
}

// Control and the two GET endpoints are checked before the POST rule, so any other GET gets 405
// even on an unknown path: GET /nothing gives 405, POST /nothing gives 404.
AuthorizationServer::Reply AuthorizationServer::handle(const Request &request)
{
    const QString &path = request.path;
    if (path.startsWith(QLatin1String("/control/")))
        return control(request);
    if (path == QLatin1String("/authorize") && request.method == "GET")
        return authorize(request);
    if (path == QLatin1String("/device/verify") && request.method == "GET")
        return verifyDevice(request);
    if (request.method != "POST")
        return oauthError(QStringLiteral("invalid_request"), QStringLiteral("use POST"), 405);
    if (path == QLatin1String("/token"))
        return token(request);
    if (path == QLatin1String("/device"))
        return deviceAuthorization(request);
    if (path == QLatin1String("/introspect"))
        return introspect(request);
    if (path == QLatin1String("/revoke"))
        return revokeToken(request);
    return oauthError(QStringLiteral("invalid_request"), QStringLiteral("no such endpoint"), 404);
}

// --- authorization code with PKCE ---------------------------------------------------------

AuthorizationServer::Reply AuthorizationServer::authorize(const Request &request)
{
    // Reads values from the query string.
    const QUrlQuery &q = request.query;
    const auto value = [&q](const char *name) { return q.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    const QString redirectUri = value("redirect_uri");
    const QUrl redirectUrl(redirectUri);
    // Without a usable http redirect_uri there is nowhere to redirect to, so this error comes back
    // as a plain 400 JSON reply; every later error goes back through the redirect.
    if (redirectUri.isEmpty() || !redirectUrl.isValid() || redirectUrl.scheme() != QLatin1String("http"))
        return oauthError(QStringLiteral("invalid_request"), QStringLiteral("redirect_uri missing or not http"));
    QUrlQuery answer;
    // "state" is added first so it precedes any error or code in the redirect. It is
    // percent-encoded here because redirect copies items in encoded form.
    if (q.hasQueryItem(QStringLiteral("state")))
        answer.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(value("state"))));
    const auto refuse = [&](const QString &error, const QString &description) {
        answer.addQueryItem(QStringLiteral("error"), error);
        answer.addQueryItem(QStringLiteral("error_description"),
                            QString::fromLatin1(QUrl::toPercentEncoding(description)));
        return redirect(redirectUri, answer);
    };
    if (value("response_type") != QLatin1String("code"))
        return refuse(QStringLiteral("unsupported_response_type"), QStringLiteral("only code"));
    if (value("client_id").isEmpty())
        return refuse(QStringLiteral("invalid_request"), QStringLiteral("client_id missing"));
    if (value("code_challenge").isEmpty() || value("code_challenge_method") != QLatin1String("S256"))
        return refuse(QStringLiteral("invalid_request"), QStringLiteral("PKCE with S256 required"));
    if (m_denyAuthorization)
        return refuse(QStringLiteral("access_denied"), QStringLiteral("the user declined"));

    AuthorizationCode code;
    // login_hint, when given, picks the user; otherwise the configured default user is used.
    code.grant = Grant{value("login_hint").isEmpty() ? m_defaultUser : value("login_hint"), value("client_id"), value("scope")};
    code.redirectUri = redirectUri;
    code.challenge = value("code_challenge");
    // Codes are good for ten minutes (600 seconds, in milliseconds).
    code.expiresAt = now() + 600 * 1000;
    // 24 random bytes give a 32-character code.
    const QString id = randomToken(24);
    m_codes.insert(id, code);
    answer.addQueryItem(QStringLiteral("code"), id);
    return redirect(redirectUri, answer);
}

// Redeems an authorization code. The checks run in the order code, expiry, redirect_uri,
// client_id, verifier, and the first failure decides the error.
AuthorizationServer::Reply AuthorizationServer::tokenByCode(const QUrlQuery &form)
{
    const QString id = form.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    const auto found = m_codes.constFind(id);
    if (found == m_codes.constEnd())
        return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("unknown or used authorization code"));
    // Copied before removal, because the removal makes the iterator invalid.
    const AuthorizationCode code = *found;
    // Removed before the remaining checks, so a failed exchange also uses the code up and a retry
    // gets "unknown or used".
    m_codes.remove(id);   // a code works once
    if (code.expiresAt < now())
        return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("authorization code expired"));
    if (form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded) != code.redirectUri)
        return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("redirect_uri does not match"));
    if (form.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded) != code.grant.clientId)
        return oauthError(QStringLiteral("invalid_client"), QStringLiteral("client_id does not match"), 401);
    const QByteArray verifier = form.queryItemValue(QStringLiteral("code_verifier"), QUrl::FullyDecoded).toLatin1();
    // The verifier must be 43 to 128 characters, and its SHA-256 hash in unpadded URL-safe base64
    // must equal the stored challenge.
    if (verifier.size() < 43 || verifier.size() > 128
        || base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)) != code.challenge)
        return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("code_verifier does not match"));
    return json(200, issue(code.grant, true));
}

// --- token endpoint -----------------------------------------------------------------------

AuthorizationServer::Reply AuthorizationServer::token(const Request &request)
{
    // Grant parameters are read from the form-encoded body.
    const QUrlQuery fields = form(request.body);
    const QString grantType = fields.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded);
    if (grantType == QLatin1String("authorization_code"))
        return tokenByCode(fields);
    if (grantType == QLatin1String("refresh_token"))
        return tokenByRefresh(fields);
    if (grantType == QLatin1String("urn:ietf:params:oauth:grant-type:device_code"))
        return tokenByDeviceCode(fields);
    return oauthError(QStringLiteral("unsupported_grant_type"), QStringLiteral("unknown grant_type"));
}

// Exchanges a refresh token. Revocation is checked before expiry, and an expiresAt of 0 means the
// token never expires.
AuthorizationServer::Reply AuthorizationServer::tokenByRefresh(const QUrlQuery &form)
{
    const QString id = form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded);
    const auto found = m_refreshTokens.find(id);
    if (found == m_refreshTokens.end())
        return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("unknown refresh token"));
    if (found->revoked)
        return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("the refresh token has been revoked"));
    if (found->expiresAt && found->expiresAt < now())
        return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("the refresh token has expired"));
    const QString clientId = form.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded);
    // The client check is skipped when the request sends no client_id or the token was stored
    // without one.
    if (!clientId.isEmpty() && clientId != found->grant.clientId && !found->grant.clientId.isEmpty())
        return oauthError(QStringLiteral("invalid_client"), QStringLiteral("client_id does not match"), 401);
    // Copied because issue inserts into m_refreshTokens, which may invalidate `found`.
    const Grant grant = found->grant;
    // With rotation the old refresh token is revoked and a new one issued; without it, only a new
    // access token comes back and the old refresh token stays usable.
    if (m_rotateRefreshTokens) {
        found->revoked = true;
        return json(200, issue(grant, true));
    }
    return json(200, issue(grant, false));
}

// --- device authorization -----------------------------------------------------------------

AuthorizationServer::Reply AuthorizationServer::deviceAuthorization(const Request &request)
{
    const QUrlQuery fields = form(request.body);
    const QString clientId = fields.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded);
    if (clientId.isEmpty())
        return oauthError(QStringLiteral("invalid_client"), QStringLiteral("client_id missing"), 401);
    DeviceAuthorization device;
    // The user stays empty until decideDevice approves or denies and fills it in.
    device.grant = Grant{QString(), clientId, fields.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded)};
    device.userCode = userCode();
    // With the default lifetime of 600 seconds, the device code expires ten minutes from now.
    device.expiresAt = now() + qint64(m_deviceLifetime) * 1000;
    const QString deviceCode = randomToken(32);
    m_devices.insert(deviceCode, device);
    // The verification address uses the port this server actually listens on. User codes hold only
    // letters and a dash, so they go into the query without encoding.
    const QString verify = QStringLiteral("http://127.0.0.1:%1/device/verify").arg(port());
    return json(200, QJsonObject{{QStringLiteral("device_code"), deviceCode},
                                 {QStringLiteral("user_code"), device.userCode},
                                 {QStringLiteral("verification_uri"), verify},
                                 {QStringLiteral("verification_uri_complete"), verify + QStringLiteral("?user_code=") + device.userCode},
                                 {QStringLiteral("expires_in"), m_deviceLifetime},
                                 {QStringLiteral("interval"), m_interval}});
}

// Opening the verification page approves the device for the default user; without a user_code it
// approves the pending authorization that expires last.
AuthorizationServer::Reply AuthorizationServer::verifyDevice(const Request &request)
{
    return decideDevice(QJsonObject{{QStringLiteral("user_code"), request.query.queryItemValue(QStringLiteral("user_code"), QUrl::FullyDecoded)}}, true);
}

// Handles one device-code poll. The code, then the client, then expiry are checked before the
// state decides the answer.
AuthorizationServer::Reply AuthorizationServer::tokenByDeviceCode(const QUrlQuery &form)
{
    const auto found = m_devices.find(form.queryItemValue(QStringLiteral("device_code"), QUrl::FullyDecoded));
    if (found == m_devices.end())
        return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("unknown device code"));
    if (form.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded) != found->grant.clientId)
        return oauthError(QStringLiteral("invalid_client"), QStringLiteral("client_id does not match"), 401);
    const qint64 at = now();
    if (found->expiresAt < at)
        return oauthError(QStringLiteral("expired_token"), QStringLiteral("the device code has expired"));
    // Too soon only when a wait is set and this is not the first poll. With a 5-second interval, a
    // poll 3000 ms after the last one is too soon because 3000 < 5000.
    const bool tooSoon = m_interval > 0 && found->lastPoll && at - found->lastPoll < qint64(m_interval) * 1000;
    // Stored even when the poll came too soon, so a client that keeps polling fast keeps getting
    // slow_down.
    found->lastPoll = at;
    switch (found->state) {
    case DeviceAuthorization::State::Pending:
        // Polling too fast is reported only while pending; an approved device gets its tokens
        // however soon it polls.
        return tooSoon ? oauthError(QStringLiteral("slow_down"), QStringLiteral("polling too fast"))
                       : oauthError(QStringLiteral("authorization_pending"), QStringLiteral("waiting for the user"));
    case DeviceAuthorization::State::Denied:
        return oauthError(QStringLiteral("access_denied"), QStringLiteral("the user declined"));
    case DeviceAuthorization::State::Used:
        return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("the device code was used"));
    case DeviceAuthorization::State::Approved:
        break;
    }
    // Marked as used before the tokens are issued, so a second poll gets invalid_grant.
    found->state = DeviceAuthorization::State::Used;
    return json(200, issue(found->grant, true));
}

// --- introspection (RFC 7662), for Dovecot --------------------------------------------------

AuthorizationServer::Reply AuthorizationServer::introspect(const Request &request)
{
    // An unknown token and an expired one get the same answer: status 200 with only active set to
    // false.
    const QString id = form(request.body).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    const auto found = m_accessTokens.constFind(id);
    if (found == m_accessTokens.constEnd() || found->expiresAt < now())
        return json(200, QJsonObject{{QStringLiteral("active"), false}});
    return json(200, QJsonObject{{QStringLiteral("active"), true},
                                 {QStringLiteral("username"), found->grant.user},
                                 {QStringLiteral("sub"), found->grant.user},
                                 {QStringLiteral("client_id"), found->grant.clientId},
                                 {QStringLiteral("scope"), found->grant.scope},
                                 {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                 {QStringLiteral("exp"), found->expiresAt / 1000}});
}

// --- revocation (RFC 7009) -----------------------------------------------------------------

AuthorizationServer::Reply AuthorizationServer::revokeToken(const Request &request)
{
    const QUrlQuery fields = form(request.body);
    const QString id = fields.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (id.isEmpty())
        return oauthError(QStringLiteral("invalid_request"), QStringLiteral("token missing"));
    const auto refresh = m_refreshTokens.find(id);
    if (refresh != m_refreshTokens.end()) {
        // The client_id must match exactly, so a token issued without a client matches only a
        // request that sends none. Access tokens are removed without any client check.
        if (fields.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded) != refresh->grant.clientId)
            return oauthError(QStringLiteral("invalid_client"), QStringLiteral("client_id does not match"), 401);
        refresh->revoked = true;
    }
    m_accessTokens.remove(id);
    // An unknown token is no error: it is gone either way.
    return json(200, QJsonObject());
}

// --- control endpoints, for tests ---------------------------------------------------------

AuthorizationServer::Reply AuthorizationServer::control(const Request &request)
{
    // The control name is the part of the path after "/control/", such as "requests" or
    // "device/approve".
    const QString what = request.path.mid(int(qstrlen("/control/")));
    // The log is served before the body is parsed, so any body works for this call.
    if (what == QLatin1String("requests"))
        return json(200, QJsonObject{{QStringLiteral("requests"), m_requests}});
    QJsonParseError error;
    // An empty body counts as an empty object, so a POST without a body uses every default.
    const QJsonDocument document = request.body.isEmpty() ? QJsonDocument(QJsonObject())
                                                          : QJsonDocument::fromJson(request.body, &error);
    if (!document.isObject())
        return oauthError(QStringLiteral("invalid_request"), QStringLiteral("a JSON object expected"));
    const QJsonObject body = document.object();
    if (what == QLatin1String("settings"))
        return settings(body);
    if (what == QLatin1String("mint")) {
        // Issues tokens directly, without going through a grant flow; user, client and scope fall
        // back to the defaults.
        const QString user = body.value(QStringLiteral("user")).toString(m_defaultUser);
        return json(200, issue(Grant{user, body.value(QStringLiteral("client_id")).toString(QStringLiteral("vandrel-test")),
                                     body.value(QStringLiteral("scope")).toString()},
                               true));
    }
    if (what == QLatin1String("device/approve"))
        return decideDevice(body, true);
    if (what == QLatin1String("device/deny"))
        return decideDevice(body, false);
    if (what == QLatin1String("revoke"))
        return revoke(body);
    if (what == QLatin1String("expire"))
        return expire(body);
    if (what == QLatin1String("fault"))
        return setFault(body);
    return oauthError(QStringLiteral("invalid_request"), QStringLiteral("no such control"), 404);
}

// Collects the current settings; settings returns this after every change, so a test can read them
// with an empty body.
QJsonObject AuthorizationServer::settingsObject() const
{
    return QJsonObject{{QStringLiteral("user"), m_defaultUser},
                       {QStringLiteral("accessLifetime"), m_accessLifetime},
                       {QStringLiteral("refreshLifetime"), m_refreshLifetime},
                       {QStringLiteral("deviceLifetime"), m_deviceLifetime},
                       {QStringLiteral("interval"), m_interval},
                       {QStringLiteral("accessTokenLength"), m_accessTokenLength},
                       {QStringLiteral("rotateRefreshTokens"), m_rotateRefreshTokens},
                       {QStringLiteral("denyAuthorization"), m_denyAuthorization}};
}

// Every key is optional: a missing key, or one of the wrong JSON type, keeps the current value.
AuthorizationServer::Reply AuthorizationServer::settings(const QJsonObject &body)
{
    m_defaultUser = body.value(QStringLiteral("user")).toString(m_defaultUser);
    m_accessLifetime = body.value(QStringLiteral("accessLifetime")).toInt(m_accessLifetime);
    m_refreshLifetime = body.value(QStringLiteral("refreshLifetime")).toInt(m_refreshLifetime);
    m_deviceLifetime = body.value(QStringLiteral("deviceLifetime")).toInt(m_deviceLifetime);
    m_interval = body.value(QStringLiteral("interval")).toInt(m_interval);
    m_accessTokenLength = body.value(QStringLiteral("accessTokenLength")).toInt(m_accessTokenLength);
    m_rotateRefreshTokens = body.value(QStringLiteral("rotateRefreshTokens")).toBool(m_rotateRefreshTokens);
    m_denyAuthorization = body.value(QStringLiteral("denyAuthorization")).toBool(m_denyAuthorization);
    return json(200, settingsObject());
}

// Decides one pending device authorization, chosen by user_code or, without one, as the pending
// entry that expires last.
AuthorizationServer::Reply AuthorizationServer::decideDevice(const QJsonObject &body, bool approve)
{
    const QString code = body.value(QStringLiteral("user_code")).toString();
    // Without a user code: the latest pending one.
    DeviceAuthorization *chosen = nullptr;
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
        if (it->state != DeviceAuthorization::State::Pending || (!code.isEmpty() && it->userCode != code))
            continue;
        // The pointer into the hash stays valid because the loop inserts nothing.
        if (!chosen || it->expiresAt > chosen->expiresAt)
            chosen = &*it;
    }
    if (!chosen)
        return oauthError(QStringLiteral("invalid_request"), QStringLiteral("no pending device authorization"), 404);
    chosen->state = approve ? DeviceAuthorization::State::Approved : DeviceAuthorization::State::Denied;
    // The user comes from the body, otherwise the default user, and is set for a denial too.
    chosen->grant.user = body.value(QStringLiteral("user")).toString(m_defaultUser);
    return json(200, QJsonObject{{QStringLiteral("user_code"), chosen->userCode},
                                 {QStringLiteral("user"), chosen->grant.user}});
}

// Revokes every refresh token matching the optional user and refresh_token filters; an empty body
// revokes all of them.
AuthorizationServer::Reply AuthorizationServer::revoke(const QJsonObject &body)
{
    const QString user = body.value(QStringLiteral("user")).toString();
    const QString token = body.value(QStringLiteral("refresh_token")).toString();
    int count = 0;
    for (auto it = m_refreshTokens.begin(); it != m_refreshTokens.end(); ++it) {
        // Tokens already revoked are skipped, so the count covers only tokens revoked by this
        // call.
        if ((!user.isEmpty() && it->grant.user != user) || (!token.isEmpty() && it.key() != token) || it->revoked)
            continue;
        it->revoked = true;
        ++count;
    }
    return json(200, QJsonObject{{QStringLiteral("revoked"), count}});
}

// Makes the matching access tokens expired by setting them to one second ago, which is enough for
// introspect's check against now.
AuthorizationServer::Reply AuthorizationServer::expire(const QJsonObject &body)
{
    const QString user = body.value(QStringLiteral("user")).toString();
    const QString token = body.value(QStringLiteral("access_token")).toString();
    const qint64 past = now() - 1000;
    int count = 0;
    for (auto it = m_accessTokens.begin(); it != m_accessTokens.end(); ++it) {
        // Tokens that already expired earlier than that are left alone and not counted.
        if ((!user.isEmpty() && it->grant.user != user) || (!token.isEmpty() && it.key() != token) || it->expiresAt < past)
            continue;
        it->expiresAt = past;
        ++count;
    }
    return json(200, QJsonObject{{QStringLiteral("expired"), count}});
}

// Replaces the whole fault rather than merging with the old one: a missing mode means "normal",
// the delay defaults to 0, the size to 1 MiB and the endpoints to token and device. Sending mode
// "normal" clears an injected fault.
AuthorizationServer::Reply AuthorizationServer::setFault(const QJsonObject &body)
{
    static const QSet<QString> modes{QStringLiteral("normal"), QStringLiteral("slow"), QStringLiteral("hang"),
                                     QStringLiteral("drop"), QStringLiteral("unavailable"),
                                     QStringLiteral("malformed"), QStringLiteral("oversized")};
    Fault fault;
    fault.mode = body.value(QStringLiteral("mode")).toString(QStringLiteral("normal"));
    if (!modes.contains(fault.mode))
        return oauthError(QStringLiteral("invalid_request"), QStringLiteral("unknown fault mode"));
    fault.delayMs = body.value(QStringLiteral("delayMs")).toInt(0);
    fault.size = body.value(QStringLiteral("size")).toInt(fault.size);
    const QJsonArray endpoints = body.value(QStringLiteral("endpoints")).toArray(
        QJsonArray{QStringLiteral("token"), QStringLiteral("device")});
    // Non-string entries become empty strings, which match no endpoint name.
    for (const QJsonValue &endpoint : endpoints)
        fault.endpoints.insert(endpoint.toString());
    m_fault = fault;
    return json(200, QJsonObject{{QStringLiteral("mode"), fault.mode}});
}

// --- tokens -------------------------------------------------------------------------------

QJsonObject AuthorizationServer::issue(const Grant &grant, bool withRefreshToken)
{
    QJsonObject answer{{QStringLiteral("access_token"), newAccessToken(grant)},
                       {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                       {QStringLiteral("expires_in"), m_accessLifetime}};
    if (!grant.scope.isEmpty())
        answer.insert(QStringLiteral("scope"), grant.scope);
    if (withRefreshToken)
        answer.insert(QStringLiteral("refresh_token"), newRefreshToken(grant));
    return answer;
}

QString AuthorizationServer::newAccessToken(const Grant &grant)
{
    QString token = randomToken(32);
    // Keeps appending 64-character chunks until the configured length is reached, then cuts to it:
    // for length 100 the token grows from 43 to 107 characters and is cut to 100. With length 0 it
    // stays at 43.
    while (m_accessTokenLength > 0 && token.size() < m_accessTokenLength)
        token += randomToken(48);
    if (m_accessTokenLength > 0)
        token.truncate(m_accessTokenLength);
    m_accessTokens.insert(token, AccessToken{grant, now() + qint64(m_accessLifetime) * 1000});
    return token;
}

QString AuthorizationServer::newRefreshToken(const Grant &grant)
{
    const QString token = randomToken(32);
    // A refresh lifetime of 0 stores expiresAt as 0, which tokenByRefresh reads as never expiring.
    m_refreshTokens.insert(token, RefreshToken{grant, m_refreshLifetime ? now() + qint64(m_refreshLifetime) * 1000 : 0, false});
    return token;
}

// Returns `bytes` bytes from the system random generator, encoded as unpadded URL-safe base64.
QString AuthorizationServer::randomToken(int bytes) const
{
    QByteArray random(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    return base64Url(random);
}

QString AuthorizationServer::userCode() const
{
    // RFC 8628's suggestion: consonants only, in two groups of four.
    static const char letters[] = "BCDFGHJKLMNPQRSTVWXZ";
    QString code;
    // Eight random consonants with a dash after the fourth, in the form XXXX-XXXX; sizeof minus
    // one leaves out the terminating null.
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            code += QLatin1Char('-');
        code += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
    }
    return code;
}

// --- answers ------------------------------------------------------------------------------

QUrlQuery AuthorizationServer::form(const QByteArray &body)
{
    // application/x-www-form-urlencoded writes spaces as '+', which QUrlQuery keeps as is.
    QByteArray encoded = body;
    // Only literal '+' characters change; a plus sent as %2B stays as it is, so it decodes to '+'
    // and not to a space.
    encoded.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(encoded));
}

// Every JSON reply is written in compact form with the default application/json content type.
AuthorizationServer::Reply AuthorizationServer::json(int status, const QJsonObject &object)
{
    Reply reply;
    reply.status = status;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

AuthorizationServer::Reply AuthorizationServer::oauthError(const QString &error, const QString &description, int status)
{
    return json(status, QJsonObject{{QStringLiteral("error"), error}, {QStringLiteral("error_description"), description}});
}

AuthorizationServer::Reply AuthorizationServer::redirect(const QString &to, const QUrlQuery &query)
{
    QUrl url(to);
    QUrlQuery merged(url);
    for (const auto &item : query.queryItems(QUrl::FullyEncoded))
        merged.addQueryItem(item.first, item.second);
    url.setQuery(merged);
    Reply reply;
    reply.status = 302;
    // A redirect has no body, and the content type only labels that empty body.
    reply.contentType = "text/plain";
    reply.location = url.toEncoded();
    return reply;
}
