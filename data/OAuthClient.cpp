/*
 * Talks to an OAuth provider's token, device, revocation and introspection endpoints with
 * form-encoded POSTs. post runs each request in a local event loop, bounded by a deadline, an
 * answer-size cap and an optional stop check, and returns a Reply. readAnswer turns stops,
 * transport failures and OAuth error objects into an OAuthTokenAnswer carrying a sentence for the
 * user, and tokenAnswer checks a successful token response. Expiry times come from the replaceable
 * clock m_now, so tests can fix the time. Every call blocks until its answer, deadline or stop.
 */
#include "data/OAuthClient.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

#include <utility>

// httpStatus stays 0 when no HTTP answer came; the three flags tell why the body was cut short.
struct OAuthClient::Reply
{
    int httpStatus = 0;
    QByteArray body;
    bool timedOut = false;
    bool oversized = false;
    bool stopped = false;
    QString networkError;  // Qt's words when no HTTP answer came
};

namespace {

QByteArray encodedForm(const QList<std::pair<QString, QString>> &form)
{
    // Keys and values are percent-encoded before they go in, so characters such as '&', '=' and
    // '+' reach the server as data and cannot split or change a pair.
    QUrlQuery query;
    for (const auto &[key, value] : form)
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                           QString::fromLatin1(QUrl::toPercentEncoding(value)));
    return query.query(QUrl::FullyEncoded).toLatin1();
}

// A server's free text, made safe for one log line.
QString oneLine(QString text, int max = 200)
{
    // simplified folds line breaks and runs of whitespace into single spaces; a 250-character text
    // becomes its first 200 characters plus "...".
    text = text.simplified();
    if (text.size() > max)
        text = text.left(max) + QStringLiteral("...");
    return text;
}

// expires_in is a number by the standard; some endpoints send it as a string.
qint64 seconds(const QJsonValue &value, qint64 fallback)
{
    // JSON numbers arrive as doubles; a fraction is dropped, so 3599.9 becomes 3599.
    if (value.isDouble())
        return qint64(value.toDouble());
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().toLongLong(&ok);
        if (ok)
            return n;
    }
    return fallback;
}

// The payload of a JWT, read without checking its signature.
QJsonObject jwtClaims(const QString &jwt)
{
    // Fewer than two dot-separated parts, bad base64url or a payload that is not a JSON object all
    // give an empty object.
    const QStringList parts = jwt.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(
        parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (!decoded)
        return {};
    return QJsonDocument::fromJson(*decoded).object();
}

QString userOfIdToken(const QString &idToken)
{
    const QJsonObject claims = jwtClaims(idToken);
    // The first non-empty claim in this order is taken as the user.
    for (const char *claim : {"email", "preferred_username", "upn"}) {
        const QString user = claims.value(QLatin1String(claim)).toString().trimmed();
        if (!user.isEmpty())
            return user;
    }
    return {};
}

} // namespace

// The deadline is at least 1 ms; the clock defaults to the current UTC time.
OAuthClient::OAuthClient(OAuthProvider provider, int deadlineMs)
    : m_provider(std::move(provider)), m_deadlineMs(qMax(1, deadlineMs)),
      m_now([] { return QDateTime::currentDateTimeUtc(); })
{
}

void OAuthClient::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
}

void OAuthClient::setStop(std::function<bool()> stop)
{
    m_stop = std::move(stop);
}

