/*
 * Builds the mailbox to try from the stored bounce-connection settings, has the engine log in to
 * it with the access token, and turns the answer into a sentence for the person, which is empty
 * when the mailbox accepts. Only a refusal also revokes the refresh token through OAuthClient and
 * appends any failure to revoke. A missing engine or an unreachable server leaves the token alone.
 */
#include "checking/SignInConfirmation.h"

#include "data/CDBConnection.h"
#include "data/SettingsStore.h"
#include "data/VandrelError.h"

namespace SignInConfirmation {

MailboxSignIn mailbox(const QString &server, quint16 port, const QString &login)
{
    MailboxSignIn mailbox;
    mailbox.server = server.trimmed();
    mailbox.port = port;
    mailbox.login = login.trimmed();
    // A VandrelException while reading settings only skips the settings. The port fallback below
    // still runs.
    try {
        if (const auto settings = SettingsStore::readStoredSettings(SettingsConnection().ConnBounce)) {
            // A non-zero port from the caller wins. The settings may also hold 0, and then 110
            // applies below.
            if (mailbox.port == 0)
                mailbox.port = quint16(settings->IncommingPOP3());
            // A time-out of zero or less keeps the struct's default.
            if (settings->ServerTimeOut() > 0)
                mailbox.timeoutSeconds = settings->ServerTimeOut();
        }
    } catch (const VandrelException &) {
        // Unread settings leave the defaults: the POP3 port and 30 seconds.
    }
    if (mailbox.port == 0)
        mailbox.port = 110;
    return mailbox;
}

QString confirm(IVandrelProcess *engine, MailboxSignIn mailbox, const QString &accessToken,
                const OAuthProvider &provider, const QString &refreshToken)
{
    // Login "ann", server "pop" and port 995 give "ann at pop:995".
    const QString where = QStringLiteral("%1 at %2:%3").arg(mailbox.login, mailbox.server).arg(mailbox.port);
    // Without an engine nothing is tried and nothing is revoked.
    if (!engine)
        return QStringLiteral("Vandrel could not try the sign-in on the mailbox %1: the engine library is not "
                              "loaded. Nothing was stored.").arg(where);
    mailbox.accessToken = accessToken;
    const MailboxSignInAnswer answer = engine->TryMailboxSignIn(mailbox);
    // The server's reason, when it gives one, becomes " (reason)" after the mailbox.
    const QString serverWords = answer.reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(answer.reason);
    switch (answer.status) {
    case MailboxSignInAnswer::Status::Accepted:
        return {};
    case MailboxSignInAnswer::Status::Unreachable:
        return QStringLiteral("Vandrel could not try the sign-in on the mailbox %1%2, so nothing was stored. "
                              "Check the server and port, then sign in again.").arg(where, serverWords);
    case MailboxSignInAnswer::Status::Refused:
        // Refused leaves the switch for the refusal text below, the only path that revokes.
        break;
    }
    QString message = QStringLiteral("The mailbox %1 refused the sign-in%2: you signed in as another user or "
                                     "without access to this mailbox. Nothing was stored: sign in as %3.")
                          .arg(where, serverWords, mailbox.login);
    return message + revoked(provider, refreshToken);
}

QString revoked(const OAuthProvider &provider, const QString &refreshToken)
{
    // A sign-in that is not kept should not stay valid at the provider either.
    const QString notRevoked = OAuthClient(provider).revoke(refreshToken);
    // An empty answer from revoke adds nothing, so the refusal ends with its own sentence.
    return notRevoked.isEmpty() ? QString()
                                : QStringLiteral(" The sign-in could not be revoked at the provider: ") + notRevoked;
}

} // namespace SignInConfirmation
