/*
 * Tests the sign-in controls on an account's "Mail Server" frame: the choice between password and
 * OAuth 2.0, the provider presets that propose a server and port, the note about a missing client
 * id, and a full browser sign-in against a local OAuth test server and a TLS mailbox. Each test
 * builds a fresh DesktopFixture with the one account kAccount and opens the frame through
 * mailServerFrame. It drives the drop-down lists with choose, so their activated handlers run. It
 * then checks the widgets, the message boxes recorded by run.seam, and the tblAccounts columns
 * read back through stored. The OAuth server and the mailbox are members started once, in the
 * first init, and shared by every later test, so signInFromTheFrame resets the server's settings
 * for each row.
 */
#include "admin/SignInControls.h"
#include "admin/frmAdmin.h"
#include "data/InstallSettings.h"
#include "data/PasswordProtection.h"
#include "kit/FormWidgets.h"
#include "tests/admin/AdminSuite.h"
#include "tests/desktop/DesktopFixture.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/OAuthTestServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QUrlQuery>
#include <QtTest>

namespace {

// The one account every test adds; it names the tree node to click and is the bound value of every
// stored query.
const QString kAccount = QStringLiteral("Bounces");

// Returns null when the fixture does not start, so each caller QVERIFYs the result. Otherwise it
// clicks the account's "Mail Server" node and returns the admin screen cast to frmAdmin.
frmAdmin *mailServerFrame(DesktopFixture &run)
{
    if (!run.start())
        return nullptr;
    run.clickNode(run.node(kAccount, QStringLiteral("Mail Server")));
    return screens().screenAs<frmAdmin>(ScreenAdmin);
}

// Picks `entry` of a drop-down list as a person does in its pop-up.
void choose(QComboBox *list, const QString &entry)
{
    // findText matches the whole entry text. A missing entry fails the QVERIFY, which returns from
    // this helper only; the calling test then carries on and fails at its later checks.
    const int index = list->findText(entry);
    QVERIFY(index >= 0);
    list->setCurrentIndex(index);
    // Qt emits activated only for a person's choice, not for setCurrentIndex. Emitting it by hand
    // runs the same handlers a click in the pop-up would run.
    emit list->activated(index);
}

// Reads one column of kAccount's row, with the column name pasted into the SQL and the account
// name bound to the placeholder. A NULL or missing value reads as an empty QString, which the
// tests compare against QString() for columns that were never stored.
QString stored(DesktopFixture &run, const char *field)
{
    return run.settingsValue(QStringLiteral("Select %1 from tblAccounts where AccountName = ?").arg(QLatin1String(field)),
                             {kAccount})
        .toString();
}

} // namespace

// The OAuth server and the mailbox are members, so they outlive each test's DesktopFixture and are
// shared across all test functions and data rows.
class TestSignInControls : public AdminSuite
{
    Q_OBJECT

private slots:
    // The suite's base prepares the folders in initTestCase; the server starts with the first test.
    void init()
    {
        // A port of 0 means the server has not started yet. So only the first init starts both
        // servers; later calls skip the whole block.
        if (m_oauth.port() == 0) {
            QVERIFY2(m_oauth.start(), qPrintable(m_oauth.errorString()));
            // The mailbox a sign-in is tried on before it is stored.
            m_mailbox.offerOAuth(m_oauth.introspectionUrl());
            // The mailbox is told which introspection address to use before it starts.
            QVERIFY2(m_mailbox.start(), qPrintable(m_mailbox.errorString()));
        }
    }