bool OAuthClient::encryptedOrLocal(const QUrl &endpoint)
{
    // Codes and tokens cross the network only encrypted; plain http stays on this machine.
    return endpoint.scheme() != QLatin1String("http") || QHostAddress(endpoint.host()).isLoopback()
        || endpoint.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

OAuthClient::Form OAuthClient::asClient(Form form) const
{
    // Public clients name themselves in the body; an installed-app secret goes along.
    form.append({QStringLiteral("client_id"), m_provider.clientId});
    // The secret is sent only when one is configured.
    if (!m_provider.clientSecret.isEmpty())
        form.append({QStringLiteral("client_secret"), m_provider.clientSecret});
    return form;
}

QString OAuthClient::endpointSentence(const QUrl &endpoint, const QString &what) const
{
    // port() is -1 when the address names no port, so the port is shown only when given.
    const QString host = endpoint.port() > 0
        ? QStringLiteral("%1:%2").arg(endpoint.host()).arg(endpoint.port())
        : endpoint.host();
    return QStringLiteral("The sign-in server %1 %2.").arg(host, what);
}

OAuthClient::Reply OAuthClient::post(const QUrl &endpoint, const Form &form)
{
    Reply result;
    // These failures leave httpStatus at 0 with a networkError, so readAnswer reports the server
    // as not reachable.
    if (!endpoint.isValid() || endpoint.host().isEmpty()
        || (endpoint.scheme() != QLatin1String("https") && endpoint.scheme() != QLatin1String("http"))) {
        result.networkError = QStringLiteral("not a web address");
        return result;
    }
    if (!encryptedOrLocal(endpoint)) {
        result.networkError = QStringLiteral("it must be an https address");
        return result;
    }
    QNetworkAccessManager manager;
    // A 3xx comes back as it is instead of being followed, so the form is never sent on to another
    // address.
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vandrel"));
    // Token answers are neither taken from nor stored in Qt's cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QNetworkReply *reply = manager.post(request, encodedForm(form));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Read as it arrives so an endless answer is cut off at the cap, not held in memory.
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // Reads at most one byte beyond maxAnswerBytes, enough to show the cap was passed without
        // holding more.
        result.body += reply->read(maxAnswerBytes + 1 - result.body.size());
        if (result.body.size() > maxAnswerBytes) {
            result.oversized = true;
            reply->abort();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    // Each abort makes the reply emit finished, which quits the loop; the flag set first tells
    // readAnswer why.
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        result.timedOut = true;
        reply->abort();
    });
    deadline.start(m_deadlineMs);
    QTimer stopCheck;
    if (m_stop) {
        QObject::connect(&stopCheck, &QTimer::timeout, reply, [&] {
            if (m_stop()) {
                result.stopped = true;
                reply->abort();
            }
        });
        // The stop check is polled every 100 ms while the request runs.
        stopCheck.start(100);
    }
    // A reply that already finished would never emit finished again, so the loop is skipped. User
    // input is held back while the loop runs.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Takes what arrived after the last readyRead, under the same cap.
    if (!result.oversized && !result.timedOut && !result.stopped)
        result.body += reply->read(maxAnswerBytes + 1 - result.body.size());
    if (result.body.size() > maxAnswerBytes)
        result.oversized = true;
    // A status is present whenever an HTTP answer came, also 4xx and 5xx; those are left to
    // readAnswer, which reads their JSON error.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        result.httpStatus = status.toInt();
    else if (reply->error() != QNetworkReply::NoError)
        result.networkError = reply->errorString();
    reply->deleteLater();
    return result;
}

bool OAuthClient::readAnswer(const Reply &reply, const QUrl &endpoint, QJsonObject &json,
                             OAuthTokenAnswer &answer) const
{
    if (reply.stopped) {
        answer.outcome = OAuthTokenAnswer::Outcome::Stopped;
        answer.reason = QStringLiteral("The sign-in was stopped.");
        return false;
    }
    if (reply.timedOut) {
        // Rounds up to whole seconds: 1500 ms gives "2 seconds", 1000 ms gives "within a second".
        const int seconds = (m_deadlineMs + 999) / 1000;
        answer.reason = endpointSentence(endpoint, seconds == 1 ? QStringLiteral("did not answer within a second")
                                                                : QStringLiteral("did not answer within %1 seconds").arg(seconds));
        return false;
    }
    if (reply.oversized) {
        answer.reason = endpointSentence(
            endpoint, QStringLiteral("sent an answer larger than %1 KiB").arg(maxAnswerBytes / 1024));
        return false;
    }
    if (reply.httpStatus == 0) {
        answer.reason = endpointSentence(
            endpoint, QStringLiteral("could not be reached (%1)").arg(oneLine(reply.networkError, 120)));
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // A 2xx body that is not JSON is a malformed answer; otherwise the HTTP status is what is
        // reported.
        answer.reason = reply.httpStatus / 100 == 2
            ? endpointSentence(endpoint, QStringLiteral("sent an answer that is not a JSON object"))
            : endpointSentence(endpoint, QStringLiteral("answered with HTTP status %1").arg(reply.httpStatus));
        return false;
    }
    json = document.object();
    const QString error = json.value(QLatin1String("error")).toString();
    // An "error" field fails even with status 200, and a non-2xx status fails even without one.
    if (!error.isEmpty() || reply.httpStatus / 100 != 2) {
        answer.error = oneLine(error, 60);
        using O = OAuthTokenAnswer::Outcome;
        static const QList<std::pair<QString, O>> known = {
            {QStringLiteral("authorization_pending"), O::Pending},
            {QStringLiteral("slow_down"), O::SlowDown},
            {QStringLiteral("access_denied"), O::Denied},
            {QStringLiteral("expired_token"), O::Expired},
            {QStringLiteral("invalid_grant"), O::InvalidGrant},
        };
        // An unknown code leaves the outcome as it was, which leads to the default sentence below.
        for (const auto &[code, outcome] : known)
            if (error == code)
                answer.outcome = outcome;
        switch (answer.outcome) {
        case O::Pending: answer.reason = QStringLiteral("The sign-in has not been approved yet."); break;
        case O::SlowDown: answer.reason = QStringLiteral("The sign-in server asks to be asked less often."); break;
        case O::Denied: answer.reason = QStringLiteral("The sign-in was refused."); break;
        case O::Expired: answer.reason = QStringLiteral("The sign-in code expired before it was approved."); break;
        case O::InvalidGrant:
            answer.reason = QStringLiteral("The sign-in has expired or was revoked; the account needs a new sign-in.");
            break;
        default: {
            // With error "invalid_client" and description "Bad secret" the reason reads "The
            // sign-in server HOST refused the request: invalid_client (Bad secret)."
            const QString description = oneLine(json.value(QLatin1String("error_description")).toString());
            const QString what = error.isEmpty()
                ? QStringLiteral("answered with HTTP status %1").arg(reply.httpStatus)
                : QStringLiteral("refused the request: %1").arg(answer.error);
            answer.reason = endpointSentence(endpoint, description.isEmpty() ? what : what + QStringLiteral(" (") + description + QLatin1Char(')'));
        }
        }
        return false;
    }
    return true;
}

