/*
 * Reads and writes the rows of tblAccounts in the settings database through the Query helpers,
 * finding an account by name (letter case ignored) or by SeqNumber and updating it by its
 * SeqNumber. Passwords and OAuth refresh tokens pass through PasswordProtection on the way in and
 * out, and a clear-text password met on reading is sealed in place. Columns that later versions
 * added are read only after checking that the row has them, so rows of an older database give
 * defaults; upgradeAccountsTable adds those columns by probing each one. Sign-in state is kept by
 * small updates keyed by SeqNumber.
 */
#include "data/AccountStore.h"

#include "data/PasswordProtection.h"
#include "data/VandrelError.h"

#include <algorithm>

namespace {

// The account's row, found by its name; the number in it identifies the row for updates.
Snapshot accountRow(const QSqlDatabase &settingsDb, const QString &name)
{
    // The columns listed are what the callers read from this row: SeqNumber for updateAccountRow
    // and passwordForUse, and AccountName with Password for passwordForUse.
    return selectEqualIgnoringCase(settingsDb,
                                   QStringLiteral("Select SeqNumber, AccountName, Email, Pop3Server, Login, "
                                                  "Password, Secure, Status from tblAccounts"),
                                   {{QStringLiteral("AccountName"), name}});
}

bool updateAccountRow(const QSqlDatabase &settingsDb, const Snapshot &row, const FieldValues &fields)
{
    // The number is composed into the WHERE text. The result is true only when the update changed
    // at least one row.
    const qint16 seqNumber = toInt16(row.value(0, QStringLiteral("SeqNumber")));
    return updateRows(settingsDb, QStringLiteral("tblAccounts"), fields,
                      QStringLiteral("SeqNumber = %1").arg(seqNumber))
        > 0;
}

// The classic "field too small" error, so an over-wide value reads as the database's refusal.
void checkWidth(const QString &value, int width)
{
    // The size is counted in UTF-16 code units. For example, a 101-character Email against
    // MailFieldWidth 100 throws error 3163 before anything is written.
    if (value.size() > width)
        throw VandrelException(3163,
                               QStringLiteral("The field is too small to accept the amount of data you "
                                              "attempted to add. Try inserting or pasting less data."),
                               QStringLiteral("Vandrel Database"));
}

// An empty text, never Null: readers take a Null for an error.
QString text(const QString &value)
{
    // Only a default-constructed QString is replaced; a value that is already empty but not Null
    // passes through as it is.
    return value.isNull() ? QStringLiteral("") : value;
}

// Replaces the clear-text password read from the row of account `seqNumber` by its protected
// form. Only the value read is replaced, so a password entered meanwhile stays; whatever
// fails leaves the clear text, to be tried again at the next reading.
void protectClearPassword(const QSqlDatabase &settingsDb, qint16 seqNumber, const QString &clearText)
{
    try {
        // protect may throw, for example when no key can be had; the catch below keeps the clear
        // text in the row.
        const QString sealed = PasswordProtection::protect(clearText, settingsDb);
        // Matching on the password read makes the update change nothing when the row changed
        // meanwhile. The count it returns is not looked at.
        updateRows(settingsDb, QStringLiteral("tblAccounts"), {{QStringLiteral("Password"), sealed}},
                   QStringLiteral("SeqNumber = ? And Password = ?"), {seqNumber, clearText});
    } catch (const VandrelException &) {
    }
}

} // namespace

void upgradeAccountsTable(const QSqlDatabase &settingsDb)
{
    // SQLite adds a NOT NULL column only when it has a default, so LeaveNonBounces carries DEFAULT
    // 0, which every existing row gets. The other columns come in as Null.
    static const std::pair<const char *, const char *> added[] = {
        {"Pop3Port", "INTEGER"},         {"SignInMethod", "TEXT"},      {"OAuthProvider", "TEXT"},
        {"OAuthCustom", "TEXT"},         {"OAuthRefreshToken", "TEXT"}, {"OAuthUser", "TEXT"},
        {"NeedsSignIn", "SMALLINT"},     {"LeaveNonBounces", "SMALLINT NOT NULL DEFAULT 0"},
    };
    for (const auto &[column, type] : added) {
        try {
            // "where 0 = 1" returns no rows, so the probe costs little, but it fails when the
            // column is missing. Any failure of the probe leads to the ALTER, which throws on its
            // own if the cause was something else.
            selectSnapshot(settingsDb, QStringLiteral("Select %1 from tblAccounts where 0 = 1").arg(QLatin1String(column)));
        } catch (const VandrelException &) {
            executeStatement(settingsDb, QStringLiteral("ALTER TABLE tblAccounts ADD COLUMN %1 %2")
                                             .arg(QLatin1String(column), QLatin1String(type)));
        }
    }
}

