#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class BrowserSignIn;
class IVandrelProcess;
class QCheckBox;
class QRadioButton;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
struct OAuthProvider;

// How an account signs in to its mail server, on the frame "Mail Server Info": "Password" or
// "OAuth 2.0" with a provider, who is signed in, and the button that signs in in the browser.
class SignInControls final : public QWidget
{
    Q_OBJECT

public:
    // The boxes of the frame this follows: the password and its secure log-in are not used for
    // OAuth 2.0 (always over TLS), a preset proposes its server and port, and the login is who
    // must sign in.
    struct FrameBoxes
    {
        QLineEdit *server = nullptr;
        QLineEdit *port = nullptr;
        QLineEdit *login = nullptr;
        QLineEdit *password = nullptr;
        QCheckBox *secure = nullptr;
        QRadioButton *apop = nullptr;
    };

    explicit SignInControls(const FrameBoxes &boxes, QWidget *parent = nullptr);
    ~SignInControls() override;

    // The engine that tries a new sign-in on the mailbox before it is stored.
    void setEngine(std::function<IVandrelProcess *()> engine) { m_engine = std::move(engine); }

    // For an account not stored yet: instead of the button, a note says where the sign-in
    // follows once the account is applied.
    void signInAfterApply();
    // Shows the stored choice of `accountName` and who is signed in.
    void load(const QString &accountName);
    bool usesOAuth() const;
    // Why the choice cannot be stored (a custom provider without its addresses); empty when it can.
    QString choiceProblem() const;
    // Stores the choice for `accountName`, as Apply does with the other boxes.
    void store(const QString &accountName);
    // The browser sign-in for the account shown; the refresh token and who signed in are stored
    // at once.
    void cmdSignIn_Click();
    void cmdCancelSignIn_Click();
    bool signingIn() const { return m_signIn != nullptr; }

    QComboBox *cboSignIn = nullptr;
    QComboBox *cboProvider = nullptr;
    QLineEdit *txtAuthorizationEndpoint = nullptr;
    QLineEdit *txtTokenEndpoint = nullptr;
    QLineEdit *txtDeviceEndpoint = nullptr;
    QLineEdit *txtClientId = nullptr;
    QLineEdit *txtScopes = nullptr;
    QLabel *lblServerProposed = nullptr;   // says what a provider's choice put into server and port
    QLabel *lblProviderProblem = nullptr;  // says what keeps the chosen preset from signing in
    QLabel *lblSignedIn = nullptr;
    QPushButton *cmdSignIn = nullptr;
    QPushButton *cmdCancelSignIn = nullptr;
    QProgressBar *prgSignIn = nullptr;

private:
    void followChoice();
    void providerChosen();
    void showProviderProblem(const QString &presetId);
    // A preset's mail server goes into the frame's boxes only in sight of the person, and what
    // they held comes back when the choice moves away from the preset.
    void proposeServer(const OAuthProvider &preset);
    void restoreServer();
    enum class SignedIn { No, Yes, Needed };
    void showSignedIn(SignedIn state, const QString &user);
    // The provider the controls describe, with the client id of the settings for a preset;
    // empty with `problem` set when it cannot sign in.
    bool chosenProvider(OAuthProvider &provider, QString &problem) const;
    void setBusy(bool busy);

    FrameBoxes m_boxes;
    QFormLayout *m_form = nullptr;
    QWidget *m_statusRow = nullptr;
    QString m_accountName;
    // What server and port held before a preset proposed its own, and the proposal itself.
    bool m_proposed = false;
    QString m_ownServer, m_ownPort, m_proposedServer, m_proposedPort;
    SignedIn m_state = SignedIn::No;
    QString m_signedInUser;
    BrowserSignIn *m_signIn = nullptr;   // while a sign-in runs
    std::function<IVandrelProcess *()> m_engine;
};
