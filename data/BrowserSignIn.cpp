/*
 * Runs an OAuth authorization-code sign-in in the system browser with a PKCE verifier and a
 * loopback redirect, and turns each way it can end into a BrowserSignInResult. run() checks the
 * provider's addresses, listens on the loopback and opens the page that authorizationUrl builds
 * from a random state and the verifier's challenge. It then waits for the redirect and exchanges
 * the code through OAuthClient. cancel() may come while run() waits; m_cancelWait lets it wake the
 * loopback wait, and it is set only during a run.
 */
#include "data/BrowserSignIn.h"

#include "data/LoopbackRedirect.h"
#include "data/MessageSeam.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <utility>
#include <vector>

namespace {

using Status = BrowserSignInResult::Status;

// Random bytes from the system's cryptographic source, base64url without padding.
QString randomText(int bytes)
{
    QByteArray random(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), bytes / 4);
    // Base64url without padding gives four characters per three bytes, rounded up: 32 bytes give
    // 43 characters and 16 bytes give 22.
    return QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

BrowserSignInResult ended(Status status, const QString &message)
{
    BrowserSignInResult result;
    result.status = status;
    result.message = message;
    return result;
}

// The provider's own words are shown, but never at any length.
QString providerWords(const QString &words)
{
    const QString line = words.simplified();
    // Runs of whitespace, newlines included, become one space, so a 500-character text comes back
    // as its first 300 characters plus three dots, 303 in all.
    return line.size() > 300 ? line.left(300) + QStringLiteral("...") : line;
}

// Maps a redirect that brought no code to a status and a sentence that names the provider. A Code
// answer falls through to a default result (Failed, no message), but run() calls this only for the
// other statuses.
BrowserSignInResult fromRedirect(const LoopbackRedirect::Answer &answer, const QString &providerName)
{
    using Answer = LoopbackRedirect::Answer;
    switch (answer.status) {
    case Answer::Status::Code:
        break;
    case Answer::Status::Cancelled:
        return ended(Status::Cancelled, QStringLiteral("The sign-in was cancelled."));
    case Answer::Status::TimedOut:
        return ended(Status::TimedOut, QStringLiteral("The browser did not come back from the sign-in at %1 in time. "
                                                      "Please sign in again.").arg(providerName));
    case Answer::Status::Error: {
        // access_denied is named as a refusal. Any other error code is shown shortened, followed
        // by the provider's description when it gave one.
        QString message = answer.error == QLatin1String("access_denied")
            ? QStringLiteral("The sign-in at %1 was refused (access_denied).").arg(providerName)
            : QStringLiteral("The sign-in at %1 failed (%2).").arg(providerName, providerWords(answer.error));
        if (!answer.errorDescription.isEmpty())
            message += QLatin1Char(' ') + providerWords(answer.errorDescription);
        return ended(Status::Refused, message);
    }
    }
    return {};
}

} // namespace

BrowserSignIn::BrowserSignIn(OAuthProvider provider, int deadlineMs)
    : m_provider(std::move(provider)), m_deadlineMs(deadlineMs)
{
}

QString BrowserSignIn::newCodeVerifier()
{
    // 32 bytes give the 43 characters RFC 7636 asks for at least.
    return randomText(32);
}

