#pragma once

#include "data/OAuthClient.h"

#include <QString>
#include <QUrl>

#include <functional>

// How a browser sign-in ended.
struct BrowserSignInResult
{
    enum class Status { SignedIn, Cancelled, TimedOut, Refused, Failed };
    Status status = Status::Failed;
    QString refreshToken;   // when SignedIn: a secret, never logged or shown
    QString accessToken;    // when SignedIn: the same, for trying the sign-in on the mailbox
    QString user;           // who signed in, when the provider tells; may be empty
    QString message;        // one sentence for a person when not SignedIn; never a secret
};

// A sign-in in the system browser: the authorization code flow with PKCE (RFC 7636, S256) and a
// loopback redirect (RFC 8252). Opens the provider's page through the message seam, waits for
// the browser's return on 127.0.0.1, and exchanges the code at the provider's token endpoint.
class BrowserSignIn
{
public:
    // How long the person has to sign in at the provider's page.
    static constexpr int defaultDeadlineMs = 5 * 60 * 1000;

    explicit BrowserSignIn(OAuthProvider provider, int deadlineMs = defaultDeadlineMs);

    // The mailbox the person is expected to sign in as, offered to the provider's page.
    void setLoginHint(const QString &login) { m_loginHint = login; }
    // The wait for the token endpoint (the browser's wait has the deadline of the constructor).
    void setTokenDeadline(int ms) { m_tokenDeadlineMs = ms; }

    // Runs the whole sign-in; events keep running meanwhile.
    BrowserSignInResult run();
    // Ends a run under way as Cancelled (from a Cancel button while run() waits).
    void cancel();

    // The pieces of PKCE and of the provider's address.
    static QString newCodeVerifier();
    static QString codeChallenge(const QString &codeVerifier);
    QUrl authorizationUrl(const QString &redirectUri, const QString &state, const QString &codeChallenge) const;

private:
    OAuthProvider m_provider;
    int m_deadlineMs;
    int m_tokenDeadlineMs = OAuthClient::defaultDeadlineMs;
    QString m_loginHint;
    std::function<void()> m_cancelWait;
    bool m_cancelled = false;
};
