#pragma once

#include <QString>

#include <memory>

class QSqlDatabase;

// An access token for an account that signs in with OAuth 2.0, for its mail server's log-in.
// The token is a secret: it is never logged or shown.
struct AccessTokenAnswer
{
    enum class Status { Ok, NeedsSignIn, Failed };
    Status status = Status::Failed;
    QString user;    // the mailbox the token was issued for: the user of the SASL log-in
    QString token;   // the access token, when Ok
    QString reason;  // why not, when NeedsSignIn or Failed: one line for the log, never a secret
};

// Where the engine gets access tokens. An implementation keeps them in memory and renews them
// before they expire; the refresh token stays protected in the account's row.
class AccessTokenSource
{
public:
    virtual ~AccessTokenSource() = default;
    // A token valid for at least a minute more, renewed first when needed.
    virtual AccessTokenAnswer current(const QSqlDatabase &settings, int accountSeqNumber) = 0;
    // A new token after the mail server refused the one `current` gave; that one is forgotten.
    virtual AccessTokenAnswer renewed(const QSqlDatabase &settings, int accountSeqNumber) = 0;
};

// The source the engine uses for accounts that sign in with OAuth 2.0.
std::unique_ptr<AccessTokenSource> newAccessTokenSource();