    // The choice of sign-in on the frame "Mail Server Info": what it shows, what a preset
    // fills in, and what Apply stores.
    void choiceIsShownAndApplied_data()
    {
        // method is the entry chosen in the sign-in list. provider is chosen in the provider list
        // only when method is not "Password".
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("authorization");   // typed into the custom provider's boxes
        QTest::addColumn<QString>("server");          // shown after the choice
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("refusal");         // the box Apply shows; empty: stored
        QTest::addColumn<QString>("storedMethod");
        QTest::addColumn<QString>("storedProvider");
        const QString password = QStringLiteral("Password");
        const QString oauth = QStringLiteral("OAuth 2.0");
        // Password row: no provider, and the server stays the account's own pop.example.org with
        // an empty port. It stores "Password" and no provider.
        QTest::newRow("password") << password << QString() << QString() << QStringLiteral("pop.example.org")
                                  << QString() << QString() << password << QString();
        // Each preset shows its own server with port 995 and stores its provider key in lower
        // case, for example "Microsoft 365" becomes microsoft365.
        QTest::newRow("Microsoft 365") << oauth << QStringLiteral("Microsoft 365") << QString()
                                       << QStringLiteral("outlook.office365.com") << QStringLiteral("995") << QString()
                                       << QStringLiteral("OAuth2") << QStringLiteral("microsoft365");
        QTest::newRow("Google") << oauth << QStringLiteral("Google") << QString() << QStringLiteral("pop.gmail.com")
                                << QStringLiteral("995") << QString() << QStringLiteral("OAuth2")
                                << QStringLiteral("google");
        // Switching to OAuth 2.0 shows the first preset, whose server goes again when Custom follows.
        QTest::newRow("custom") << oauth << QStringLiteral("Custom") << QStringLiteral("https://id.example.org/authorize")
                                << QStringLiteral("pop.example.org") << QString() << QString()
                                << QStringLiteral("OAuth2") << QStringLiteral("custom");
        // Custom without endpoints: Apply is refused with that message. Method and provider stay
        // unstored, and the server column keeps pop.example.org.
        QTest::newRow("custom without its addresses")
            << oauth << QStringLiteral("Custom") << QString() << QStringLiteral("pop.example.org")
            << QString()
            << QStringLiteral("Enter the authorization and token addresses of the provider (https://...)!")
            << QString() << QString();
    }

