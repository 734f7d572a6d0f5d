#pragma once

#include "data/AccessTokenSource.h"

#include <QDateTime>
#include <QHash>

#include <functional>

// Access tokens renewed with the refresh token stored in the account's row. Tokens live in this
// object only, one per account, and are renewed when less than a minute is left. A refresh token
// the provider refuses for good turns the account into "needs sign-in" (NeedsSignIn = 1).
class RefreshingTokenSource : public AccessTokenSource
{
public:
    static constexpr int renewBeforeSeconds = 60;
    // Assumed life of a token whose answer gave no expires_in.
    static constexpr int unstatedLifeSeconds = 3600;

    // `deadlineMs` bounds each wait for the token endpoint; `now` is the clock (tests).
    explicit RefreshingTokenSource(int deadlineMs,
                                   std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); });

    AccessTokenAnswer current(const QSqlDatabase &settings, int accountSeqNumber) override;
    AccessTokenAnswer renewed(const QSqlDatabase &settings, int accountSeqNumber) override;

private:
    struct Held
    {
        QString token;
        QDateTime expiresAt;
    };
    AccessTokenAnswer renew(const QSqlDatabase &settings, int accountSeqNumber);

    int m_deadlineMs;
    std::function<QDateTime()> m_now;
    QHash<int, Held> m_tokens;
};