int accountPop3Port(const Snapshot &accountRow)
{
    // Rows selected with "Select *" from a table that is not yet upgraded have no Pop3Port, so the
    // column's presence is checked before it is read.
    if (!accountRow.columns().contains(QStringLiteral("Pop3Port"), Qt::CaseInsensitive))
        return 0;
    const QVariant stored = accountRow.value(0, QStringLiteral("Pop3Port"));
    bool isNumber = false;
    const qlonglong port = stored.toLongLong(&isNumber);
    // Null gives 0 whatever the conversion says. For example, 995 gives 995, while 0, 70000 or
    // "abc" all give 0.
    return !stored.isNull() && isNumber && port >= FirstPort && port <= LastPort ? int(port) : 0;
}

bool accountUsesOAuth(const Snapshot &accountRow)
{
    // The comparison is exact, so a method stored in other letter case reads as a password
    // sign-in.
    return accountRow.columns().contains(QStringLiteral("SignInMethod"), Qt::CaseInsensitive)
        && accountRow.value(0, QStringLiteral("SignInMethod")).toString() == SignInOAuth2;
}

bool accountLeavesNonBounces(const Snapshot &accountRow)
{
    if (!accountRow.columns().contains(QStringLiteral("LeaveNonBounces"), Qt::CaseInsensitive))
        return false;
    // Null converts to 0 and so reads as false.
    return accountRow.value(0, QStringLiteral("LeaveNonBounces")).toInt() != 0;
}

Snapshot selectAccountsInOrder(const QSqlDatabase &settingsDb)
{
    return selectSnapshot(settingsDb, QStringLiteral("Select * from tblAccounts Order by SeqNumber"));
}

Snapshot selectAccountByNumber(const QSqlDatabase &settingsDb, qint16 seqNumber)
{
    return selectSnapshot(settingsDb, QStringLiteral("Select * from tblAccounts where SeqNumber = ?"), {seqNumber});
}

bool accountNameExists(const QSqlDatabase &settingsDb, const QString &name)
{
    // An empty result means that no name matches, letter case ignored.
    return !selectEqualIgnoringCase(settingsDb, QStringLiteral("Select AccountName from tblAccounts"),
                                    {{QStringLiteral("AccountName"), name}})
                .isEmpty();
}

bool accountNumbersUsedUp(const QSqlDatabase &settingsDb)
{
    // Max over an empty table still returns one row, holding Null, which reads as 0 below.
    const Snapshot highest = selectSnapshot(settingsDb, QStringLiteral("Select Max(SeqNumber) from tblAccounts"));
    // AUTOINCREMENT continues after the highest number ever given, kept by SQLite here.
    const Snapshot given = selectSnapshot(settingsDb, QStringLiteral("Select seq from sqlite_sequence where name = ?"),
                                          {QStringLiteral("tblAccounts")});
    // For example, with accounts 1 to 5 present and sqlite_sequence at 32767 after a deleted
    // account, last becomes 32767 and the numbers count as used up. With no sequence row, only Max
    // counts.
    qint64 last = highest.isEmpty() ? 0 : highest.value(0, 0).toLongLong();
    if (!given.isEmpty())
        last = std::max(last, given.value(0, 0).toLongLong());
    return last >= LastAccountNumber;
}