    void choiceIsShownAndApplied()
    {
        QFETCH(QString, method);
        QFETCH(QString, provider);
        QFETCH(QString, authorization);
        QFETCH(QString, server);
        QFETCH(QString, port);
        QFETCH(QString, refusal);
        QFETCH(QString, storedMethod);
        QFETCH(QString, storedProvider);
        DesktopFixture run;
        run.addAccount(1, kAccount);
        frmAdmin *admin = mailServerFrame(run);
        QVERIFY(admin);
        // Every sign-in widget the test checks lives on this object; the password, secure, APOP,
        // server and port boxes live on the frame.
        SignInControls *signIn = admin->signInControls;
        // An account of an earlier version signs in with its password.
        QCOMPARE(signIn->cboSignIn->currentText(), QStringLiteral("Password"));
        // Before any choice only the method list is visible; the provider list and the sign-in
        // button stay hidden.
        QVERIFY(!signIn->cboProvider->isVisibleTo(admin));
        QVERIFY(!signIn->cmdSignIn->isVisibleTo(admin));

        choose(signIn->cboSignIn, method);
        // Any method other than "Password" counts as OAuth here; the rows use only the two
        // entries.
        const bool oauth = method != QLatin1String("Password");
        if (oauth)
            choose(signIn->cboProvider, provider);
        const bool custom = provider == QLatin1String("Custom");
        QCOMPARE(signIn->cboProvider->isVisibleTo(admin), oauth);
        // The provider list keeps the same three entries in the same order, whether or not it is
        // visible.
        QCOMPARE(comboEntries(signIn->cboProvider),
                 (QStringList{QStringLiteral("Microsoft 365"), QStringLiteral("Google"), QStringLiteral("Custom")}));
        // The five endpoint and client boxes are visible only for the Custom provider.
        for (QLineEdit *box : {signIn->txtAuthorizationEndpoint, signIn->txtTokenEndpoint, signIn->txtDeviceEndpoint,
                               signIn->txtClientId, signIn->txtScopes})
            QCOMPARE(box->isVisibleTo(admin), custom);
        // Choosing OAuth 2.0 disables the password and secure boxes; choosing Password re-enables
        // them.
        QCOMPARE(admin->txtPassword->isEnabled(), !oauth);
        QCOMPARE(admin->chkSecure->isEnabled(), !oauth);
        QCOMPARE(admin->opAPOP->isEnabled(), false);   // the box is not checked
        QCOMPARE(signIn->cmdSignIn->isVisibleTo(admin), oauth);
        QCOMPARE(signIn->lblSignedIn->text(), QStringLiteral("Not signed in"));
        QCOMPARE(signIn->cmdSignIn->text(), QStringLiteral("Sign in"));
        // Presets show their own server and port. Custom, after the preset that OAuth 2.0 first
        // showed, puts back the account's server and empty port.
        QCOMPARE(admin->txtServer->text(), server);
        QCOMPARE(admin->txtMailPort->text(), port);

        if (custom && !authorization.isEmpty()) {
            signIn->txtAuthorizationEndpoint->setText(authorization);
            signIn->txtTokenEndpoint->setText(QStringLiteral("https://id.example.org/token"));
            signIn->txtClientId->setText(QStringLiteral("vandrel"));
            signIn->txtScopes->setText(QStringLiteral("pop  offline_access"));
        }
        // An OAuth 2.0 account needs no password.
        if (oauth)
            admin->txtPassword->clear();
        admin->cmdApply->click();
        // run.seam records the text of every message box shown. The refusal row expects exactly
        // its one message; every other row expects none.
        QCOMPARE(run.seam.texts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
        QCOMPARE(stored(run, "SignInMethod"), storedMethod);
        QCOMPARE(stored(run, "OAuthProvider"), storedProvider);
        // After a refusal the server column keeps the account's original value, not whatever the
        // frame shows.
        QCOMPARE(stored(run, "Pop3Server"), refusal.isEmpty() ? server : QStringLiteral("pop.example.org"));
        if (custom && refusal.isEmpty()) {
            // The custom provider is stored as JSON in OAuthCustom under the keys
            // authorizationEndpoint, tokenEndpoint, clientId and scopes. "pop  offline_access" is
            // kept as "pop offline_access".
            const QJsonObject json = QJsonDocument::fromJson(stored(run, "OAuthCustom").toUtf8()).object();
            QCOMPARE(json.value(QStringLiteral("authorizationEndpoint")).toString(), authorization);
            QCOMPARE(json.value(QStringLiteral("tokenEndpoint")).toString(), QStringLiteral("https://id.example.org/token"));
            QCOMPARE(json.value(QStringLiteral("clientId")).toString(), QStringLiteral("vandrel"));
            QCOMPARE(json.value(QStringLiteral("scopes")).toString(), QStringLiteral("pop offline_access"));
        } else {
            // Every other row, including the refused custom one, leaves OAuthCustom empty.
            QCOMPARE(stored(run, "OAuthCustom"), QString());
        }
        // Shown again as stored.
        if (refusal.isEmpty()) {
            // Clicking the account and then its "Mail Server" node again makes the frame load from
            // the database. The test keeps using signIn, so the same controls must survive the
            // reload.
            run.clickNode(run.node(kAccount));
            run.clickNode(run.node(kAccount, QStringLiteral("Mail Server")));
            QCOMPARE(signIn->cboSignIn->currentText(), method);
            if (oauth) {
                QCOMPARE(signIn->cboProvider->currentText(), provider);
                // A new choice of provider needs a sign-in before the next check.
                QCOMPARE(signIn->lblSignedIn->text(), QStringLiteral("Needs sign-in"));
                QCOMPARE(signIn->cmdSignIn->text(), QStringLiteral("Sign in again"));
            }
            if (custom)
                QCOMPARE(signIn->txtAuthorizationEndpoint->text(), authorization);
        }
    }

    // A preset proposes its mail server in sight; moving away from it puts back what the boxes
    // held, except what the person typed over the proposal.
    void presetServerIsProposedAndTakenBack()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        // Port 110 is stored so that the restored port differs from the presets' 995 and each step
        // shows which of the two stands.
        run.execute(QStringLiteral("Update tblAccounts set Pop3Port = 110"));
        frmAdmin *admin = mailServerFrame(run);
        QVERIFY(admin);
        SignInControls *signIn = admin->signInControls;
        QCOMPARE(admin->txtServer->text(), QStringLiteral("pop.example.org"));
        QCOMPARE(admin->txtMailPort->text(), QStringLiteral("110"));
        QVERIFY(!signIn->lblServerProposed->isVisibleTo(admin));
        // The note under the provider list while a preset's server stands in the boxes.
        const auto note = [](const QString &preset, const QString &server) {
            return QStringLiteral("The mail server of %1 was filled in above: %2, port 995 (it was pop.example.org, "
                                  "port 110). Choosing Password or Custom puts back what was there.")
                .arg(preset, server);
        };
        const QString microsoft = note(QStringLiteral("Microsoft 365"), QStringLiteral("outlook.office365.com"));
        // One user action followed by what the server box, the port box and the note must then
        // show.
        struct Step
        {
            const char *list;   // "method", "provider", or "type" into the server box
            QString entry;
            QString server, port, note;   // note empty: none shown
        };
        // Trace: OAuth 2.0 proposes Microsoft 365's server and port; Google replaces it; Custom
        // restores pop.example.org:110; Microsoft 365 and then Password repeat the pair. After
        // typing pop.mine.example over a proposal, the port stays 995 and the note stays; Password
        // then restores port 110 but keeps the typed server.
        const QList<Step> steps{
            {"method", QStringLiteral("OAuth 2.0"), QStringLiteral("outlook.office365.com"), QStringLiteral("995"), microsoft},
            {"provider", QStringLiteral("Google"), QStringLiteral("pop.gmail.com"), QStringLiteral("995"),
             note(QStringLiteral("Google"), QStringLiteral("pop.gmail.com"))},
            {"provider", QStringLiteral("Custom"), QStringLiteral("pop.example.org"), QStringLiteral("110"), QString()},
            {"provider", QStringLiteral("Microsoft 365"), QStringLiteral("outlook.office365.com"), QStringLiteral("995"),
             microsoft},
            {"method", QStringLiteral("Password"), QStringLiteral("pop.example.org"), QStringLiteral("110"), QString()},
            {"method", QStringLiteral("OAuth 2.0"), QStringLiteral("outlook.office365.com"), QStringLiteral("995"), microsoft},
            {"type", QStringLiteral("pop.mine.example"), QStringLiteral("pop.mine.example"), QStringLiteral("995"), microsoft},
            {"method", QStringLiteral("Password"), QStringLiteral("pop.mine.example"), QStringLiteral("110"), QString()},
        };
        for (const Step &step : steps) {
            // Labels a failure with the step kind and entry, for example "provider Google".
            const QByteArray where = QByteArray(step.list) + ' ' + step.entry.toUtf8();
            // A "type" step sets the server box directly, without choosing anything in either
            // list.
            if (qstrcmp(step.list, "type") == 0)
                admin->txtServer->setText(step.entry);
            else
                choose(qstrcmp(step.list, "method") == 0 ? signIn->cboSignIn : signIn->cboProvider, step.entry);
            QVERIFY2(admin->txtServer->text() == step.server, where.constData());
            QVERIFY2(admin->txtMailPort->text() == step.port, where.constData());
            // The note must be visible exactly when the step expects one.
            QVERIFY2(signIn->lblServerProposed->isVisibleTo(admin) == !step.note.isEmpty(), where.constData());
            if (!step.note.isEmpty())
                QCOMPARE(signIn->lblServerProposed->text(), step.note);
        }
        // After the last step the frame holds Password, pop.mine.example and port 110, and Apply
        // must store that without a message.
        admin->cmdApply->click();
        QCOMPARE(run.seam.texts(), QStringList());
        QCOMPARE(stored(run, "SignInMethod"), QStringLiteral("Password"));
        QCOMPARE(stored(run, "Pop3Server"), QStringLiteral("pop.mine.example"));
        QCOMPARE(stored(run, "Pop3Port"), QStringLiteral("110"));
    }

