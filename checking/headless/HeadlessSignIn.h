#pragma once

#include <QString>
#include <QStringList>

// vandrel-check --sign-in ACCOUNT [FOLDER]: signs an OAuth 2.0 account in on a machine without
// a browser, by the device-code flow. The person opens the printed address anywhere, enters the
// printed code and approves; the refresh token is then stored protected in the account's row.
namespace HeadlessSignIn {

enum ExitCode {
    SignedIn = 0,
    Stopped = 1,        // SIGINT, SIGTERM
    CannotStart = 2,    // bad arguments, no such folder or account, no OAuth 2.0, no client id
    NotSignedIn = 5,    // refused, expired, the server failed, or a token for another user
};

inline const QString option = QStringLiteral("--sign-in");

// Runs with the arguments after --sign-in; needs a QCoreApplication.
int run(const QStringList &arguments);

// The part of --help about --sign-in.
QString helpText();

} // namespace HeadlessSignIn
