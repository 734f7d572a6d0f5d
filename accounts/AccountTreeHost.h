#pragma once

#include <QString>
#include <QtGlobal>

// What the account tree and account deletion need from the window around them: the screen
// right of the tree, the check run, and the shut-down timer that performs a deferred deletion.
class AccountTreeHost
{
public:
    virtual ~AccountTreeHost() = default;

    // A node was clicked: the administration screen becomes the current screen, unless it is.
    virtual void showAdminScreen() = 0;
    // The selected account's display connection, and the frame `screen` ("Admin", "Mail
    // Server", "Log File", "Export Bounced") for `account`.
    virtual void showAccountFrame(const QString &account, const QString &screen) = 0;
    // After a deletion: the screen of `account`, the first one left, or help when it is empty.
    virtual void showFirstAccount(const QString &account) = 0;

    virtual void CancelCheckingMail() = 0;
    virtual bool CheckingRunning() const = 0;
    // The main window's "New Account", and its "Delete Account" with the question it asks
    // while a check runs.
    virtual void newAccount() = 0;
    virtual void deleteSelectedAccount() = 0;
    // The archived messages of `account` (the selected one) that were not recognised.
    virtual void showUnrecognisedMail(const QString &account) = 0;
    // A check run of account `seqNumber` alone, switched on or not.
    virtual void checkOneAccount(qint16 seqNumber) = 0;
    // A window with the trends of the selected account's archive.
    virtual void showTrends(const QString &account) = 0;
    // "Recognise archived messages again" for `account`, once no check runs.
    virtual void recountAccount(const QString &account) = 0;
    // Closes the address list of the administration screen while it is the current screen.
    virtual void CloseDisplayRecset() = 0;
    // Stops the shut-down timer and hides the status window.
    virtual void releaseShutDownTimer() = 0;
};