OAuthTokenAnswer OAuthClient::tokenAnswer(const Reply &reply)
{
    OAuthTokenAnswer answer;
    const QUrl &endpoint = m_provider.tokenEndpoint;
    QJsonObject json;
    if (!readAnswer(reply, endpoint, json, answer))
        return answer;
    const QString accessToken = json.value(QLatin1String("access_token")).toString();
    if (accessToken.isEmpty()) {
        answer.reason = endpointSentence(endpoint, QStringLiteral("sent an answer without an access token"));
        return answer;
    }
    const QString tokenType = json.value(QLatin1String("token_type")).toString();
    // An absent token_type is accepted; "Bearer" in any case passes.
    if (!tokenType.isEmpty() && tokenType.compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0) {
        answer.reason = endpointSentence(
            endpoint, QStringLiteral("issued a token of type \"%1\", not a bearer token").arg(oneLine(tokenType, 40)));
        return answer;
    }
    const qint64 expiresIn = seconds(json.value(QLatin1String("expires_in")), -1);
    // An expires_in that is present but unreadable or negative fails; an absent one leaves
    // expiresAt unset.
    if (json.contains(QLatin1String("expires_in")) && expiresIn < 0) {
        answer.reason = endpointSentence(endpoint, QStringLiteral("sent an answer with an unreadable expiry"));
        return answer;
    }
    answer.outcome = OAuthTokenAnswer::Outcome::Tokens;
    answer.accessToken = accessToken;
    if (expiresIn >= 0)
        answer.expiresAt = m_now().addSecs(expiresIn);
    // An answer without refresh_token leaves it empty.
    answer.refreshToken = json.value(QLatin1String("refresh_token")).toString();
    answer.user = userOfIdToken(json.value(QLatin1String("id_token")).toString());
    // The introspection endpoint is asked only when the id token names no user.
    if (answer.user.isEmpty())
        answer.user = introspectUser(accessToken);
    return answer;
}

OAuthTokenAnswer OAuthClient::exchangeCode(const QString &code, const QString &codeVerifier,
                                           const QString &redirectUri)
{
    // The verifier and redirect address must be those of the authorization request that produced
    // the code.
    return tokenAnswer(post(m_provider.tokenEndpoint,
                            asClient({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                      {QStringLiteral("code"), code},
                                      {QStringLiteral("code_verifier"), codeVerifier},
                                      {QStringLiteral("redirect_uri"), redirectUri}})));
}

