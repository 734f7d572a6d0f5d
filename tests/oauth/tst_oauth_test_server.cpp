// The test authorization server the OAuth suites rely on: its grants answer as RFC 6749,
// RFC 7636 and RFC 8628 say, so a client that passes against it passes for the right reasons.

#include "tests/support/OAuthTestServer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QtTest>

#include <functional>

using Exchange = std::function<OAuthTestServer::Response(OAuthTestServer &)>;
// Registering the std::function type lets QTest keep each row's exchange in a column and hand it
// back through QFETCH in grants().
Q_DECLARE_METATYPE(Exchange)

namespace {

// RFC 7636 requires a verifier of 43 to 128 characters, so 50 is in range. The same bytes give the
// S256 challenge in authorizationCode and go to /token in exchangeCode.
const QByteArray Verifier = QByteArray(50, 'v');
// The same redirect_uri goes into the authorization request and into the code exchange, since RFC
// 6749 refuses a code redeemed with a different one.
const QString Redirect = QStringLiteral("http://127.0.0.1:9/back");

// Every grant request is a form-encoded POST through request(); the helpers differ only in path
// and form.
OAuthTestServer::Response post(OAuthTestServer &server, const QString &path, const QByteArray &form)
{
    return server.request("POST", path, form, "application/x-www-form-urlencoded");
}

// The browser step with `Verifier`'s challenge; the code the server redirected with.
QByteArray authorizationCode(OAuthTestServer &server)
{
    // S256 challenge as RFC 7636 defines it: base64url of the SHA-256 of the verifier, without '='
    // padding.
    const QByteArray challenge = QCryptographicHash::hash(Verifier, QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QUrl url(server.authorizationUrl());
    // The redirect URI is percent-encoded so that its ':' and '/' stay inside the redirect_uri
    // value of the query.
    url.setQuery(QStringLiteral("response_type=code&client_id=c&state=s1&code_challenge_method=S256&redirect_uri=")
                 + QString::fromLatin1(QUrl::toPercentEncoding(Redirect)) + QStringLiteral("&code_challenge=")
                 + QString::fromLatin1(challenge));
    // The result of following the authorization is read as a query, from which state and code are
    // taken.
    const QUrlQuery back(server.followAuthorization(url));
    // A code comes back only when the state echoes "s1". Otherwise the code is empty, so a wrong
    // state makes the rows that expect 200 fail rather than pass by chance.
    return back.queryItemValue(QStringLiteral("state")) == QLatin1String("s1")
        ? back.queryItemValue(QStringLiteral("code")).toLatin1() : QByteArray();
}

// The verifier is sent unencoded, which holds for the letter-only verifiers used here. The
// redirect_uri is encoded exactly as in the authorization request.
OAuthTestServer::Response exchangeCode(OAuthTestServer &server, const QByteArray &code, const QByteArray &verifier)
{
    return post(server, QStringLiteral("/token"),
                "grant_type=authorization_code&client_id=c&code=" + code + "&code_verifier=" + verifier
                    + "&redirect_uri=" + QUrl::toPercentEncoding(Redirect));
}

// Starts an RFC 8628 device authorization and takes device_code from the JSON answer. An answer
// without one gives an empty code, which the poll then sends as it is.
QByteArray deviceCode(OAuthTestServer &server)
{
    const auto answer = post(server, QStringLiteral("/device"), "client_id=c&scope=pop");
    return QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("device_code")).toString().toLatin1();
}

// The grant type URN is written already percent-encoded, with each ':' as %3A, because the form is
// passed to post() verbatim.
OAuthTestServer::Response pollDevice(OAuthTestServer &server, const QByteArray &code)
{
    return post(server, QStringLiteral("/token"),
                "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&client_id=c&device_code=" + code);
}

// The refresh token is percent-encoded so that any reserved character in it survives the form.
// This request uses client_id vandrel-test, unlike the other helpers.
OAuthTestServer::Response refresh(OAuthTestServer &server, const QString &refreshToken)
{
    return post(server, QStringLiteral("/token"),
                "grant_type=refresh_token&client_id=vandrel-test&refresh_token=" + QUrl::toPercentEncoding(refreshToken));
}

} // namespace

class TestOAuthTestServer : public QObject
{
    Q_OBJECT

private slots:
    void grants_data()
    {
        QTest::addColumn<Exchange>("exchange");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");   // empty: an access token is expected
        QTest::newRow("code with its verifier") << Exchange([](OAuthTestServer &s) {
            return exchangeCode(s, authorizationCode(s), Verifier);
        }) << 200 << QString();
        QTest::newRow("code with another verifier") << Exchange([](OAuthTestServer &s) {
            return exchangeCode(s, authorizationCode(s), QByteArray(50, 'w'));
        }) << 400 << "invalid_grant";
        // The first exchange's answer is dropped. Only the second is checked, and it must be
        // refused because a code is single use.
        QTest::newRow("code used twice") << Exchange([](OAuthTestServer &s) {
            const QByteArray code = authorizationCode(s);
            exchangeCode(s, code, Verifier);
            return exchangeCode(s, code, Verifier);
        }) << 400 << "invalid_grant";
        // Neither approveDevice nor denyDevice is called, so the poll must be told to keep
        // waiting.
        QTest::newRow("device code before approval") << Exchange([](OAuthTestServer &s) {
            return pollDevice(s, deviceCode(s));
        }) << 400 << "authorization_pending";
        QTest::newRow("device code approved") << Exchange([](OAuthTestServer &s) {
            const QByteArray code = deviceCode(s);
            s.approveDevice();
            return pollDevice(s, code);
        }) << 200 << QString();
        QTest::newRow("device code declined") << Exchange([](OAuthTestServer &s) {
            const QByteArray code = deviceCode(s);
            s.denyDevice();
            return pollDevice(s, code);
        }) << 400 << "access_denied";
        QTest::newRow("refresh token") << Exchange([](OAuthTestServer &s) {
            return refresh(s, s.mint().refreshToken);
        }) << 200 << QString();
        // The token is minted before the revocation, so it was valid until revokeRefreshTokens
        // ran.
        QTest::newRow("revoked refresh token") << Exchange([](OAuthTestServer &s) {
            const QString token = s.mint().refreshToken;
            s.revokeRefreshTokens();
            return refresh(s, token);
        }) << 400 << "invalid_grant";
    }

    void grants()
    {
        QFETCH(Exchange, exchange);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Each row starts its own server, so codes, device decisions and revocations never carry
        // over from one row to the next.
        OAuthTestServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const OAuthTestServer::Response response = exchange(server);
        QCOMPARE(response.status, status);
        const QJsonObject body = QJsonDocument::fromJson(response.body).object();
        QCOMPARE(body.value(QStringLiteral("error")).toString(), error);
        // Exactly one of error and access_token must be present: a success needs a token, and an
        // error must come without one.
        QCOMPARE(body.value(QStringLiteral("access_token")).toString().isEmpty(), !error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOAuthTestServer)
#include "tst_oauth_test_server.moc"