qint16 insertAccount(const QSqlDatabase &settingsDb, const NewAccount &account)
{
    qint16 seqNumber = 0;
    // The insert and the lookup of its number run as one inTransaction call.
    inTransaction(settingsDb, [&] {
        // Status 1 switches the account on for runs. A port of 0 is stored as a typed Null int,
        // which accountPop3Port reads back as 0. Password is stored as given, already in its
        // protected form.
        insertRow(settingsDb, QStringLiteral("tblAccounts"),
                  {{QStringLiteral("AccountName"), account.AccountName},
                   {QStringLiteral("Email"), account.Email},
                   {QStringLiteral("Pop3Server"), account.Pop3Server},
                   {QStringLiteral("Login"), account.Login},
                   {QStringLiteral("Password"), account.Password},
                   {QStringLiteral("Secure"), account.Secure},
                   {QStringLiteral("Status"), 1},
                   {QStringLiteral("LeaveNonBounces"), account.LeaveNonBounces ? 1 : 0},
                   {QStringLiteral("Pop3Port"), account.Pop3Port > 0 ? QVariant(account.Pop3Port) : QVariant(QMetaType::fromType<int>())}});
        const Snapshot added = selectEqualIgnoringCase(
            settingsDb, QStringLiteral("Select SeqNumber, AccountName from tblAccounts"),
            {{QStringLiteral("AccountName"), account.AccountName}});
        // When several names match ignoring letter case, the first row returned gives the number.
        // When none matches, 0 is returned.
        if (!added.isEmpty())
            seqNumber = toInt16(added.value(0, QStringLiteral("SeqNumber")));
    });
    return seqNumber;
}

std::optional<AccountToCheck> nextAccountToCheck(const QSqlDatabase &settingsDb, qint16 afterSeqNumber)
{
    // The number is composed into the text, as the statement has always been written.
    const Snapshot accounts = selectSnapshot(
        settingsDb, QStringLiteral("Select * from tblAccounts where ") + QStringLiteral(" Status = 1")
                        + QStringLiteral(" And SeqNumber > ") + QString::number(afterSeqNumber)
                        + QStringLiteral(" Order by SeqNumber"));
    // The ordering makes the first row the lowest qualifying number. For example, with switched-on
    // accounts 2, 5 and 9, after 5 gives 9 and after 9 gives none; after 0 gives the first
    // account.
    if (accounts.isEmpty())
        return std::nullopt;
    return AccountToCheck{toInt16(accounts.value(0, QStringLiteral("SeqNumber"))),
                          toText(accounts.value(0, QStringLiteral("AccountName")))};
}

std::optional<AccountToCheck> accountToCheck(const QSqlDatabase &settingsDb, qint16 seqNumber)
{
    // Status is not looked at here, unlike nextAccountToCheck.
    const Snapshot account = selectAccountByNumber(settingsDb, seqNumber);
    if (account.isEmpty())
        return std::nullopt;
    return AccountToCheck{seqNumber, toText(account.value(0, QStringLiteral("AccountName")))};
}

QString passwordForUse(const QSqlDatabase &settingsDb, const Snapshot &accountRow)
{
    // An empty stored password skips sealing and goes straight to unprotect.
    const QString stored = toText(accountRow.value(0, QStringLiteral("Password")));
    // An empty password has nothing to hide.
    if (!stored.isEmpty() && !PasswordProtection::isProtected(stored))
        protectClearPassword(settingsDb, toInt16(accountRow.value(0, QStringLiteral("SeqNumber"))), stored);
    // `stored` still holds the form the row had, so a value just sealed above reaches unprotect in
    // its clear form.
    return PasswordProtection::unprotect(stored, toText(accountRow.value(0, QStringLiteral("AccountName"))));
}

std::optional<MailServerDetails> readMailServerDetails(const QSqlDatabase &settingsDb, const QString &name)
{
    const Snapshot row = accountRow(settingsDb, name);
    if (row.isEmpty())
        return std::nullopt;
    MailServerDetails details;
    details.Email = toText(row.value(0, QStringLiteral("Email")));
    details.Pop3Server = toText(row.value(0, QStringLiteral("Pop3Server")));
    details.Login = toText(row.value(0, QStringLiteral("Login")));
    details.Password = passwordForUse(settingsDb, row);
    details.Secure = toText(row.value(0, QStringLiteral("Secure")));
    // The row read by name holds only the columns accountRow lists, so the port and
    // LeaveNonBounces come from a second, whole-row select by number. On an older table both
    // readers give their defaults.
    const Snapshot whole = selectAccountByNumber(settingsDb, toInt16(row.value(0, QStringLiteral("SeqNumber"))));
    details.Pop3Port = accountPop3Port(whole);
    details.LeaveNonBounces = accountLeavesNonBounces(whole);
    return details;
}

