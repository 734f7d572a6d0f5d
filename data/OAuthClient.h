#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>

// Where and as whom an installation signs in with OAuth 2.0: a preset from
// oauth-providers.json with the client id from vandrel.ini, or an account's custom provider.
struct OAuthProvider
{
    QString id;                  // "microsoft365", "google" or "custom"
    QString name;                // shown to people
    QUrl authorizationEndpoint;  // the browser page (authorization code with PKCE)
    QUrl tokenEndpoint;
    QUrl deviceEndpoint;         // device authorization; empty when the provider has none
    // Optional token introspection (RFC 7662): asked who a token belongs to when the token
    // answer carries no id_token. Presets leave it empty.
    QUrl introspectionEndpoint;
    // Optional token revocation (RFC 7009): where a sign-in that is not kept is ended.
    QUrl revocationEndpoint;
    QString clientId;
    QString clientSecret;        // installed-app secret some providers want; may be empty; a secret
    QString scopes;              // space separated, as sent
    QString pop3Server;          // presets only
    int pop3Port = 0;
};

// One answer of the token endpoint. Tokens are secrets: never logged, shown or put in `reason`.
struct OAuthTokenAnswer
{
    enum class Outcome {
        Tokens,        // accessToken (and maybe a new refreshToken) issued
        Pending,       // device flow: the person has not approved yet (authorization_pending)
        SlowDown,      // device flow: poll less often (slow_down); the interval grows by 5 s
        Denied,        // the person refused (access_denied)
        Expired,       // the device code expired (expired_token)
        InvalidGrant,  // the code or refresh token is revoked, expired or unknown: sign in again
        Failed,        // anything else: endpoint down, slow, malformed, oversized, other errors
        Stopped        // the stop hook ended the wait
    };
    Outcome outcome = Outcome::Failed;
    QString accessToken;
    QDateTime expiresAt;    // UTC; invalid when the answer gave no expires_in
    QString refreshToken;   // empty when the answer kept the old one (no rotation)
    // Who signed in: the id_token's email or else preferred_username (read without verifying the
    // signature: the token came straight from the token endpoint over TLS), or else, when the
    // provider has an introspection endpoint, its "username". Empty when nothing tells.
    QString user;
    QString error;          // the OAuth error code ("invalid_grant", ...), when there was one
    QString reason;         // one sentence for a person when not Tokens; never a secret

    bool ok() const { return outcome == Outcome::Tokens; }
};

// The start of a device-code sign-in (RFC 8628).
struct OAuthDeviceAuthorization
{
    bool ok = false;
    QString deviceCode;               // a secret: only for pollDevice
    QString userCode;                 // the person types this...
    QString verificationUri;          // ...at this address
    QString verificationUriComplete;  // the address with the code filled in, when given
    int intervalSeconds = 5;          // wait between polls
    QDateTime expiresAt;              // UTC; polling ends here
    QString reason;                   // why not, when !ok
};

// The token endpoint client: each call is one HTTP exchange that waits at most the deadline
// while events keep running, caps the answer at maxAnswerBytes and validates it.
class OAuthClient
{
public:
    static constexpr qint64 maxAnswerBytes = 64 * 1024;
    static constexpr int defaultDeadlineMs = 30000;

    explicit OAuthClient(OAuthProvider provider, int deadlineMs = defaultDeadlineMs);

    const OAuthProvider &provider() const { return m_provider; }

    // Whether codes and tokens may travel to `endpoint`: over https, or plain http on this
    // machine only (127.0.0.1, ::1, localhost).
    static bool encryptedOrLocal(const QUrl &endpoint);

    // Clock for expiresAt (tests); the default is the system clock in UTC.
    void setClock(std::function<QDateTime()> now);
    // Asked while waiting; answering true ends the wait at once (Ctrl+C, a Cancel button).
    void setStop(std::function<bool()> stop);

    OAuthTokenAnswer exchangeCode(const QString &code, const QString &codeVerifier,
                                  const QString &redirectUri);
    OAuthTokenAnswer refresh(const QString &refreshToken);
    OAuthDeviceAuthorization startDeviceAuthorization();
    OAuthTokenAnswer pollDevice(const QString &deviceCode);

    // Ends `refreshToken` at the revocation endpoint. Empty when it is gone or the provider lists
    // no such endpoint; else why not, in one sentence that never holds the token.
    QString revoke(const QString &refreshToken);

    // The introspection endpoint's "username" for an access token; empty when the provider has
    // none or the answer does not tell.
    QString introspectUser(const QString &accessToken);

private:
    struct Reply;
    using Form = QList<std::pair<QString, QString>>;
    Reply post(const QUrl &endpoint, const Form &form);
    Form asClient(Form form) const;
    // Checks every answer gets (arrived, in size, a JSON object, no "error"); fills `failure`
    // with the outcome and sentence when it returns false.
    bool readAnswer(const Reply &reply, const QUrl &endpoint, QJsonObject &json,
                    OAuthTokenAnswer &failure) const;
    OAuthTokenAnswer tokenAnswer(const Reply &reply);
    QString endpointSentence(const QUrl &endpoint, const QString &what) const;

    OAuthProvider m_provider;
    int m_deadlineMs;
    std::function<QDateTime()> m_now;
    std::function<bool()> m_stop;
};
