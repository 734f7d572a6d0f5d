#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

class QTcpSocket;

// A small OAuth 2.0 authorization server for tests: authorization endpoint (code + PKCE S256),
// token endpoint (authorization_code, refresh_token, device_code grants), device authorization
// endpoint, token introspection for Dovecot, and control endpoints that let a test approve
// device codes, revoke and expire tokens, change lifetimes and inject faults. Everything is kept
// in memory; tokens are random. The HTTP is the least that clients need: one request per
// connection, answered with Connection: close.
class AuthorizationServer : public QObject
{
    Q_OBJECT
public:
    explicit AuthorizationServer(QObject *parent = nullptr);
    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    struct Request
    {
        QByteArray method;
        QByteArray target;   // path and query as sent
        QString path;
        QUrlQuery query;
        QHash<QByteArray, QByteArray> headers;   // lower-case names
        QByteArray body;
    };
    struct Reply
    {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        QByteArray location;
    };
    struct Grant   // what a code, device code or token stands for
    {
        QString user;
        QString clientId;
        QString scope;
    };
    struct AccessToken
    {
        Grant grant;
        qint64 expiresAt = 0;   // ms since the epoch
    };
    struct RefreshToken
    {
        Grant grant;
        qint64 expiresAt = 0;   // 0: never
        bool revoked = false;
    };
    struct AuthorizationCode
    {
        Grant grant;
        QString redirectUri;
        QString challenge;
        qint64 expiresAt = 0;
    };
    struct DeviceAuthorization
    {
        enum class State { Pending, Approved, Denied, Used };
        Grant grant;
        QString userCode;
        State state = State::Pending;
        qint64 expiresAt = 0;
        qint64 lastPoll = 0;
    };
    struct Fault
    {
        QString mode = QStringLiteral("normal");   // slow, hang, drop, unavailable, malformed, oversized
        int delayMs = 0;
        int size = 1024 * 1024;
        QSet<QString> endpoints;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    static bool parseRequest(QByteArray &buffer, Request *request, bool *bad);
    void dispatch(QTcpSocket *socket, const Request &request);
    static void send(QTcpSocket *socket, const Reply &reply);
    static QString endpointOf(const QString &path);
    Reply handle(const Request &request);

    Reply authorize(const Request &request);
    Reply token(const Request &request);
    Reply tokenByCode(const QUrlQuery &form);
    Reply tokenByRefresh(const QUrlQuery &form);
    Reply tokenByDeviceCode(const QUrlQuery &form);
    Reply deviceAuthorization(const Request &request);
    Reply verifyDevice(const Request &request);
    Reply introspect(const Request &request);
    Reply revokeToken(const Request &request);
    Reply control(const Request &request);
    Reply settings(const QJsonObject &body);
    Reply decideDevice(const QJsonObject &body, bool approve);
    Reply revoke(const QJsonObject &body);
    Reply expire(const QJsonObject &body);
    Reply setFault(const QJsonObject &body);

    QJsonObject issue(const Grant &grant, bool withRefreshToken);
    QString newAccessToken(const Grant &grant);
    QString newRefreshToken(const Grant &grant);
    QString randomToken(int bytes) const;
    QString userCode() const;
    QJsonObject settingsObject() const;
    static QUrlQuery form(const QByteArray &body);
    static Reply json(int status, const QJsonObject &object);
    static Reply oauthError(const QString &error, const QString &description, int status = 400);
    static Reply redirect(const QString &to, const QUrlQuery &query);
    static qint64 now();

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;

    QString m_defaultUser = QStringLiteral("bounces");
    int m_accessLifetime = 3600;      // seconds
    int m_refreshLifetime = 0;        // seconds, 0: never expires
    int m_deviceLifetime = 600;
    int m_interval = 0;               // seconds a device poll must wait; 0 for fast tests
    int m_accessTokenLength = 0;      // characters, 0: a 43-character token
    bool m_rotateRefreshTokens = false;
    bool m_denyAuthorization = false;

    QHash<QString, AccessToken> m_accessTokens;
    QHash<QString, RefreshToken> m_refreshTokens;
    QHash<QString, AuthorizationCode> m_codes;
    QHash<QString, DeviceAuthorization> m_devices;   // by device code
    Fault m_fault;
    QJsonArray m_requests;   // what came in, in order, for tests to look at
};