    // A preset without its client id in vandrel.ini says so as soon as it is chosen.
    void missingClientIdIsToldWhenChosen()
    {
        DesktopFixture run;
        run.addAccount(1, kAccount);
        // Google gets an empty client id and Microsoft a value. reload lets InstallSettings read
        // them before the frame opens.
        run.folder.setInstallSetting(QStringLiteral("OAuth/GoogleClientId"), QString());
        run.folder.setInstallSetting(QStringLiteral("OAuth/MicrosoftClientId"), QStringLiteral("vandrel-desktop"));
        InstallSettings::reload();
        frmAdmin *admin = mailServerFrame(run);
        QVERIFY(admin);
        SignInControls *signIn = admin->signInControls;
        QVERIFY(!signIn->lblProviderProblem->isVisibleTo(admin));
        choose(signIn->cboSignIn, QStringLiteral("OAuth 2.0"));
        choose(signIn->cboProvider, QStringLiteral("Microsoft 365"));
        // A preset whose client id is set shows no problem note.
        QVERIFY(!signIn->lblProviderProblem->isVisibleTo(admin));
        choose(signIn->cboProvider, QStringLiteral("Google"));
        QVERIFY(signIn->lblProviderProblem->isVisibleTo(admin));
        QCOMPARE(signIn->lblProviderProblem->text(),
                 QStringLiteral("No client id for Google is set in vandrel.ini ([OAuth] GoogleClientId). Signing in needs it."));
        // Going back to Password hides the note, even though Google is still the provider in the
        // hidden list.
        choose(signIn->cboSignIn, QStringLiteral("Password"));
        QVERIFY(!signIn->lblProviderProblem->isVisibleTo(admin));
    }

