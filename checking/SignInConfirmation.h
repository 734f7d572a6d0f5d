#pragma once

#include "data/OAuthClient.h"
#include "data/VandrelProcessInterface.h"

#include <QString>

// A sign-in is kept only when the account's mailbox takes its access token. The provider's word
// on who signed in may be missing (no id_token, no introspection), and a token for another
// mailbox would only fail every later check.
namespace SignInConfirmation {

// The mailbox to try: the settings' POP3 port when `port` is 0, and the settings' time-out.
MailboxSignIn mailbox(const QString &server, quint16 port, const QString &login);

// Logs in to `mailbox` with `accessToken` through `engine` and out again. Empty when the mailbox
// took it; else one sentence for the person, and nothing may be stored. A token the mailbox
// refused has its `refreshToken` revoked at the provider where it lists a revocation endpoint.
QString confirm(IVandrelProcess *engine, MailboxSignIn mailbox, const QString &accessToken,
                const OAuthProvider &provider, const QString &refreshToken);

// Revokes the refresh token of a sign-in that is not kept, where the provider lists a revocation
// endpoint. Empty when done or not possible; else a sentence to add to the refusal.
QString revoked(const OAuthProvider &provider, const QString &refreshToken);

} // namespace SignInConfirmation
