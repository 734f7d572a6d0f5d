/*
 * Carries out the --sign-in command. run checks the arguments, selects the program folder and
 * opens the settings database; signIn then finds the account and its OAuth provider and hands both
 * to a DeviceSignIn. DeviceSignIn gets a device code, prints the address and code, and polls until
 * the person approves, the code expires or an interrupt arrives. Only after the token passes the
 * login and mailbox checks is it stored. The stop flag is a bool local to signIn that a
 * SignalNotifier sets, and DeviceSignIn and its OAuthClient read it by reference while the sign-in
 * runs.
 */
#include "checking/headless/HeadlessSignIn.h"

#include "checking/headless/HeadlessCheckRun.h"
#include "checking/headless/SignalNotifier.h"
#include "checking/SignInConfirmation.h"
#include "data/AccountStore.h"
#include "data/CDBConnection.h"
#include "data/ComponentFactory.h"
#include "data/InstallSettings.h"
#include "data/OAuthClient.h"
#include "data/OAuthProviders.h"
#include "data/VandrelError.h"
#include "data/YieldEvents.h"

#include <QDateTime>
#include <cstdio>

namespace HeadlessSignIn {
namespace {

// Flushes after every line so the address and code show at once even when standard output is a
// pipe, which would otherwise hold them in its buffer during the wait.
void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

using HeadlessCheckRun::complain;

// The timeout is read in seconds (default 30), clamped to 1..300 and returned in milliseconds: 600
// gives 300000, while 0 or a non-number (toInt gives 0) gives 1000.
int deadlineMs()
{
    const int seconds = InstallSettings::value(QStringLiteral("OAuth/TimeoutSeconds"), QStringLiteral("30")).toInt();
    return qBound(1, seconds, 300) * 1000;
}

// One sign-in of one account, from the device code to the stored refresh token.
class DeviceSignIn
{
public:
    // m_stopped is a reference, so the bool given must outlive this object; the client's stop
    // callback reads it through the captured this, which lets a request end early once an
    // interrupt sets it.
    DeviceSignIn(const AccountSignIn &account, const OAuthProvider &provider, const bool &stopped)
        : m_account(account), m_client(provider, deadlineMs()), m_stopped(stopped)
    {
        m_client.setStop([this] { return m_stopped; });
    }

    int run()
    {
        const OAuthDeviceAuthorization start = m_client.startDeviceAuthorization();
        // Checked before ok so an interrupted start ends as Stopped (exit 1) and is not reported
        // as a failure (exit 5).
        if (m_stopped)
            return Stopped;
        if (!start.ok) {
            complain(start.reason);
            return NotSignedIn;
        }
        say(QStringLiteral("To sign in to the account \"%1\", open %2 and enter the code %3")
                .arg(m_account.AccountName, start.verificationUri, start.userCode));
        // The complete address, which already holds the code, is offered only when the provider
        // sends one.
        if (!start.verificationUriComplete.isEmpty())
            say(QStringLiteral("(or open %1)").arg(start.verificationUriComplete));
        say(QStringLiteral("Waiting for the sign-in until %1 (Ctrl+C stops)...")
                .arg(start.expiresAt.toLocalTime().toString(QStringLiteral("HH:mm:ss"))));
        const OAuthTokenAnswer tokens = poll(start);
        if (tokens.outcome == OAuthTokenAnswer::Outcome::Stopped)
            return Stopped;
        if (!tokens.ok()) {
            complain(tokens.reason);
            return NotSignedIn;
        }
        return store(tokens);
    }

private:
    // Waits one interval, never past the expiry, then polls: Pending repeats, SlowDown adds 5
    // seconds to the interval each time it comes, and any other outcome is returned. Example:
    // interval 5 s with 3 s left waits 3000 ms, then finds the code expired and returns Expired
    // without polling.
    OAuthTokenAnswer poll(const OAuthDeviceAuthorization &start)
    {
        int intervalMs = start.intervalSeconds * 1000;
        for (;;) {
            // left is negative once the expiry has passed; it is clamped to 0 so the wait returns
            // at once.
            const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(start.expiresAt);
            waitWithEvents(int(qMin<qint64>(intervalMs, qMax<qint64>(0, left))), [this] { return m_stopped; });
            if (m_stopped)
                return stoppedAnswer();
            // Checked after the wait and before the poll, so no poll is sent with a code that has
            // already expired.
            if (QDateTime::currentDateTimeUtc() >= start.expiresAt) {
                OAuthTokenAnswer expired;
                expired.outcome = OAuthTokenAnswer::Outcome::Expired;
                expired.reason = QStringLiteral("The sign-in code expired before it was approved.");
                return expired;
            }
            const OAuthTokenAnswer answer = m_client.pollDevice(start.deviceCode);
            switch (answer.outcome) {
            case OAuthTokenAnswer::Outcome::Pending:
                break;
            case OAuthTokenAnswer::Outcome::SlowDown:
                intervalMs += 5000;
                break;
            default:
                return answer;
            }
        }
    }

