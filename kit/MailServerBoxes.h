#pragma once

#include <QString>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;

// The mail-server details of an account as the New Account screen and the frame "Mail Server
// Info" show them: the explanation, the labelled boxes (the port of its own below the server),
// the secure log-in choice and whether messages that are no bounce stay on the server.
struct MailServerBoxes
{
    enum class Labels { Beside, Above };

    QLineEdit *txtEmail = nullptr;
    QLineEdit *txtServer = nullptr;
    QLineEdit *txtMailPort = nullptr;   // empty: the POP3 port of the Start-Up Settings
    QLineEdit *txtLogin = nullptr;
    QLineEdit *txtPassword = nullptr;
    QCheckBox *chkSecure = nullptr;
    QRadioButton *opAPOP = nullptr;
    QCheckBox *chkLeaveNonBounces = nullptr;
    // The labelled boxes, for a screen that adds boxes of its own among them.
    QFormLayout *form = nullptr;
    Labels labels = Labels::Beside;

    // A label for a box of this form.
    QLabel *label(const QString &text) const;

    // Builds the controls into `layout`; `labels` Above for a narrow frame.
    static MailServerBoxes addTo(QVBoxLayout *layout, Labels labels);

    // Hands the controls to the screen's members of the same names, which tests and handlers use.
    template <typename Screen>
    void publishTo(Screen *screen) const
    {
        screen->txtEmail = txtEmail;
        screen->txtServer = txtServer;
        screen->txtMailPort = txtMailPort;
        screen->txtLogin = txtLogin;
        screen->txtPassword = txtPassword;
        screen->chkSecure = chkSecure;
        screen->opAPOP = opAPOP;
        screen->chkLeaveNonBounces = chkLeaveNonBounces;
    }

    // The account's own port (0: none, the settings' port), or why the box cannot be one.
    QString readPort(int &port) const;
    // An empty port box shows the port of the Start-Up Settings, when they can tell.
    void showSettingsPort() const;

    // The option "APOP" follows the box "Use Secure Authentication": selected and enabled when
    // the box becomes checked, deselected and disabled when not.
    void followSecureBox() const;
};
