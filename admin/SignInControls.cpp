/*
 * A row of form controls that chooses how an account signs in: with a password, or with OAuth 2.0
 * through a preset or custom provider. It works on boxes of the surrounding frame passed in as
 * FrameBoxes. followChoice shows or hides rows and enables those boxes. proposeServer writes a
 * preset's POP3 server and port into them, first saving what they held so that restoreServer can
 * put it back. load reads an account's stored sign-in from the settings connection, and store
 * writes the choice back. cmdSignIn_Click runs a browser sign-in, has the mailbox confirm the
 * token, and stores the refresh token. m_signIn points at the sign-in only while it waits, so
 * Cancel and the destructor can end it.
 */
#include "admin/SignInControls.h"

#include "checking/SignInConfirmation.h"
#include "data/AccountStore.h"
#include "data/BrowserSignIn.h"
#include "data/CDBConnection.h"
#include "data/InstallSettings.h"
#include "data/MessageSeam.h"
#include "data/OAuthProviders.h"
#include "data/VandrelError.h"
#include "kit/FormWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>

namespace {

// The providers of the list, in its order, by the ids the accounts store.
const QStringList kProviderIds{QStringLiteral("microsoft365"), QStringLiteral("google"), OAuthProviders::customId};
// The captions match kProviderIds by index. The combo index picks an id through value(), which
// gives an empty string for -1.
const QStringList kProviderCaptions{QStringLiteral("Microsoft 365"), QStringLiteral("Google"), QStringLiteral("Custom")};

QLineEdit *addressBox(const char *name, const QString &hint)
{
    auto *box = named(new QLineEdit, name);
    box->setPlaceholderText(hint);
    return box;
}

// Only http or https addresses with a host pass. "example.org/token" fails because it has no
// scheme.
bool webAddress(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// "pop.example.org, port 110" for the note on a proposed server.
QString serverAndPort(const QString &server, const QString &port)
{
    // ("pop.example.org", "") gives "pop.example.org", and ("", "995") gives "no server, port
    // 995".
    const QString name = server.trimmed().isEmpty() ? QStringLiteral("no server") : server.trimmed();
    return port.trimmed().isEmpty() ? name : QStringLiteral("%1, port %2").arg(name, port.trimmed());
}

} // namespace

SignInControls::SignInControls(const FrameBoxes &boxes, QWidget *parent) : QWidget(parent), m_boxes(boxes)
{
    setObjectName(QStringLiteral("SignInControls"));
    cboSignIn = named(new QComboBox, "cboSignIn");
    cboSignIn->addItems({QStringLiteral("Password"), QStringLiteral("OAuth 2.0")});
    cboProvider = named(new QComboBox, "cboProvider");
    cboProvider->addItems(kProviderCaptions);
    txtAuthorizationEndpoint = addressBox("txtAuthorizationEndpoint", QStringLiteral("https://.../authorize"));
    txtTokenEndpoint = addressBox("txtTokenEndpoint", QStringLiteral("https://.../token"));
    txtDeviceEndpoint = addressBox("txtDeviceEndpoint", QStringLiteral("Optional: for vandrel-check --sign-in"));
    txtClientId = named(new QLineEdit, "txtClientId");
    txtScopes = named(new QLineEdit, "txtScopes");
    txtScopes->setPlaceholderText(QStringLiteral("Separated by spaces"));
    lblServerProposed = named(new QLabel, "lblServerProposed");
    lblServerProposed->setWordWrap(true);
    lblProviderProblem = named(new QLabel, "lblProviderProblem");
    lblProviderProblem->setWordWrap(true);
    lblSignedIn = named(new QLabel, "lblSignedIn");
    lblSignedIn->setWordWrap(true);
    cmdSignIn = named(new QPushButton(QStringLiteral("Sign in")), "cmdSignIn");
    cmdSignIn->setToolTip(QStringLiteral("Sign in at the provider's page in your web browser"));
    cmdCancelSignIn = named(new QPushButton(QStringLiteral("Cancel")), "cmdCancelSignIn");
    prgSignIn = named(new QProgressBar, "prgSignIn");
    prgSignIn->setRange(0, 0);   // no steps to count: it shows that the sign-in waits
    prgSignIn->setTextVisible(false);

    m_form = new QFormLayout(this);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    m_form->addRow(QStringLiteral("Sign-in:"), cboSignIn);
    m_form->addRow(QStringLiteral("Provider:"), cboProvider);
    m_form->addRow(lblServerProposed);
    m_form->addRow(lblProviderProblem);
    m_form->addRow(QStringLiteral("Authorization:"), txtAuthorizationEndpoint);
    m_form->addRow(QStringLiteral("Token:"), txtTokenEndpoint);
    m_form->addRow(QStringLiteral("Device:"), txtDeviceEndpoint);
    m_form->addRow(QStringLiteral("Client id:"), txtClientId);
    m_form->addRow(QStringLiteral("Scopes:"), txtScopes);
    // One widget for the row, so that hiding the row leaves its buttons' own visibility alone.
    m_statusRow = new QWidget;
    auto *status = new QHBoxLayout(m_statusRow);
    status->setContentsMargins(0, 0, 0, 0);
    status->addWidget(lblSignedIn, 1);
    status->addWidget(prgSignIn);
    status->addWidget(cmdCancelSignIn);
    status->addWidget(cmdSignIn);
    m_form->addRow(m_statusRow);

    // followChoice first fixes which rows show, then providerChosen proposes or restores the
    // server for the new choice.
    connect(cboSignIn, &QComboBox::activated, this, [this] {
        followChoice();
        providerChosen();
    });
    connect(cboProvider, &QComboBox::activated, this, &SignInControls::providerChosen);
    connect(cmdSignIn, &QPushButton::clicked, this, &SignInControls::cmdSignIn_Click);
    connect(cmdCancelSignIn, &QPushButton::clicked, this, &SignInControls::cmdCancelSignIn_Click);
    // The start state: not busy, not signed in, rows following the choice, and no note about a
    // proposed server until a preset fills one in.
    setBusy(false);
    showSignedIn(SignedIn::No, {});
    followChoice();
    m_form->setRowVisible(lblServerProposed, false);
}

SignInControls::~SignInControls()
{
    // A window closing during a sign-in ends the wait instead of leaving it to its deadline.
    if (m_signIn)
        m_signIn->cancel();
}

bool SignInControls::usesOAuth() const
{
    // Index 1 is "OAuth 2.0" in the order the items were added.
    return cboSignIn->currentIndex() == 1;
}

void SignInControls::followChoice()
{
    const bool oauth = usesOAuth();
    // Custom is the combo entry at the position of customId in kProviderIds, which is the third
    // one.
    const bool custom = oauth && cboProvider->currentIndex() == kProviderIds.indexOf(OAuthProviders::customId);
    m_form->setRowVisible(cboProvider, oauth);
    for (QLineEdit *box : {txtAuthorizationEndpoint, txtTokenEndpoint, txtDeviceEndpoint, txtClientId, txtScopes})
        m_form->setRowVisible(box, custom);
    m_form->setRowVisible(m_statusRow, oauth);
    // The mailbox's password is not what an OAuth 2.0 account signs in with.
    if (m_boxes.password)
        m_boxes.password->setEnabled(!oauth);
    if (m_boxes.secure)
        m_boxes.secure->setEnabled(!oauth);
    // APOP can be used only with a password sign-in and with secure checked. Without a secure box
    // it stays disabled.
    if (m_boxes.apop)
        m_boxes.apop->setEnabled(!oauth && m_boxes.secure && m_boxes.secure->isChecked());
    // Only a preset is checked. For a password sign-in or a custom provider, the empty id hides
    // the problem row.
    showProviderProblem(oauth && !custom ? kProviderIds.value(cboProvider->currentIndex()) : QString());
}

// What keeps a preset from signing in (no client id in vandrel.ini), said as soon as it is
// chosen rather than only when "Sign in" is pressed.
void SignInControls::showProviderProblem(const QString &presetId)
{
    bool usable = true;
    QString problem;
    // With an empty id, preset is not called and usable stays true.
    if (!presetId.isEmpty())
        OAuthProviders::preset(presetId, &usable, &problem);
    lblProviderProblem->setText(usable ? QString() : problem + QStringLiteral(" Signing in needs it."));
    m_form->setRowVisible(lblProviderProblem, !usable);
}

void SignInControls::providerChosen()
{
    followChoice();
    const QString id = kProviderIds.value(cboProvider->currentIndex());
    // A password sign-in or a custom provider undoes any server proposal.
    if (!usesOAuth() || id == OAuthProviders::customId) {
        restoreServer();
        return;
    }
    proposeServer(OAuthProviders::preset(id));
}

void SignInControls::proposeServer(const OAuthProvider &preset)
{
    // Without both boxes, or without a preset that names a server and port, nothing is proposed
    // and an earlier proposal is undone.
    if (!m_boxes.server || !m_boxes.port || preset.pop3Server.isEmpty() || preset.pop3Port <= 0) {
        restoreServer();
        return;
    }
    // The boxes are saved only when no proposal is active. Going from one preset to another keeps
    // the person's own values, not the first preset's.
    if (!m_proposed) {
        m_ownServer = m_boxes.server->text();
        m_ownPort = m_boxes.port->text();
    }
    const QString server = preset.pop3Server;
    const QString port = QString::number(preset.pop3Port);
    // A preset the boxes already name replaces nothing, so it has nothing to say.
    if (m_ownServer == server && m_ownPort == port) {
        restoreServer();
        return;
    }
    m_boxes.server->setText(server);
    m_boxes.port->setText(port);
    m_proposed = true;
    m_proposedServer = server;
    m_proposedPort = port;
    // The "it was" part shows the saved values, so the note names both what was filled in and what
    // restoring brings back.
    lblServerProposed->setText(QStringLiteral("The mail server of %1 was filled in above: %2 (it was %3). "
                                              "Choosing Password or Custom puts back what was there.")
                                   .arg(preset.name, serverAndPort(server, port), serverAndPort(m_ownServer, m_ownPort)));
    m_form->setRowVisible(lblServerProposed, true);
}

void SignInControls::restoreServer()
{
    // What the person typed over a proposal is theirs and stays.
    if (m_proposed && m_boxes.server->text() == m_proposedServer)
        m_boxes.server->setText(m_ownServer);
    // The port is tested on its own. Typing over only the server keeps that server, but the port
    // still goes back to its saved value.
    if (m_proposed && m_boxes.port->text() == m_proposedPort)
        m_boxes.port->setText(m_ownPort);
    m_proposed = false;
    m_form->setRowVisible(lblServerProposed, false);
}

void SignInControls::showSignedIn(SignedIn state, const QString &user)
{
    // The state and user are kept so that the guard at the end of a sign-in can redraw the label
    // from them.
    m_state = state;
    m_signedInUser = user;
    switch (state) {
    case SignedIn::No:
        lblSignedIn->setText(QStringLiteral("Not signed in"));
        break;
    case SignedIn::Yes:
        lblSignedIn->setText(user.isEmpty() ? QStringLiteral("Signed in") : QStringLiteral("Signed in as ") + user);
        break;
    case SignedIn::Needed:
        lblSignedIn->setText(QStringLiteral("Needs sign-in"));
        break;
    }
    cmdSignIn->setText(state == SignedIn::No ? QStringLiteral("Sign in") : QStringLiteral("Sign in again"));
}

void SignInControls::signInAfterApply()
{
    // The button comes back only through setBusy(false).
    cmdSignIn->hide();
    lblSignedIn->setText(QStringLiteral("After Apply, the account's Mail Server Info opens: sign in there with "
                                        "\"Sign in\"."));
}

void SignInControls::load(const QString &accountName)
{
    m_accountName = accountName;
    // The frame has just shown the stored server and port: they are the account's own.
    m_proposed = false;
    m_form->setRowVisible(lblServerProposed, false);
    const std::optional<AccountSignIn> stored =
        accountName.isEmpty() ? std::nullopt : readAccountSignIn(SettingsConnection().ConnBounce, accountName);
    const AccountSignIn signIn = stored.value_or(AccountSignIn());
    cboSignIn->setCurrentIndex(signIn.usesOAuth() ? 1 : 0);
    // An unknown or empty provider id gives -1 from indexOf, and qMax turns it into the first
    // entry.
    cboProvider->setCurrentIndex(qMax(0, kProviderIds.indexOf(signIn.OAuthProvider)));
    // The custom boxes are filled from the stored custom settings whatever the provider, so
    // choosing Custom later shows them.
    const OAuthProvider custom = OAuthProviders::custom(signIn.OAuthCustom);
    txtAuthorizationEndpoint->setText(custom.authorizationEndpoint.toString());
    txtTokenEndpoint->setText(custom.tokenEndpoint.toString());
    txtDeviceEndpoint->setText(custom.deviceEndpoint.toString());
    txtClientId->setText(custom.clientId);
    txtScopes->setText(custom.scopes);
    // A stored need to sign in takes precedence over a stored refresh token.
    if (signIn.NeedsSignIn)
        showSignedIn(SignedIn::Needed, {});
    else
        showSignedIn(signIn.HasRefreshToken ? SignedIn::Yes : SignedIn::No, signIn.OAuthUser);
    // Only the rows are updated here, not providerChosen, so loading an account proposes no
    // server.
    followChoice();
}

QString SignInControls::choiceProblem() const
{
    // Only a custom provider has boxes to check. Problems with a preset come from
    // OAuthProviders::preset.
    if (!usesOAuth() || kProviderIds.value(cboProvider->currentIndex()) != OAuthProviders::customId)
        return {};
    if (!webAddress(txtAuthorizationEndpoint->text()) || !webAddress(txtTokenEndpoint->text()))
        return QStringLiteral("Enter the authorization and token addresses of the provider (https://...)!");
    // The device address may stay empty; when filled in, it must be a web address.
    if (!txtDeviceEndpoint->text().trimmed().isEmpty() && !webAddress(txtDeviceEndpoint->text()))
        return QStringLiteral("Enter the device address of the provider (https://...), or leave it empty!");
    if (txtClientId->text().trimmed().isEmpty())
        return QStringLiteral("Enter the client id of the provider!");
    return {};
}

void SignInControls::store(const QString &accountName)
{
    const QSqlDatabase &settings = SettingsConnection().ConnBounce;
    if (!usesOAuth()) {
        storeSignInMethod(settings, accountName, SignInPassword, {}, {});
        return;
    }
    const QString id = kProviderIds.value(cboProvider->currentIndex());
    OAuthProvider provider;
    QString problem;
    chosenProvider(provider, problem);
    // Only a custom provider stores its settings as JSON; a preset stores just its id.
    storeSignInMethod(settings, accountName, SignInOAuth2, id,
                      id == OAuthProviders::customId ? OAuthProviders::customJson(provider) : QString());
}

bool SignInControls::chosenProvider(OAuthProvider &provider, QString &problem) const
{
    const QString id = kProviderIds.value(cboProvider->currentIndex());
    bool ok = false;
    if (id != OAuthProviders::customId) {
        provider = OAuthProviders::preset(id, &ok, &problem);
        return ok;
    }
    problem = choiceProblem();
    // What the boxes do not show (an introspection address, a client secret) stays as stored.
    const std::optional<AccountSignIn> stored =
        m_accountName.isEmpty() ? std::nullopt : readAccountSignIn(SettingsConnection().ConnBounce, m_accountName);
    // Starting from the stored custom settings keeps the fields that the boxes do not show.
    provider = OAuthProviders::custom(stored ? stored->OAuthCustom : QString());
    provider.authorizationEndpoint = QUrl(txtAuthorizationEndpoint->text().trimmed());
    provider.tokenEndpoint = QUrl(txtTokenEndpoint->text().trimmed());
    provider.deviceEndpoint = QUrl(txtDeviceEndpoint->text().trimmed());
    provider.clientId = txtClientId->text().trimmed();
    // simplified collapses runs of whitespace in the scopes into single spaces.
    provider.scopes = txtScopes->text().simplified();
    // The provider is filled in even when this returns false.
    return problem.isEmpty();
}

void SignInControls::setBusy(bool busy)
{
    prgSignIn->setVisible(busy);
    cmdCancelSignIn->setVisible(busy);
    cmdCancelSignIn->setEnabled(busy);
    cmdSignIn->setVisible(!busy);
    // The choice and the custom boxes are locked so they cannot change while the sign-in runs.
    for (QWidget *control : std::initializer_list<QWidget *>{cboSignIn, cboProvider, txtAuthorizationEndpoint,
                                                              txtTokenEndpoint, txtDeviceEndpoint, txtClientId,
                                                              txtScopes})
        control->setEnabled(!busy);
    if (busy)
        lblSignedIn->setText(QStringLiteral("Waiting for the sign-in in your web browser..."));
}

void SignInControls::cmdCancelSignIn_Click()
{
    // This click arrives while cmdSignIn_Click is still inside signIn.run(), so m_signIn still
    // points at its local BrowserSignIn.
    if (m_signIn)
        m_signIn->cancel();
}

void SignInControls::cmdSignIn_Click()
{
    guardedRun(QStringLiteral("Error in cmdSignIn_Click"), [&] {
        // A second click that arrives while a sign-in waits does nothing.
        if (m_signIn)
            return;
        if (m_accountName.isEmpty()) {
            msgError(QStringLiteral("Account name not selected!"));
            return;
        }
        OAuthProvider provider;
        QString problem;
        if (!chosenProvider(provider, problem)) {
            msgError(problem);
            return;
        }
        const QString account = m_accountName;
        const QString login = m_boxes.login ? m_boxes.login->text().trimmed() : QString();
        BrowserSignIn signIn(provider);
        signIn.setLoginHint(login);
        // A missing setting gives 30 s, so 30000 ms. "0" or text that is not a number gives 0,
        // which becomes 1 s; 900 becomes 300 s.
        const int seconds = InstallSettings::value(QStringLiteral("OAuth/TimeoutSeconds"), QStringLiteral("30")).toInt();
        signIn.setTokenDeadline(qBound(1, seconds, 300) * 1000);
        // m_signIn points at a local object. The guard declared after it runs first on every
        // return, so the pointer is cleared before signIn is destroyed.
        m_signIn = &signIn;
        setBusy(true);
        // On every return the guard clears the pointer, unlocks the controls and redraws the label
        // from m_state, which only the success path changes.
        const auto done = qScopeGuard([this] {
            m_signIn = nullptr;
            setBusy(false);
            showSignedIn(m_state, m_signedInUser);
        });
        const BrowserSignInResult result = signIn.run();
        if (result.status == BrowserSignInResult::Status::Cancelled)
            return;
        if (result.status != BrowserSignInResult::Status::SignedIn) {
            msgError(result.message);
            return;
        }
        // A different user is refused. The error text also carries what
        // SignInConfirmation::revoked reports for the refresh token.
        if (!result.user.isEmpty() && !login.isEmpty() && result.user.compare(login, Qt::CaseInsensitive) != 0) {
            msgError(QStringLiteral("You signed in as %1, but this account logs in to its mailbox as %2. "
                                    "Nothing was stored: sign in as %2, or change the login first.")
                         .arg(result.user, login)
                     + SignInConfirmation::revoked(provider, result.refreshToken));
            return;
        }
        const QString server = m_boxes.server ? m_boxes.server->text() : QString();
        // Port text that is not a number gives 0.
        const quint16 port = m_boxes.port ? quint16(m_boxes.port->text().trimmed().toUInt()) : 0;
        // Without an engine, nullptr is passed. Text that is not empty means the mailbox refused
        // the token, and nothing is stored.
        const QString refused = SignInConfirmation::confirm(
            m_engine ? m_engine() : nullptr, SignInConfirmation::mailbox(server, port, login), result.accessToken,
            provider, result.refreshToken);
        if (!refused.isEmpty()) {
            msgError(refused);
            return;
        }
        // Signing in with a provider chooses it: Apply later keeps the token.
        const QSqlDatabase &settings = SettingsConnection().ConnBounce;
        storeSignInMethod(settings, account, SignInOAuth2, provider.id,
                          provider.id == OAuthProviders::customId ? OAuthProviders::customJson(provider) : QString());
        // The record is read again to get its SeqNumber, which storeSignIn needs.
        const std::optional<AccountSignIn> stored = readAccountSignIn(settings, account);
        if (!stored)
            return;
        // The mailbox took the token as its login, whatever the provider said.
        const QString user = result.user.isEmpty() ? login : result.user;
        storeSignIn(settings, stored->SeqNumber, result.refreshToken, user);
        // load() may have switched to another account while the browser was open. In that case the
        // label state of the account now shown is left alone.
        if (account == m_accountName) {
            m_state = SignedIn::Yes;
            m_signedInUser = user;
        }
    });
}