    static OAuthTokenAnswer stoppedAnswer()
    {
        OAuthTokenAnswer answer;
        answer.outcome = OAuthTokenAnswer::Outcome::Stopped;
        return answer;
    }

    // Three checks in order, each ending with NotSignedIn and nothing stored: a refresh token must
    // be present, the provider's user must match the login, and the mailbox must accept the access
    // token.
    int store(const OAuthTokenAnswer &tokens)
    {
        if (tokens.refreshToken.isEmpty()) {
            complain(QStringLiteral("The sign-in server gave no refresh token, so later checks could not sign in; "
                                    "nothing was stored."));
            return NotSignedIn;
        }
        // The login is compared case-insensitively, and an empty user from the provider skips the
        // comparison; on a mismatch the text from SignInConfirmation::revoked is appended to the
        // message.
        if (!tokens.user.isEmpty() && tokens.user.compare(m_account.Login, Qt::CaseInsensitive) != 0) {
            complain(QStringLiteral("The sign-in was for %1, but the account \"%2\" logs in as %3; nothing was stored. "
                                    "Sign in as %3.")
                         .arg(tokens.user, m_account.AccountName,
                              m_account.Login.isEmpty() ? QStringLiteral("(no login)") : m_account.Login)
                     + SignInConfirmation::revoked(m_client.provider(), tokens.refreshToken));
            return NotSignedIn;
        }
        if (!confirmedAtMailbox(tokens))
            return NotSignedIn;
        // The mailbox took the token as its login, whatever the provider said.
        const QString user = tokens.user.isEmpty() ? m_account.Login : tokens.user;
        storeSignIn(SettingsConnection().ConnBounce, m_account.SeqNumber, tokens.refreshToken, user);
        say(QStringLiteral("Signed in to the account \"%1\" as %2.").arg(m_account.AccountName, user));
        return SignedIn;
    }

    // The POP3 server and port are read from the account's mail server details, falling back to a
    // default-constructed MailServerDetails when none are found. confirm returns an empty string
    // on acceptance, otherwise the reason, which is printed.
    bool confirmedAtMailbox(const OAuthTokenAnswer &tokens)
    {
        const std::unique_ptr<IVandrelProcess> engine =
            CreateVandrelProcessObject(QStringLiteral("VandrelProcess.CInterface"));
        const MailServerDetails server = readMailServerDetails(SettingsConnection().ConnBounce, m_account.AccountName)
                                             .value_or(MailServerDetails());
        const QString refused = SignInConfirmation::confirm(
            engine.get(), SignInConfirmation::mailbox(server.Pop3Server, quint16(server.Pop3Port), m_account.Login),
            tokens.accessToken, m_client.provider(), tokens.refreshToken);
        if (!refused.isEmpty())
            complain(refused);
        return refused.isEmpty();
    }