    // "Sign in" runs the browser sign-in against the test authorization server, the browser
    // played by the test, and shows and stores who signed in.
    void signInFromTheFrame_data()
    {
        // The text of each row selects branches in the browser callback: "declines" makes the
        // server deny, "presses Cancel" clicks the frame's cancel, "signs in as X" swaps the login
        // hint, and ", unsaid" leaves out introspection.
        QTest::addColumn<QString>("browser");   // what the person does in the browser
        QTest::addColumn<QString>("box");       // the box shown; empty: none
        QTest::addColumn<QString>("line");      // the line after the sign-in
        QTest::addColumn<bool>("tokenStored");
        QTest::newRow("signs in") << QStringLiteral("signs in") << QString()
                                  << QStringLiteral("Signed in as bounces") << true;
        QTest::newRow("as another user")
            << QStringLiteral("signs in as someone@example.org")
            << QStringLiteral("You signed in as someone@example.org, but this account logs in to its mailbox as "
                              "bounces. Nothing was stored: sign in as bounces, or change the login first.")
            << QStringLiteral("Not signed in") << false;
        // A provider that does not say who signed in: the mailbox tells.
        QTest::newRow("as another user, unsaid")
            << QStringLiteral("signs in as someone@example.org, unsaid")
            << QStringLiteral("The mailbox bounces at 127.0.0.1:") << QStringLiteral("Not signed in") << false;
        QTest::newRow("declines") << QStringLiteral("declines")
                                  << QStringLiteral("The sign-in at custom provider was refused (access_denied). "
                                                    "the user declined")
                                  << QStringLiteral("Not signed in") << false;
        // Cancelling shows no message, stores nothing and asks the server for no revocation.
        QTest::newRow("cancels") << QStringLiteral("presses Cancel") << QString() << QStringLiteral("Not signed in")
                                 << false;
    }