OAuthTokenAnswer OAuthClient::refresh(const QString &refreshToken)
{
    // No request is sent; InvalidGrant makes the caller treat the account as needing a sign-in.
    if (refreshToken.isEmpty()) {
        OAuthTokenAnswer answer;
        answer.outcome = OAuthTokenAnswer::Outcome::InvalidGrant;
        answer.reason = QStringLiteral("The account has not been signed in.");
        return answer;
    }
    Form form = asClient({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                          {QStringLiteral("refresh_token"), refreshToken}});
    // The scope is sent only when the provider has one configured.
    if (!m_provider.scopes.isEmpty())
        form.append({QStringLiteral("scope"), m_provider.scopes});
    return tokenAnswer(post(m_provider.tokenEndpoint, form));
}

OAuthDeviceAuthorization OAuthClient::startDeviceAuthorization()
{
    OAuthDeviceAuthorization start;
    const QUrl &endpoint = m_provider.deviceEndpoint;
    if (endpoint.isEmpty()) {
        start.reason = QStringLiteral("The provider %1 has no device sign-in address.").arg(m_provider.name);
        return start;
    }
    OAuthTokenAnswer failure;
    QJsonObject json;
    // readAnswer's checks are reused here; only the failure sentence is kept.
    if (!readAnswer(post(endpoint, asClient({{QStringLiteral("scope"), m_provider.scopes}})), endpoint, json, failure)) {
        start.reason = failure.reason;
        return start;
    }
    start.deviceCode = json.value(QLatin1String("device_code")).toString();
    start.userCode = json.value(QLatin1String("user_code")).toString();
    // Google names it verification_url.
    start.verificationUri = json.value(QLatin1String("verification_uri")).toString();
    if (start.verificationUri.isEmpty())
        start.verificationUri = json.value(QLatin1String("verification_url")).toString();
    start.verificationUriComplete = json.value(QLatin1String("verification_uri_complete")).toString();
    const qint64 expiresIn = seconds(json.value(QLatin1String("expires_in")), -1);
    // A missing or unreadable interval means 5 seconds, and the value is clamped to 0..600, so 900
    // becomes 600.
    start.intervalSeconds = int(qBound(qint64(0), seconds(json.value(QLatin1String("interval")), 5), qint64(600)));
    // A missing expires_in reads as -1 and fails here like a missing code.
    if (start.deviceCode.isEmpty() || start.userCode.isEmpty() || start.verificationUri.isEmpty()
        || expiresIn <= 0) {
        start.reason = endpointSentence(endpoint, QStringLiteral("sent a device sign-in answer without its code, address or expiry"));
        return start;
    }
    start.expiresAt = m_now().addSecs(expiresIn);
    start.ok = true;
    return start;
}

OAuthTokenAnswer OAuthClient::pollDevice(const QString &deviceCode)
{
    return tokenAnswer(post(m_provider.tokenEndpoint,
                            asClient({{QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:device_code")},
                                      {QStringLiteral("device_code"), deviceCode}})));
}

// An empty result means revoked or nothing to revoke; otherwise it is a sentence for the user.
QString OAuthClient::revoke(const QString &refreshToken)
{
    const QUrl &endpoint = m_provider.revocationEndpoint;
    if (endpoint.isEmpty() || refreshToken.isEmpty())
        return {};
    const Reply reply = post(endpoint, asClient({{QStringLiteral("token"), refreshToken},
                                                 {QStringLiteral("token_type_hint"), QStringLiteral("refresh_token")}}));
    // RFC 7009 answers 200 with no body worth reading, also for a token it did not know.
    if (reply.httpStatus == 200)
        return {};
    OAuthTokenAnswer failure;
    QJsonObject json;
    // A 2xx JSON object without "error" other than 200, such as 201, passes readAnswer but is
    // still reported with its status.
    if (readAnswer(reply, endpoint, json, failure))
        failure.reason = endpointSentence(endpoint, QStringLiteral("answered with HTTP status %1").arg(reply.httpStatus));
    return failure.reason;
}

QString OAuthClient::introspectUser(const QString &accessToken)
{
    // Sends client_id alone, not the secret. Any failure, an inactive token or a missing username
    // gives an empty user.
    if (m_provider.introspectionEndpoint.isEmpty() || accessToken.isEmpty())
        return {};
    Form form = {{QStringLiteral("token"), accessToken},
                 {QStringLiteral("client_id"), m_provider.clientId}};
    const Reply reply = post(m_provider.introspectionEndpoint, form);
    if (reply.httpStatus / 100 != 2 || reply.oversized)
        return {};
    const QJsonObject json = QJsonDocument::fromJson(reply.body).object();
    if (!json.value(QLatin1String("active")).toBool())
        return {};
    return json.value(QLatin1String("username")).toString().trimmed();
}
