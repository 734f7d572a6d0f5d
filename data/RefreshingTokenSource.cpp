/*
 * Hands out OAuth access tokens per account and holds each one in a hash keyed by the account's
 * sequence number. current reuses a held token while at least renewBeforeSeconds remain on it and
 * the account row, read again, still signs in with OAuth and is not flagged for sign-in; otherwise
 * it falls to renew, as renewed always does. renew drops the held token, checks the row, redeems
 * the stored refresh token at the provider, writes a rotated refresh token back and holds the new
 * access token. Failures come back as refusal answers, never as exceptions.
 */
#include "data/RefreshingTokenSource.h"

#include "data/AccountStore.h"
#include "data/OAuthClient.h"
#include "data/OAuthProviders.h"
#include "data/VandrelError.h"

#include <utility>

namespace {

// An answer with no user and no token, only the status and the reason in words.
AccessTokenAnswer refusal(AccessTokenAnswer::Status status, const QString &reason)
{
    AccessTokenAnswer answer;
    answer.status = status;
    answer.reason = reason;
    return answer;
}

} // namespace

RefreshingTokenSource::RefreshingTokenSource(int deadlineMs, std::function<QDateTime()> now)
    : m_deadlineMs(deadlineMs), m_now(std::move(now))
{
}

AccessTokenAnswer RefreshingTokenSource::current(const QSqlDatabase &settings, int accountSeqNumber)
{
    const auto held = m_tokens.constFind(accountSeqNumber);
    // With renewBeforeSeconds at 60, a token expiring in 90 seconds is reused; one expiring in 59
    // seconds, or already past (a negative secsTo), is renewed.
    if (held != m_tokens.cend() && m_now().secsTo(held->expiresAt) >= renewBeforeSeconds) {
        // The row may have changed since (a new sign-in for another mailbox user).
        const std::optional<AccountSignIn> account = readAccountSignIn(settings, qint16(accountSeqNumber));
        // When the row no longer fits, renew is what produces the refusal, so current and renew
        // answer the same way.
        if (account && account->usesOAuth() && !account->NeedsSignIn) {
            AccessTokenAnswer answer;
            answer.status = AccessTokenAnswer::Status::Ok;
            answer.user = account->Login;
            answer.token = held->token;
            return answer;
        }
    }
    return renew(settings, accountSeqNumber);
}

AccessTokenAnswer RefreshingTokenSource::renewed(const QSqlDatabase &settings, int accountSeqNumber)
{
    // Goes to the token endpoint whatever token is held, even an unexpired one.
    return renew(settings, accountSeqNumber);
}

AccessTokenAnswer RefreshingTokenSource::renew(const QSqlDatabase &settings, int accountSeqNumber)
{
    using Status = AccessTokenAnswer::Status;
    // Dropped first, so a failed renewal leaves nothing held and the next current call tries again
    // instead of handing out the old token.
    m_tokens.remove(accountSeqNumber);
    const auto seqNumber = qint16(accountSeqNumber);
    try {
        const std::optional<AccountSignIn> account = readAccountSignIn(settings, seqNumber);
        if (!account)
            return refusal(Status::Failed, QStringLiteral("The account no longer exists."));
        if (!account->usesOAuth())
            return refusal(Status::Failed, QStringLiteral("The account does not sign in with OAuth 2.0."));
        // A missing refresh token gets the same NeedsSignIn answer; the flag is written only when
        // the row does not carry it yet.
        if (account->NeedsSignIn || !account->HasRefreshToken) {
            if (!account->NeedsSignIn)
                markNeedsSignIn(settings, seqNumber);
            return refusal(Status::NeedsSignIn, QStringLiteral("The account needs a sign-in."));
        }
        bool usable = false;
        QString why;
        const OAuthProvider provider = OAuthProviders::forAccount(account->OAuthProvider, account->OAuthCustom,
                                                                  &usable, &why);
        if (!usable)
            return refusal(Status::Failed, why);
        const QString refreshToken = refreshTokenForUse(settings, seqNumber);
        OAuthClient client(provider, m_deadlineMs);
        // The client shares the injected clock, so a test clock governs both this object's expiry
        // checks and the client's.
        client.setClock(m_now);
        const OAuthTokenAnswer tokens = client.refresh(refreshToken);
        // InvalidGrant is the provider refusing the refresh token itself, so the account is
        // flagged. Any other failure leaves the row as it is and answers Failed, so a later call
        // can retry.
        if (tokens.outcome == OAuthTokenAnswer::Outcome::InvalidGrant) {
            markNeedsSignIn(settings, seqNumber);
            return refusal(Status::NeedsSignIn, tokens.reason);
        }
        if (!tokens.ok())
            return refusal(Status::Failed, tokens.reason);
        // Written only when the provider sends a different, non-empty token; an answer without one
        // keeps the stored token.
        if (!tokens.refreshToken.isEmpty() && tokens.refreshToken != refreshToken)
            storeRotatedRefreshToken(settings, seqNumber, tokens.refreshToken);
        // With no stated expiry, a token fetched now is held for 3600 seconds, and current reuses
        // it for the first 3540 of them.
        const QDateTime expiresAt = tokens.expiresAt.isValid() ? tokens.expiresAt
                                                              : m_now().addSecs(unstatedLifeSeconds);
        m_tokens.insert(accountSeqNumber, Held{tokens.accessToken, expiresAt});
        AccessTokenAnswer answer;
        answer.status = Status::Ok;
        answer.user = account->Login;
        answer.token = tokens.accessToken;
        return answer;
    } catch (const VandrelException &e) {
        return refusal(Status::Failed, e.error().description);
    }
}