    void signInFromTheFrame()
    {
        QFETCH(QString, browser);
        QFETCH(QString, box);
        QFETCH(QString, line);
        QFETCH(bool, tokenStored);
        // The settings are set on every row because m_oauth is shared; only the "declines" row
        // turns on denyAuthorization.
        m_oauth.setSettings({{QStringLiteral("denyAuthorization"), browser == QLatin1String("declines")}});
        DesktopFixture run;
        useRealEngine();
        m_mailbox.useIn(run.folder);
        run.addAccount(1, kAccount);
        const bool unsaid = browser.endsWith(QLatin1String(", unsaid"));
        QJsonObject custom = m_oauth.customProvider();
        // The test server tells who a token belongs to by introspection, unless the row says not.
        if (!unsaid)
            custom.insert(QStringLiteral("introspectionEndpoint"), m_oauth.introspectionUrl());
        // A revocation address is always given, so a sign-in that is not kept can be ended at the
        // provider.
        custom.insert(QStringLiteral("revocationEndpoint"), m_oauth.revocationUrl());
        // A password account until now, whose custom provider was described before.
        run.execute(QStringLiteral("Update tblAccounts set Pop3Server = ?, Pop3Port = ?, Login = ?, "
                                   "OAuthProvider = 'custom', OAuthCustom = ?"),
                    {m_mailbox.host(), m_mailbox.port(), m_mailbox.user(),
                     QString::fromUtf8(QJsonDocument(custom).toJson(QJsonDocument::Compact))});
        // The server's request log grows across rows, so the revocations are counted as a
        // difference from this starting count.
        const qsizetype revocationsBefore = m_oauth.requests(QStringLiteral("revoke")).size();
        frmAdmin *admin = mailServerFrame(run);
        QVERIFY(admin);
        SignInControls *signIn = admin->signInControls;
        choose(signIn->cboSignIn, QStringLiteral("OAuth 2.0"));
        // Switching to OAuth 2.0 shows the stored provider and fills its boxes from the stored
        // JSON.
        QCOMPARE(signIn->cboProvider->currentText(), QStringLiteral("Custom"));
        QCOMPARE(signIn->txtTokenEndpoint->text(), m_oauth.tokenUrl());
        QCOMPARE(signIn->lblSignedIn->text(), QStringLiteral("Not signed in"));
        QCOMPARE(signIn->cmdSignIn->text(), QStringLiteral("Sign in"));
        QVERIFY(!signIn->cmdCancelSignIn->isVisibleTo(admin));

        // back is declared after network, so the reply is deleted before its manager. Keeping it
        // at test scope lets the request outlive the callback.
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> back;
        // The fixture calls this when the frame opens the authorization address in a browser.
        // QCOMPARE or QVERIFY failures here return from the lambda only.
        run.seam.onOpenUrl = [&](const QUrl &opened) {
            // While the browser is open the frame waits, with a way out.
            QCOMPARE(signIn->lblSignedIn->text(), QStringLiteral("Waiting for the sign-in in your web browser..."));
            QVERIFY(signIn->prgSignIn->isVisibleTo(admin));
            QVERIFY(signIn->cmdCancelSignIn->isVisibleTo(admin));
            QVERIFY(!signIn->cmdSignIn->isVisibleTo(admin));
            // The frame passes the account's login as login_hint.
            QCOMPARE(QUrlQuery(opened).queryItemValue(QStringLiteral("login_hint"), QUrl::FullyDecoded), m_mailbox.user());
            if (browser == QLatin1String("presses Cancel")) {
                signIn->cmdCancelSignIn->click();
                return;
            }
            QUrl sent = opened;
            if (browser.startsWith(QLatin1String("signs in as "))) {
                QUrlQuery query(opened);
                query.removeAllQueryItems(QStringLiteral("login_hint"));
                query.addQueryItem(QStringLiteral("login_hint"), browser.mid(12).section(QLatin1Char(','), 0, 0));
                sent.setQuery(query);
            }
            // Requests the address that followAuthorization returns for the (possibly changed)
            // authorization URL; this is the browser leg of the sign-in.
            back.reset(network.get(QNetworkRequest(m_oauth.followAuthorization(sent))));
        };
        // The checks below run right after this click, so the whole sign-in, browser leg included,
        // must be over by the time mouseClick returns.
        QTest::mouseClick(signIn->cmdSignIn, Qt::LeftButton);

        // Every row opens the browser exactly once, cancel included.
        QCOMPARE(run.seam.openedUrls.size(), 1);
        QCOMPARE(run.seam.texts().size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty())
            QVERIFY2(run.seam.texts().first().startsWith(box), qPrintable(run.seam.texts().first()));
        if (unsaid)
            QVERIFY(run.seam.texts().first().endsWith(
                QStringLiteral("you signed in as another user or without access to this mailbox. "
                               "Nothing was stored: sign in as bounces.")));
        // Whatever the outcome, the waiting state ends: the sign-in button is back, and cancel and
        // progress are hidden.
        QCOMPARE(signIn->lblSignedIn->text(), line);
        QCOMPARE(signIn->cmdSignIn->text(), tokenStored ? QStringLiteral("Sign in again") : QStringLiteral("Sign in"));
        QVERIFY(signIn->cmdSignIn->isVisibleTo(admin));
        QVERIFY(!signIn->cmdCancelSignIn->isVisibleTo(admin));
        QVERIFY(!signIn->prgSignIn->isVisibleTo(admin));
        const QString token = stored(run, "OAuthRefreshToken");
        QCOMPARE(!token.isEmpty(), tokenStored);
        // A sign-in that is not kept is ended at the provider.
        const bool someone = browser.startsWith(QLatin1String("signs in as "));
        // Only the rows that signed in as someone else get one revoke request; declined and
        // cancelled sign-ins never received a token.
        QCOMPARE(m_oauth.requests(QStringLiteral("revoke")).size() - revocationsBefore, someone ? 1 : 0);
        QCOMPARE(m_oauth.revokeRefreshTokens(QStringLiteral("someone@example.org")), 0);
        // The sign-in itself writes SignInMethod, before any Apply: "OAuth2" when the token is
        // kept, untouched otherwise.
        QCOMPARE(stored(run, "SignInMethod"), tokenStored ? QStringLiteral("OAuth2") : QString());
        if (tokenStored) {
            // Kept like a password; signing in chose the provider, so Apply keeps the token.
            QVERIFY(PasswordProtection::isProtected(token));
            QCOMPARE(stored(run, "OAuthUser"), m_mailbox.user());
            QCOMPARE(stored(run, "NeedsSignIn"), QStringLiteral("0"));
            // A following Apply shows nothing and leaves both the token and NeedsSignIn as the
            // sign-in stored them.
            admin->cmdApply->click();
            QCOMPARE(run.seam.texts(), QStringList());
            QCOMPARE(stored(run, "OAuthRefreshToken"), token);
            QCOMPARE(stored(run, "NeedsSignIn"), QStringLiteral("0"));
        }
    }

private:
    OAuthTestServer m_oauth;
    // The mailbox runs with TLS on.
    DovecotServer m_mailbox{DovecotServer::Tls::On};
};

// QTEST_MAIN generates main for this class. The moc include is needed because a Q_OBJECT class is
// declared in this .cpp.
QTEST_MAIN(TestSignInControls)
#include "tst_signincontrols.moc"