    AccountSignIn m_account;
    OAuthClient m_client;
    const bool &m_stopped;
};

int signIn(const QString &accountName)
{
    // The accounts table is upgraded before the account's row is read from it.
    upgradeAccountsTable(SettingsConnection().ConnBounce);
    const std::optional<AccountSignIn> account = readAccountSignIn(SettingsConnection().ConnBounce, accountName);
    if (!account) {
        complain(QStringLiteral("there is no account \"%1\".").arg(accountName));
        return CannotStart;
    }
    if (!account->usesOAuth()) {
        complain(QStringLiteral("the account \"%1\" signs in with a password; choose OAuth 2.0 for it first.")
                     .arg(account->AccountName));
        return CannotStart;
    }
    bool usable = false;
    QString why;
    // Usability and its reason come back through the out parameters; why is printed unchanged.
    const OAuthProvider provider = OAuthProviders::forAccount(account->OAuthProvider, account->OAuthCustom, &usable, &why);
    if (!usable) {
        complain(why);
        return CannotStart;
    }
    bool stopped = false;
    // Lives only for the sign-in; its destructor restores the default handlers, so an interrupt
    // after signIn returns ends the process.
    SignalNotifier interrupts;
    // The signal is delivered by the event loop, so the flag changes only while the wait or the
    // client lets events run.
    QObject::connect(&interrupts, &SignalNotifier::signalled, [&stopped](int) { stopped = true; });
    const int code = DeviceSignIn(*account, provider, stopped).run();
    if (code == Stopped)
        say(QStringLiteral("The sign-in was stopped; nothing was stored."));
    return code;
}

} // namespace

int run(const QStringList &arguments)
{
    // One or two arguments, the first not an option: "--sign-in" alone, or "--sign-in -x", prints
    // the usage and gives 2.
    if (arguments.isEmpty() || arguments.size() > 2 || arguments.first().startsWith(QLatin1Char('-'))) {
        std::fputs("Usage: vandrel-check --sign-in ACCOUNT [FOLDER]   (vandrel-check --help tells more)\n", stderr);
        return CannotStart;
    }
    // An empty result ends with CannotStart; nothing more is printed here.
    if (HeadlessCheckRun::useProgramFolder(arguments.value(1)).isEmpty())
        return CannotStart;
    int code = CannotStart;
    if (!HeadlessCheckRun::openSettings()) {
        complain(QStringLiteral("the settings database cannot be read."));
    } else {
        // A VandrelException raised during the sign-in is reported and gives NotSignedIn (5), not
        // CannotStart.
        try {
            code = signIn(arguments.first());
        } catch (const VandrelException &e) {
            complain(e.error().description);
            code = NotSignedIn;
        }
    }
    // Reached whether or not the settings could be opened.
    SettingsConnection().CloseConnection();
    return code;
}

// The exit statuses listed must stay in step with the ExitCode values in the header.
QString helpText()
{
    return QStringLiteral(
        "\n"
        "Usage: vandrel-check --sign-in ACCOUNT [FOLDER]\n"
        "\n"
        "Signs the account ACCOUNT, which signs in with OAuth 2.0, in to its provider on a\n"
        "machine without a browser. vandrel-check prints an address and a code: open the\n"
        "address on any device, enter the code, sign in as the account's login and approve.\n"
        "vandrel-check waits, asking the provider at the interval it sets, until the code\n"
        "expires; Ctrl+C stops the wait and stores nothing. Once approved, the refresh token\n"
        "is stored protected like a password, the account no longer needs a sign-in, and\n"
        "the line \"Signed in to the account ... as ...\" tells who signed in. Before that,\n"
        "vandrel-check logs in to the account's mailbox with the new access token and out\n"
        "again: a sign-in the mailbox refuses, or one the provider says was made as another\n"
        "user than the account's login, stores nothing and is revoked at the provider where\n"
        "it lists a revocation address.\n"
        "The client ids are set in vandrel.ini, section [OAuth].\n"
        "\n"
        "Exit status of --sign-in:\n"
        "  0  signed in\n"
        "  1  stopped (SIGINT, SIGTERM)\n"
        "  2  the command line, the folder, the account or its provider settings are wrong\n"
        "  5  not signed in: refused, the code expired, the provider failed or did not\n"
        "     answer in time, the sign-in was for another user, or the mailbox refused it\n"
        "     or could not be reached; the line before tells\n");
}

} // namespace HeadlessSignIn