bool updateMailServerDetails(const QSqlDatabase &settingsDb, const QString &name,
                             const MailServerDetails &details)
{
    // Every width is checked before the row is looked up, so an over-wide value throws even for a
    // name that matches no account. Secure is not checked.
    checkWidth(details.Email, MailFieldWidth);
    checkWidth(details.Pop3Server, MailFieldWidth);
    checkWidth(details.Login, MailFieldWidth);
    checkWidth(details.Password, PasswordWidth);
    const Snapshot row = accountRow(settingsDb, name);
    if (row.isEmpty())
        return false;
    // The password is protected anew at each save, whatever form the row held before.
    return updateAccountRow(settingsDb, row,
                            {{QStringLiteral("Email"), text(details.Email)},
                             {QStringLiteral("Pop3Server"), text(details.Pop3Server)},
                             {QStringLiteral("Login"), text(details.Login)},
                             {QStringLiteral("Password"), PasswordProtection::protect(details.Password, settingsDb)},
                             {QStringLiteral("Secure"), text(details.Secure)},
                             {QStringLiteral("Pop3Port"), details.Pop3Port > 0 ? QVariant(details.Pop3Port)
                                                                               : QVariant(QMetaType::fromType<int>())},
                             {QStringLiteral("LeaveNonBounces"), details.LeaveNonBounces ? 1 : 0}});
}

std::optional<CheckSwitch> readCheckSwitch(const QSqlDatabase &settingsDb, const QString &name)
{
    const Snapshot row = accountRow(settingsDb, name);
    if (row.isEmpty())
        return std::nullopt;
    return CheckSwitch{toInt16(row.value(0, QStringLiteral("Status"))),
                       toText(row.value(0, QStringLiteral("Pop3Server")))};
}

bool storeAccountStatus(const QSqlDatabase &settingsDb, const QString &name, qint16 status)
{
    const Snapshot row = accountRow(settingsDb, name);
    // A name that matches no account returns false without any write.
    return !row.isEmpty() && updateAccountRow(settingsDb, row, {{QStringLiteral("Status"), int(status)}});
}

int deleteAccountRow(const QSqlDatabase &settingsDb, qint16 seqNumber)
{
    // The number is composed into the text. The result is executeStatement's count of rows
    // deleted.
    return executeStatement(settingsDb, QStringLiteral("Delete from tblAccounts where SeqNumber = %1").arg(seqNumber));
}

namespace {

// These columns exist only once upgradeAccountsTable has run; on an older table this select fails.
const QString signInColumns = QStringLiteral(
    "Select SeqNumber, AccountName, Login, SignInMethod, OAuthProvider, OAuthCustom, OAuthUser, "
    "NeedsSignIn, OAuthRefreshToken from tblAccounts");

std::optional<AccountSignIn> signInOf(const Snapshot &row)
{
    if (row.isEmpty())
        return std::nullopt;
    // Every column but the name may be Null.
    AccountSignIn signIn;
    signIn.SeqNumber = toInt16(row.value(0, QStringLiteral("SeqNumber")));
    signIn.AccountName = toText(row.value(0, QStringLiteral("AccountName")));
    signIn.Login = row.value(0, QStringLiteral("Login")).toString();
    signIn.SignInMethod = row.value(0, QStringLiteral("SignInMethod")).toString();
    // Null and empty both read as a password sign-in.
    if (signIn.SignInMethod.isEmpty())
        signIn.SignInMethod = SignInPassword;
    signIn.OAuthProvider = row.value(0, QStringLiteral("OAuthProvider")).toString();
    signIn.OAuthCustom = row.value(0, QStringLiteral("OAuthCustom")).toString();
    signIn.OAuthUser = row.value(0, QStringLiteral("OAuthUser")).toString();
    signIn.NeedsSignIn = row.value(0, QStringLiteral("NeedsSignIn")).toInt() != 0;
    // Only whether a token exists is exposed here; its value is read through refreshTokenForUse.
    signIn.HasRefreshToken = !row.value(0, QStringLiteral("OAuthRefreshToken")).toString().isEmpty();
    return signIn;
}

void updateByNumber(const QSqlDatabase &settingsDb, qint16 seqNumber, const FieldValues &fields)
{
    // The count of rows changed is ignored, so a number with no row changes nothing and reports
    // nothing.
    updateRows(settingsDb, QStringLiteral("tblAccounts"), fields, QStringLiteral("SeqNumber = ?"), {seqNumber});
}

} // namespace

