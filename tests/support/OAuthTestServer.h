#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

// The test authorization server (program vandrel-test-oauth-server), run as a process of its
// own so that it answers Dovecot's token introspection while the test waits on the mail
// server. Speaks OAuth 2.0 on http://127.0.0.1:port():
//
//   GET  /authorize      RFC 6749 authorization endpoint: response_type=code, client_id,
//                        redirect_uri (http), state, code_challenge + code_challenge_method=S256
//                        (required), scope, login_hint (the user; default user() otherwise).
//                        Answers 302 to redirect_uri with code and state (or error and state).
//   POST /token          grant_type authorization_code (code, redirect_uri, client_id,
//                        code_verifier), refresh_token (refresh_token, client_id),
//                        urn:ietf:params:oauth:grant-type:device_code (device_code, client_id).
//                        Errors are RFC 6749 JSON: {"error": ..., "error_description": ...};
//                        device polls get authorization_pending / slow_down / access_denied /
//                        expired_token as in RFC 8628.
//   POST /device         RFC 8628 device authorization (client_id, scope).
//   GET  /device/verify?user_code=...   the "browser" approving a device code for user().
//   POST /introspect     RFC 7662 (token=...): {"active":true,"username":...} or {"active":false}.
//   POST /revoke         RFC 7009 (token=..., client_id): the refresh or access token ends.
//
// Tokens are random; an access token names the user it was issued for. The test drives the
// rest through the functions below (control endpoints under /control/).
//
//   OAuthTestServer oauth;
//   QVERIFY2(oauth.start(), qPrintable(oauth.errorString()));
//   const auto tokens = oauth.mint(QStringLiteral("bounces"));   // without any flow
//   oauth.setSettings({{"accessLifetime", 5}, {"rotateRefreshTokens", true}});
//   // device flow: the client POSTs to deviceUrl(), then
//   QVERIFY(oauth.approveDevice());                 // latest pending code, for user()
//   // browser step: the client builds its authorization URL, then
//   const QUrl back = oauth.followAuthorization(authorizationUrlOfTheClient);   // to redirect_uri
//   oauth.revokeRefreshTokens();  oauth.expireAccessTokens(QStringLiteral("bounces"));
//   oauth.setFault(OAuthTestServer::Fault::Hang);   // token and device endpoints stop answering
//   QCOMPARE(oauth.requests(QStringLiteral("token")).size(), 2);
class OAuthTestServer
{
public:
    OAuthTestServer();
    ~OAuthTestServer();
    OAuthTestServer(const OAuthTestServer &) = delete;
    OAuthTestServer &operator=(const OAuthTestServer &) = delete;

    // Starts the program and waits until it listens. False with errorString() telling why.
    bool start();
    void stop();
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    QString baseUrl() const;
    QString authorizationUrl() const { return baseUrl() + QStringLiteral("/authorize"); }
    QString tokenUrl() const { return baseUrl() + QStringLiteral("/token"); }
    QString deviceUrl() const { return baseUrl() + QStringLiteral("/device"); }
    QString introspectionUrl() const { return baseUrl() + QStringLiteral("/introspect"); }
    QString revocationUrl() const { return baseUrl() + QStringLiteral("/revoke"); }
    // A custom provider (JSON as kept in tblAccounts.OAuthCustom) pointing at this server.
    QJsonObject customProvider(const QString &clientId = QStringLiteral("vandrel-test"),
                               const QString &scopes = QStringLiteral("pop")) const;

    struct Tokens
    {
        QString accessToken;
        QString refreshToken;
        int expiresIn = 0;
    };
    // Tokens for `user` (default: user()) as if a sign-in had just happened.
    Tokens mint(const QString &user = {}, const QString &clientId = QStringLiteral("vandrel-test"));

    // Keys: user (who signs in at the authorization and device steps, default "bounces"),
    // accessLifetime, refreshLifetime (s; 0 never), deviceLifetime (s), interval (s between
    // device polls, default 0), accessTokenLength (characters), rotateRefreshTokens (bool),
    // denyAuthorization (bool: the user declines in the browser). Returns all settings.
    QJsonObject setSettings(const QJsonObject &settings);

    // Device flow decisions; without a user code the latest pending authorization.
    bool approveDevice(const QString &userCode = {}, const QString &user = {});
    bool denyDevice(const QString &userCode = {});
    // Refresh tokens of `user` (all without) become invalid_grant; returns how many.
    int revokeRefreshTokens(const QString &user = {});
    // Access tokens of `user` (all without) expire now: introspection calls them inactive.
    int expireAccessTokens(const QString &user = {});

    enum class Fault {
        None,
        Slow,         // answers after `delayMs`
        Hang,         // never answers, keeps the connection open
        Drop,         // closes the connection without an answer
        Unavailable,  // 503 with a temporarily_unavailable error
        Malformed,    // 200 with a body that is not JSON
        Oversized,    // 200 with a JSON body of `size` bytes and more
    };
    // Applies to the named endpoints ("token", "device", "authorize", "introspect").
    bool setFault(Fault fault, int delayMs = 0, int size = 1024 * 1024,
                  const QStringList &endpoints = {QStringLiteral("token"), QStringLiteral("device")});

    // The browser step: GETs `url` (the client's authorization URL) and returns the Location
    // the server redirects to (the client's redirect_uri with code and state), or an empty URL.
    QUrl followAuthorization(const QUrl &url);

    // What reached the server, in order, control calls left out; each entry has method,
    // endpoint ("token", "device", "authorize", "introspect", "revoke", "verify"), path, and where sent
    // grant_type, client_id, scope, redirect_uri. `endpoint` empty: all.
    QJsonArray requests(const QString &endpoint = {});

    // One control call: POST /control/<what> with a JSON body; the JSON answer (empty on failure).
    QJsonObject control(const QString &what, const QJsonObject &body = {});

    struct Response
    {
        int status = 0;   // 0: no answer
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
    };
    // A blocking HTTP/1.1 request to this server, with a deadline.
    Response request(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
                     const QByteArray &contentType = "application/json");

    QString output() const;   // what the program wrote, for failure messages

private:
    bool fail(const QString &why);

    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};