QString BrowserSignIn::codeChallenge(const QString &codeVerifier)
{
    // S256 challenge: the SHA-256 of the verifier's bytes in base64url without padding, so the
    // 32-byte digest always gives 43 characters.
    const QByteArray digest = QCryptographicHash::hash(codeVerifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QUrl BrowserSignIn::authorizationUrl(const QString &redirectUri, const QString &state,
                                     const QString &challenge) const
{
    std::vector<std::pair<QString, QString>> parameters{
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), m_provider.clientId},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("scope"), m_provider.scopes},
        {QStringLiteral("state"), state},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    if (!m_loginHint.isEmpty())
        parameters.emplace_back(QStringLiteral("login_hint"), m_loginHint);
    // Every value fully encoded: a plus in a login would otherwise arrive as a space.
    QByteArray query = m_provider.authorizationEndpoint.query(QUrl::FullyEncoded).toLatin1();
    // A query already on the endpoint stays first, and each pair follows after an ampersand;
    // toPercentEncoding turns, for example, the login a+b@c into a%2Bb%40c.
    for (const auto &[key, value] : parameters) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    QUrl url = m_provider.authorizationEndpoint;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

void BrowserSignIn::cancel()
{
    // The flag is set before the wait is woken, so run() sees it when the wait returns. With no
    // run under way only the flag changes, and the next run() clears it.
    m_cancelled = true;
    if (m_cancelWait)
        m_cancelWait();
}

BrowserSignInResult BrowserSignIn::run()
{
    m_cancelled = false;
    const QString provider = m_provider.name.isEmpty() ? m_provider.authorizationEndpoint.host() : m_provider.name;
    if (!m_provider.authorizationEndpoint.isValid() || m_provider.authorizationEndpoint.scheme().isEmpty()
        || !m_provider.tokenEndpoint.isValid() || m_provider.tokenEndpoint.scheme().isEmpty()
        || m_provider.clientId.isEmpty())
        return ended(Status::Failed, QStringLiteral("The sign-in at %1 needs an authorization address, a token "
                                                    "address and a client id.").arg(provider));
    // The page's address carries the sign-in's state and challenge: refused like the token's.
    if (!OAuthClient::encryptedOrLocal(m_provider.authorizationEndpoint))
        return ended(Status::Failed, QStringLiteral("The authorization address of %1 (%2) must be an https address: "
                                                    "plain http is only for this machine. The browser was not opened.")
                                         .arg(provider, m_provider.authorizationEndpoint.toString(QUrl::RemoveQuery)));

    LoopbackRedirect redirect;
    if (!redirect.listen())
        return ended(Status::Failed, QStringLiteral("Vandrel could not listen on 127.0.0.1 for the browser's return."));
    // The lambda refers to the local redirect. The guard below is declared after it and so is
    // destroyed before it, clearing m_cancelWait on every return, so a later cancel() cannot reach
    // a listener that no longer exists.
    m_cancelWait = [&redirect] { redirect.cancel(); };
    const auto forgetCancel = qScopeGuard([this] { m_cancelWait = nullptr; });

    const QString verifier = newCodeVerifier();
    const QString state = randomText(16);
    const QString redirectUri = redirect.redirectUri();
    if (!messageSeam().openUrl(authorizationUrl(redirectUri, state, codeChallenge(verifier))))
        return ended(Status::Failed, QStringLiteral("Vandrel could not open a web browser for the sign-in."));

    const LoopbackRedirect::Answer answer = redirect.wait(state, m_deadlineMs);
    if (answer.status != LoopbackRedirect::Answer::Status::Code)
        return fromRedirect(answer, provider);
    // A cancel can arrive after the browser has already returned a code; it is honoured before any
    // request goes to the token endpoint.
    if (m_cancelled)
        return ended(Status::Cancelled, QStringLiteral("The sign-in was cancelled."));

    OAuthClient client(m_provider, m_tokenDeadlineMs);
    client.setStop([this] { return m_cancelled; });
    const OAuthTokenAnswer tokens = client.exchangeCode(answer.code, verifier, redirectUri);
    if (tokens.outcome == OAuthTokenAnswer::Outcome::Stopped || m_cancelled)
        return ended(Status::Cancelled, QStringLiteral("The sign-in was cancelled."));
    // InvalidGrant, the provider refusing the code or verifier, becomes Refused; any other failure
    // is Failed, with the client's reason as the message.
    if (!tokens.ok())
        return ended(tokens.outcome == OAuthTokenAnswer::Outcome::InvalidGrant ? Status::Refused : Status::Failed,
                     tokens.reason);
    // Without a refresh token the sign-in cannot be repeated later, so even a working access token
    // counts as Failed.
    if (tokens.refreshToken.isEmpty())
        return ended(Status::Failed, QStringLiteral("%1 signed you in but gave no refresh token, so Vandrel could "
                                                    "not sign in again later. Check that the scopes ask for one.")
                                         .arg(provider));
    BrowserSignInResult result;
    result.status = Status::SignedIn;
    result.refreshToken = tokens.refreshToken;
    result.accessToken = tokens.accessToken;
    result.user = tokens.user;
    return result;
}