std::optional<AccountSignIn> readAccountSignIn(const QSqlDatabase &settingsDb, qint16 seqNumber)
{
    return signInOf(selectSnapshot(settingsDb, signInColumns + QStringLiteral(" where SeqNumber = ?"), {seqNumber}));
}

std::optional<AccountSignIn> readAccountSignIn(const QSqlDatabase &settingsDb, const QString &name)
{
    return signInOf(selectEqualIgnoringCase(settingsDb, signInColumns, {{QStringLiteral("AccountName"), name}}));
}

bool storeSignInMethod(const QSqlDatabase &settingsDb, const QString &name, const QString &method,
                       const QString &provider, const QString &customJson)
{
    // The earlier method, provider and custom JSON are read first, both to compare against them
    // and to get the SeqNumber for the update.
    const std::optional<AccountSignIn> before = readAccountSignIn(settingsDb, name);
    if (!before)
        return false;
    // Any method other than SignInOAuth2 is stored as SignInPassword.
    const bool oauth = method == SignInOAuth2;
    FieldValues fields = {{QStringLiteral("SignInMethod"), oauth ? SignInOAuth2 : SignInPassword},
                          {QStringLiteral("OAuthProvider"), oauth ? QVariant(provider) : QVariant(QMetaType::fromType<QString>())},
                          {QStringLiteral("OAuthCustom"), oauth && !customJson.isEmpty() ? QVariant(customJson) : QVariant(QMetaType::fromType<QString>())}};
    // Tokens of another provider (or another custom endpoint) are of no use.
    if (before->SignInMethod != fields.at(0).second.toString() || before->OAuthProvider != provider
        || before->OAuthCustom != customJson) {
        // For example, moving an OAuth2 account to another provider clears the token and the user
        // and sets NeedsSignIn to 1. Moving it back to a password sign-in clears the same fields
        // and sets NeedsSignIn to 0. When nothing changes, only the three columns above are
        // written.
        fields.append({QStringLiteral("OAuthRefreshToken"), QVariant(QMetaType::fromType<QString>())});
        fields.append({QStringLiteral("OAuthUser"), QVariant(QMetaType::fromType<QString>())});
        fields.append({QStringLiteral("NeedsSignIn"), oauth ? 1 : 0});
    }
    // All the fields go into one update, so a method and its cleared token never part.
    updateByNumber(settingsDb, before->SeqNumber, fields);
    return true;
}

QString refreshTokenForUse(const QSqlDatabase &settingsDb, qint16 seqNumber)
{
    const Snapshot row = selectSnapshot(
        settingsDb, QStringLiteral("Select AccountName, OAuthRefreshToken from tblAccounts where SeqNumber = ?"), {seqNumber});
    if (row.isEmpty())
        return {};
    // A Null token converts to an empty text before unprotect is called.
    return PasswordProtection::unprotect(row.value(0, QStringLiteral("OAuthRefreshToken")).toString(),
                                         toText(row.value(0, QStringLiteral("AccountName"))));
}

void storeRotatedRefreshToken(const QSqlDatabase &settingsDb, qint16 seqNumber, const QString &refreshToken)
{
    // Only the token column is written, leaving OAuthUser and NeedsSignIn as they were.
    updateByNumber(settingsDb, seqNumber,
                   {{QStringLiteral("OAuthRefreshToken"), PasswordProtection::protect(refreshToken, settingsDb)}});
}

void storeSignIn(const QSqlDatabase &settingsDb, qint16 seqNumber, const QString &refreshToken,
                 const QString &user)
{
    // The user goes through text(), so an empty user is stored as an empty text, not as Null.
    updateByNumber(settingsDb, seqNumber,
                   {{QStringLiteral("OAuthRefreshToken"), PasswordProtection::protect(refreshToken, settingsDb)},
                    {QStringLiteral("OAuthUser"), text(user)},
                    {QStringLiteral("NeedsSignIn"), 0}});
}

void markNeedsSignIn(const QSqlDatabase &settingsDb, qint16 seqNumber)
{
    // With the token Null, readAccountSignIn reports no refresh token and refreshTokenForUse has
    // nothing to open.
    updateByNumber(settingsDb, seqNumber,
                   {{QStringLiteral("OAuthRefreshToken"), QVariant(QMetaType::fromType<QString>())},
                    {QStringLiteral("NeedsSignIn"), 1}});
}
