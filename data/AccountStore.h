#pragma once

#include "data/Query.h"

#include <QSqlDatabase>
#include <QString>
#include <optional>

// tblAccounts of the settings database, as account creation, the account tree, the
// administration screen and account deletion use it. Names are compared ignoring letter case
// in every alphabet. Failures throw VandrelException.

// Brings tblAccounts of a settings database made by an earlier version up to this one's columns
// (the account's own POP3 port, its OAuth 2.0 sign-in, leaving messages that are no bounce),
// keeping every row. Cheap when nothing is missing.
void upgradeAccountsTable(const QSqlDatabase &settingsDb);

// The highest account number: SeqNumber is read into 16-bit values everywhere.
constexpr qint32 LastAccountNumber = 32767;

// A row to add. Password is in its stored (protected) form.
struct NewAccount
{
    QString AccountName;
    QString Email;
    QString Pop3Server;
    QString Login;
    QString Password;
    QString Secure;
    bool LeaveNonBounces = false;
    int Pop3Port = 0;   // the account's own port; 0: the port of the settings
};

// Every account in ascending SeqNumber order, all fields.
Snapshot selectAccountsInOrder(const QSqlDatabase &settingsDb);
// The row of account number `seqNumber`, all fields (the engine's account details); empty when
// there is no such account.
Snapshot selectAccountByNumber(const QSqlDatabase &settingsDb, qint16 seqNumber);
// Whether an account of this name exists, letter case ignored in every alphabet.
bool accountNameExists(const QSqlDatabase &settingsDb, const QString &name);
// Whether the database would give the next account a number past LastAccountNumber (numbers
// of deleted accounts are never given again).
bool accountNumbersUsedUp(const QSqlDatabase &settingsDb);
// Adds the row with Status 1 and returns the SeqNumber it got, found again by its name (0 when
// it is not found). A number past LastAccountNumber raises the overflow error and leaves
// nothing stored.
qint16 insertAccount(const QSqlDatabase &settingsDb, const NewAccount &account);

// The account a check run takes next.
struct AccountToCheck
{
    qint16 SeqNumber = 0;
    QString AccountName;
};

// The switched-on account with the lowest SeqNumber above `afterSeqNumber`; none when there is
// no such account.
std::optional<AccountToCheck> nextAccountToCheck(const QSqlDatabase &settingsDb, qint16 afterSeqNumber);
// Account `seqNumber`, switched on or not; none when there is no such account.
std::optional<AccountToCheck> accountToCheck(const QSqlDatabase &settingsDb, qint16 seqNumber);

// Widths of the text fields the administration screen edits, the password before protection.
constexpr int MailFieldWidth = 100;   // Email, Pop3Server, Login
constexpr int PasswordWidth = 50;

// The ports an account may have of its own.
constexpr int FirstPort = 1;
constexpr int LastPort = 65535;

// The POP3 details of an account as the screens show them: the password in clear text.
struct MailServerDetails
{
    QString Email;
    QString Pop3Server;
    QString Login;
    QString Password;
    QString Secure;
    int Pop3Port = 0;   // the account's own port; 0: the port of the settings
    // A message that is no bounce is archived and left on the server instead of deleted.
    bool LeaveNonBounces = false;
};

// The account's own POP3 port in a row of tblAccounts (Pop3Port), or 0 when it has none: the
// column is Null, out of range, or missing in a database no program of this version opened yet.
int accountPop3Port(const Snapshot &accountRow);
// Whether the row's account signs in with OAuth 2.0; false for a row from before sign-in methods.
bool accountUsesOAuth(const Snapshot &accountRow);
// Whether the account leaves messages that are no bounce on the server (LeaveNonBounces); false
// when the column is missing in a database no program of this version opened yet.
bool accountLeavesNonBounces(const Snapshot &accountRow);

// The clear text of the password in an account row read with its SeqNumber, AccountName and
// Password, for use. A value that an earlier installation stored in clear is stored protected
// from then on when a key can be had (PasswordProtection makes none while protected values
// exist); when none can, it is used as it is and nothing fails. Throws when a protected value
// cannot be opened.
QString passwordForUse(const QSqlDatabase &settingsDb, const Snapshot &accountRow);

// The account's details with the stored password opened; nothing when there is no such account.
std::optional<MailServerDetails> readMailServerDetails(const QSqlDatabase &settingsDb, const QString &name);
// Writes Email, Pop3Server, Login, Password (protected), Secure, Pop3Port (Null for 0) and
// LeaveNonBounces of the account; AccountName and Status stay. False when there is no such account. A value wider than its field is refused
// before anything is written.
bool updateMailServerDetails(const QSqlDatabase &settingsDb, const QString &name,
                             const MailServerDetails &details);

// The account's check switch and server, as the administration screen's left part shows them.
struct CheckSwitch
{
    qint16 Status = 0;   // 1 = checked in runs
    QString Pop3Server;
};
// Nothing when there is no such account.
std::optional<CheckSwitch> readCheckSwitch(const QSqlDatabase &settingsDb, const QString &name);
// Sets Status. False when there is no such account.
bool storeAccountStatus(const QSqlDatabase &settingsDb, const QString &name, qint16 status);

// Deletes the row of account number `seqNumber`, the number that also names the account's
// files; the number of rows deleted.
int deleteAccountRow(const QSqlDatabase &settingsDb, qint16 seqNumber);

// How an account signs in to its mail server (SignInMethod).
inline const QString SignInPassword = QStringLiteral("Password");
inline const QString SignInOAuth2 = QStringLiteral("OAuth2");

// The OAuth 2.0 sign-in of an account; the refresh token is not in it (refreshTokenForUse).
struct AccountSignIn
{
    qint16 SeqNumber = 0;
    QString AccountName;
    QString Login;           // the mailbox user the tokens must belong to
    QString SignInMethod;    // SignInPassword (also for Null) or SignInOAuth2
    QString OAuthProvider;   // preset id or "custom"
    QString OAuthCustom;     // JSON of a custom provider
    QString OAuthUser;       // who signed in last; empty before a sign-in
    bool NeedsSignIn = false;
    bool HasRefreshToken = false;

    bool usesOAuth() const { return SignInMethod == SignInOAuth2; }
};
// Nothing when there is no such account.
std::optional<AccountSignIn> readAccountSignIn(const QSqlDatabase &settingsDb, qint16 seqNumber);
std::optional<AccountSignIn> readAccountSignIn(const QSqlDatabase &settingsDb, const QString &name);
// Sets SignInMethod, OAuthProvider and OAuthCustom; a changed method or provider forgets the
// refresh token and the user, and the account needs a sign-in when it now uses OAuth 2.0.
// False when there is no such account.
bool storeSignInMethod(const QSqlDatabase &settingsDb, const QString &name, const QString &method,
                       const QString &provider, const QString &customJson);
// The clear text of the stored refresh token; empty when there is none. Throws when the
// protected value cannot be opened. A secret: never logged or shown.
QString refreshTokenForUse(const QSqlDatabase &settingsDb, qint16 seqNumber);
// Stores a refresh token the provider rotated, protected; the user and NeedsSignIn stay.
void storeRotatedRefreshToken(const QSqlDatabase &settingsDb, qint16 seqNumber, const QString &refreshToken);
// A sign-in finished: stores the refresh token (protected) and who signed in, clears NeedsSignIn.
void storeSignIn(const QSqlDatabase &settingsDb, qint16 seqNumber, const QString &refreshToken,
                 const QString &user);
// The refresh token was refused for good: it is forgotten and the account needs a sign-in.
void markNeedsSignIn(const QSqlDatabase &settingsDb, qint16 seqNumber);
