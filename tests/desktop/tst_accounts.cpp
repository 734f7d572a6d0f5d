/*
 * Exercises the desktop program's account tree and New Account screen through a DesktopFixture,
 * which seeds account rows, starts the program and records every message it shows in its seam.
 * Each test builds its own fixture and adds accounts before start(). It then acts through menu
 * actions, mouse clicks and keys, and checks the tree items, the screen registry returned by
 * screens(), the display and settings connections, the settings rows and the files written to the
 * program folder. The helpers in the anonymous namespace open the New Account form from the main
 * menu, fill its five text boxes and read the display connection's name. initTestCase points the
 * user folders at a temporary directory that lives as long as the test object.
 */
#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "tests/desktop/DesktopFixture.h"
#include "data/InstallSettings.h"
#include "data/PasswordProtection.h"
#include "tests/support/PlainCLocale.h"
#include "shell/Program.h"
#include "kit/Twips.h"
#include "data/Query.h"
#include "admin/frmAdmin.h"
#include "shell/frmDocument.h"
#include "accounts/frmLeftMenu.h"
#include "shell/frmMain.h"
#include "accounts/frmNewAccount.h"
#include "admin/SignInControls.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QComboBox>
#include <QLabel>
#include <QtTest>
#include <sys/stat.h>

namespace {

// Expected validation message when the typed account name equals "Admin" or one of the three child
// node captions of an account.
const QString kDifferentName = QStringLiteral("Please choose a different name!");

// Opens the form the way a user does, by triggering the main window's menu action, and then takes
// the form from the screen registry under ScreenNewAccount. The action must exist under that
// object name.
frmNewAccount *openNewAccount(DesktopFixture &run)
{
    run.main()->findChild<QAction *>(QStringLiteral("mnuNewAccount"))->trigger();
    return screens().screenAs<frmNewAccount>(ScreenNewAccount);
}

// Sets the boxes with setText, so no key events are sent; the arguments follow the form's order:
// name, email, server, login, password. Other controls such as the secure box, the port and the
// sign-in choice keep whatever state they had.
void fill(frmNewAccount *form, const QString &name, const QString &email, const QString &server,
          const QString &login, const QString &password)
{
    form->txtAccName->setText(name);
    form->txtEmail->setText(email);
    form->txtServer->setText(server);
    form->txtLogin->setText(login);
    form->txtPassword->setText(password);
}

// Tests compare this name before and after a node click to tell a reopened display connection from
// one that was left alone.
QString connectionName()
{
    return DisplayConnection().ConnBounce.connectionName();
}

} // namespace

// Each slot creates a fresh fixture, so no program state is carried from one test to the next;
// data-driven slots pair a *_data method with the test of the same name.
class TestAccounts : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any test, so every fixture started later writes its user data under the
    // temporary directory, not the real user profile.
    void initTestCase()
    {
        DesktopFixture::isolateUserFolders(m_userFolders.path());
    }

    // Accounts are added as 12 and then 3, and the name with quotes, a semicolon and SQL words
    // must come back verbatim as the item text.
    void treeListsEveryAccountWithItsThreeNodes()
    {
        DesktopFixture run;
        run.addAccount(12, QStringLiteral("Zulu"));
        run.addAccount(3, QStringLiteral("O'Brien \"list\"; DROP TABLE tblAccounts;--"));
        QVERIFY(run.start());

        QTreeWidget *view = run.tree()->tviewFolder;
        QCOMPARE(view->topLevelItemCount(), 2);
        // Each expected root: its row in the tree, the caption, and the sequence number that the
        // tree keeps as text in TagRole.
        const struct { int row; QString name; QString seq; } roots[] = {
            {0, QStringLiteral("O'Brien \"list\"; DROP TABLE tblAccounts;--"), QStringLiteral("3")},
            {1, QStringLiteral("Zulu"), QStringLiteral("12")},
        };
        for (const auto &expected : roots) {
            QTreeWidgetItem *root = view->topLevelItem(expected.row);
            QCOMPARE(root->text(0), expected.name);
            QCOMPARE(root->data(0, frmLeftMenu::TagRole).toString(), expected.seq);
            // Only children carry a key; a root's KeyRole stays empty and its image starts as
            // "closed".
            QCOMPARE(root->data(0, frmLeftMenu::KeyRole).toString(), QString());
            QCOMPARE(root->data(0, frmLeftMenu::ImageRole).toString(), QStringLiteral("closed"));
            QCOMPARE(root->childCount(), 3);
            const QStringList texts = {QStringLiteral("Export Bounced"), QStringLiteral("Mail Server"),
                                       QStringLiteral("Log File")};
            for (int c = 0; c < 3; ++c) {
                QTreeWidgetItem *child = root->child(c);
                QCOMPARE(child->text(0), texts[c]);
                // A child's key is "Key", then its position 1 to 3, then the account's sequence
                // number; for example "Log File" (c = 2) under account 12 gives "Key312".
                QCOMPARE(child->data(0, frmLeftMenu::KeyRole).toString(),
                         QStringLiteral("Key%1").arg(c + 1) + expected.seq);
                QCOMPARE(child->data(0, frmLeftMenu::TagRole).toString(), QString());
                QCOMPARE(child->data(0, frmLeftMenu::ImageRole).toString(), QStringLiteral("cylinder"));
            }
        }
        // After start the first root is both the default account and the current item, and the
        // display connection is opened on "DSN" plus that account's number, here DSN3.dsn.
        QCOMPARE(run.tree()->GetDefaultAccountName(), roots[0].name);
        QCOMPARE(view->currentItem(), view->topLevelItem(0));
        QCOMPARE(DisplayConnection().strConnDSN, QStringLiteral("DSN3.dsn"));
    }

    // The root's ImageRole follows the expanded state: "open" after expandItem and "closed" again
    // after collapseItem.
    void expandingAndCollapsingSwapTheImage()
    {
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("Alpha"));
        QVERIFY(run.start());
        QTreeWidgetItem *root = run.node(QStringLiteral("Alpha"));
        run.tree()->tviewFolder->expandItem(root);
        QCOMPARE(root->data(0, frmLeftMenu::ImageRole).toString(), QStringLiteral("open"));
        run.tree()->tviewFolder->collapseItem(root);
        QCOMPARE(root->data(0, frmLeftMenu::ImageRole).toString(), QStringLiteral("closed"));
    }

    // editItem would normally open an inline QLineEdit editor; its absence and the unchanged text
    // show the edit was refused.
    void labelEditsAreVetoed()
    {
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("Alpha"));
        QVERIFY(run.start());
        QTreeWidget *view = run.tree()->tviewFolder;
        QTreeWidgetItem *root = run.node(QStringLiteral("Alpha"));
        view->editItem(root);
        QVERIFY(!view->findChild<QLineEdit *>());
        QCOMPARE(root->text(0), QStringLiteral("Alpha"));
    }

    // Two accounts, 3 and 5, let the test switch between accounts and also move within one
    // account.
    void nodeClicksSwitchFramesAndFollowTheAccount()
    {
        DesktopFixture run;
        run.addAccount(3, QStringLiteral("Alpha"));
        run.addAccount(5, QStringLiteral("Beta"));
        QVERIFY(run.start());
        auto *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
        QVERIFY(admin);
        auto *txtAccount = admin->findChild<QLineEdit *>(QStringLiteral("txtAccount"));
        // Captured before any click, so a different name later proves that the connection was
        // reopened rather than reused.
        const QString alphaConnection = connectionName();

        // Another account: the display connection is reopened on its file.
        run.clickNode(run.node(QStringLiteral("Beta"), QStringLiteral("Mail Server")));
        // The admin screen object is kept across account switches; only its visible frame and its
        // account box change.
        QCOMPARE(screens().screenAs<frmAdmin>(ScreenAdmin), admin);
        QCOMPARE(admin->visibleFrame(), frmAdmin::Frame::MailServer);
        QVERIFY(admin->findChild<QWidget *>(QStringLiteral("frameMailServer"))->isVisible());
        QVERIFY(!admin->findChild<QWidget *>(QStringLiteral("frameAdmin"))->isVisible());
        QCOMPARE(txtAccount->text(), QStringLiteral("Beta"));
        QCOMPARE(runningProgram().tree()->SelectedAccountName, QStringLiteral("Beta"));
        QCOMPARE(runningProgram().tree()->SelectedAccountSeqNumber, QStringLiteral("5"));
        QCOMPARE(DisplayConnection().strConnDSN, QStringLiteral("DSN5.dsn"));
        const QString betaConnection = connectionName();
        // Beta's node reopened the display connection on DSN5.dsn under a new connection name.
        QVERIFY(betaConnection != alphaConnection);

        // The same account again: the connection stays as it is.
        run.clickNode(run.node(QStringLiteral("Beta"), QStringLiteral("Log File")));
        QCOMPARE(admin->visibleFrame(), frmAdmin::Frame::LogFile);
        // Moving between nodes of the account that is already selected must leave the connection
        // name unchanged.
        QCOMPARE(connectionName(), betaConnection);
        run.clickNode(run.node(QStringLiteral("Beta"), QStringLiteral("Export Bounced")));
        QCOMPARE(admin->visibleFrame(), frmAdmin::Frame::Export);
        QCOMPARE(connectionName(), betaConnection);
        run.clickNode(run.node(QStringLiteral("Beta")));
        // A click on the root node itself shows the RealTime frame.
        QCOMPARE(admin->visibleFrame(), frmAdmin::Frame::RealTime);
        QCOMPARE(connectionName(), betaConnection);

        // Going back to Alpha reopens the connection on DSN3.dsn and resets the selected account
        // fields to Alpha and 3.
        run.clickNode(run.node(QStringLiteral("Alpha"), QStringLiteral("Log File")));
        QCOMPARE(DisplayConnection().strConnDSN, QStringLiteral("DSN3.dsn"));
        QCOMPARE(txtAccount->text(), QStringLiteral("Alpha"));
        QCOMPARE(runningProgram().tree()->SelectedAccountSeqNumber, QStringLiteral("3"));

        // The keyboard moves the selection like a click: down from "Log File" of Alpha to Beta.
        QTest::keyClick(run.tree()->tviewFolder, Qt::Key_Down);
        QCOMPARE(run.tree()->tviewFolder->currentItem(), run.node(QStringLiteral("Beta")));
        QCOMPARE(admin->visibleFrame(), frmAdmin::Frame::RealTime);
        QCOMPARE(DisplayConnection().strConnDSN, QStringLiteral("DSN5.dsn"));
        QCOMPARE(txtAccount->text(), QStringLiteral("Beta"));
        // None of the switches above, whether by mouse or by keyboard, may show a message.
        QVERIFY(run.seam.shown.isEmpty());
    }

    // Menu actions whose screens take the place of the admin screen, each paired with the screen
    // code the registry should report.
    void nodeClickReplacesAnyOtherScreen_data()
    {
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<qint16>("screenCode");
        QTest::newRow("New Account") << QStringLiteral("mnuNewAccount") << ScreenNewAccount;
        QTest::newRow("Program Help") << QStringLiteral("mnuProgramHelp") << ScreenHelp;
    }

    // Another screen is opened first, so the admin screen is not registered at all; a child node
    // click must bring it back with the Mail Server frame.
    void nodeClickReplacesAnyOtherScreen()
    {
        QFETCH(QString, menuItem);
        QFETCH(qint16, screenCode);
        DesktopFixture run;
        run.addAccount(3, QStringLiteral("Alpha"));
        QVERIFY(run.start());
        run.main()->findChild<QAction *>(menuItem)->trigger();
        QCOMPARE(screens().CurrentScreen(), screenCode);
        // QPointer nulls itself when the widget is destroyed, which lets the test see the deletion
        // after the screen has left the registry.
        QPointer<QWidget> other = screens().screen(screenCode);
        QVERIFY(other && other->isVisible());
        QVERIFY(!screens().screen(ScreenAdmin));

        run.clickNode(run.node(QStringLiteral("Alpha"), QStringLiteral("Mail Server")));
        QCOMPARE(screens().CurrentScreen(), ScreenAdmin);
        auto *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
        QVERIFY(admin && admin->isVisible());
        QCOMPARE(admin->visibleFrame(), frmAdmin::Frame::MailServer);
        // The registry drops the other screen at once; the widget itself is only checked as
        // destroyed after flushDeletes, since its destruction may wait until then.
        QVERIFY(!screens().screen(screenCode));
        flushDeletes();
        QVERIFY(!other);
    }

    // No accounts are seeded, so the form opens on a program with an empty tree.
    void newAccountScreenOpensEmpty()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        frmNewAccount *form = openNewAccount(run);
        QVERIFY(form && form->isVisible());
        // The form sits inside the main window rather than in a separate top-level window.
        QVERIFY(run.main()->isAncestorOf(form));
        QCOMPARE(screens().CurrentScreen(), ScreenNewAccount);
        QVERIFY(!screens().screen(ScreenHelp));
        // Default state: secure unchecked, APOP enabled but unchecked, password masked.
        QVERIFY(!form->chkSecure->isChecked());
        QCOMPARE(form->chkSecure->text(), QStringLiteral("Use Secure Authentication"));
        QVERIFY(form->opAPOP->isEnabled());
        QVERIFY(!form->opAPOP->isChecked());
        QCOMPARE(form->txtPassword->echoMode(), QLineEdit::Password);

        // Each box with its maximum length; typing limit + 1 characters through key events must
        // stop at the limit, for example 51 x's into the name box leave 50.
        const struct { QLineEdit *box; int limit; } limits[] = {
            {form->txtAccName, 50}, {form->txtEmail, 100}, {form->txtServer, 100},
            {form->txtLogin, 100}, {form->txtPassword, 50}};
        for (const auto &[box, limit] : limits) {
            QCOMPARE(box->maxLength(), limit);
            QTest::keyClicks(box, QString(limit + 1, QLatin1Char('x')));
            QCOMPARE(box->text().size(), limit);
        }
        // The form's own words name the name box's real limit.
        const QList<QLabel *> labels = form->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel *label) {
            return label->text() == QStringLiteral("1.To Create a new account, enter a folder name not exceeding 50 characters.");
        }));
    }

    // The secure box drives the APOP option both ways: checking it checks and enables APOP, and
    // unchecking it clears and disables APOP.
    void secureCheckBoxDrivesTheApopOption()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        frmNewAccount *form = openNewAccount(run);
        QTest::mouseClick(form->chkSecure, Qt::LeftButton);
        QVERIFY(form->chkSecure->isChecked());
        QVERIFY(form->opAPOP->isChecked());
        QVERIFY(form->opAPOP->isEnabled());
        QTest::mouseClick(form->chkSecure, Qt::LeftButton);
        QVERIFY(!form->opAPOP->isChecked());
        QVERIFY(!form->opAPOP->isEnabled());

        // "Clear" empties the boxes and leaves the secure choice alone.
        QTest::mouseClick(form->chkSecure, Qt::LeftButton);
        fill(form, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
             QStringLiteral("e"));
        QTest::mouseClick(form->cmdClear, Qt::LeftButton);
        for (QLineEdit *box : {form->txtAccName, form->txtEmail, form->txtServer, form->txtLogin, form->txtPassword})
            QVERIFY(box->text().isEmpty());
        QVERIFY(form->chkSecure->isChecked());
        QVERIFY(form->opAPOP->isChecked());
    }

    void validation_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("message");
        // Keeps each row on one line; the field lists convert from string literals into a
        // QStringList.
        const auto row = [](const char *name, QStringList fields, const QString &message) {
            QTest::newRow(name) << fields << message;
        };
        row("all empty", {"", "", "", "", ""}, QStringLiteral("Enter an Account name!"));
        row("Admin", {"Admin", "", "", "", ""}, kDifferentName);
        row("Mail Server", {"Mail Server", "e", "s", "l", "p"}, kDifferentName);
        row("Log File", {"Log File", "e", "s", "l", "p"}, kDifferentName);
        row("Export Bounced", {"Export Bounced", "e", "s", "l", "p"}, kDifferentName);
        row("admin passes the name check", {"admin", "", "", "", ""}, QStringLiteral("Enter an Email Address!"));
        row("Admin with a blank passes", {"Admin ", "", "", "", ""}, QStringLiteral("Enter an Email Address!"));
        row("no server", {"N", "e", "", "", ""}, QStringLiteral("Enter an Incomming POP3 Server!"));
        row("no login", {"N", "e", "s", "", ""}, QStringLiteral("Enter the POP3 Login name!"));
        row("no password", {"N", "e", "s", "l", ""}, QStringLiteral("Enter the POP3 Password!"));
        row("same name", {"Existing", "e", "s", "l", "p"}, QStringLiteral("Account Name already exists!"));
        row("same name in other case", {"EXISTING", "e", "s", "l", "p"},
            QStringLiteral("Account Name already exists!"));
        row("same name, other case of a letter outside ASCII", {"\u00e4RGER", "e", "s", "l", "p"},
            QStringLiteral("Account Name already exists!"));
        row("line break in the name", {"N\r\nx", "e", "s", "l", "p"},
            QStringLiteral("Enter the Account name without a line break!"));
        row("line break in the address", {"N", "e\n", "s", "l", "p"},
            QStringLiteral("Enter the Email Address without a line break!"));
        row("line break in the server", {"N", "e", "s\r", "l", "p"},
            QStringLiteral("Enter the Incoming POP3 Server without a line break!"));
        row("line break in the login", {"N", "e", "s", "l\r\n", "p"},
            QStringLiteral("Enter the POP3 Login name without a line break!"));
        row("line break in the password", {"N", "e", "s", "l", "pass\r\nDELE 1"},
            QStringLiteral("Enter the POP3 Password without a line break!"));
    }

    // Two accounts are seeded, one with a non-ASCII first letter, so that the duplicate rows have
    // something to match.
    void validation()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, message);
        DesktopFixture run;
        run.addAccount(4, QStringLiteral("Existing"));
        run.addAccount(5, QStringLiteral("\u00c4rger"));
        QVERIFY(run.start());
        frmNewAccount *form = openNewAccount(run);
        // The name is left empty here because it is put in by pasting below.
        fill(form, QString(), fields[1], fields[2], fields[3], fields[4]);
        // The name as pasted, line breaks and all.
        QGuiApplication::clipboard()->setText(fields[0]);
        form->txtAccName->paste();
        // Confirms the box kept the pasted line breaks, so any line-break message comes from the
        // form's own validation and not from the box dropping them.
        QCOMPARE(form->txtAccName->text(), fields[0]);
        // A failed check must show exactly one critical OK-only message, write no row (the count
        // stays at the two seeded accounts) and leave the form current.
        QTest::mouseClick(form->cmdApply, Qt::LeftButton);

        QCOMPARE(run.seam.texts(), QStringList{message});
        QCOMPARE(run.seam.shown[0].icon, MsgIcon::Critical);
        QCOMPARE(run.seam.shown[0].buttons, MsgButtons::Ok);
        QCOMPARE(run.accountCount(), 2);
        QCOMPARE(screens().screenAs<frmNewAccount>(ScreenNewAccount), form);
        QCOMPARE(screens().CurrentScreen(), ScreenNewAccount);
    }

    // storedSecure is the text expected in the Secure column: "NO" when the box is unchecked,
    // "APOP" when it is checked, since checking it also checks APOP.
    void createAccount_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("storedSecure");
        QTest::addColumn<bool>("leave");   // messages that are no bounce stay on the server
        QTest::newRow("plain") << QStringLiteral("Newsletter") << false << QStringLiteral("NO") << false;
        QTest::newRow("secure") << QStringLiteral("Newsletter") << true << QStringLiteral("APOP") << false;
        QTest::newRow("leaving no-bounces") << QStringLiteral("Newsletter") << false << QStringLiteral("NO") << true;
        QTest::newRow("apostrophe") << QStringLiteral("O'Neil's list") << false << QStringLiteral("NO") << false;
        QTest::newRow("quotes and semicolon") << QStringLiteral("a \"b\"; c") << false << QStringLiteral("NO") << false;
        QTest::newRow("sql fragment") << QStringLiteral("x' OR '1'='1'; DELETE FROM tblAccounts;--") << false
                                      << QStringLiteral("NO") << false;
        // A name of blanks only is accepted; the tree shows it trimmed, so that item's text is
        // empty.
        QTest::newRow("blanks only") << QStringLiteral("   ") << false << QStringLiteral("NO") << false;
        // Exactly the box's 50-character limit, so nothing is cut off before it is stored.
        QTest::newRow("fifty characters") << QString(50, QLatin1Char('n')) << false << QStringLiteral("NO") << false;
        // Differs from the seeded "First" only by an accent, so the case-insensitive duplicate
        // check must not match it.
        QTest::newRow("accent only differs from First")
            << QStringLiteral("F\u00efrst") << false << QStringLiteral("NO") << false;
    }

    // One account, number 2, is seeded, so the new account must get a higher number and be listed
    // second.
    void createAccount()
    {
        QFETCH(QString, name);
        QFETCH(bool, secure);
        QFETCH(QString, storedSecure);
        QFETCH(bool, leave);
        DesktopFixture run;
        run.addAccount(2, QStringLiteral("First"));
        QVERIFY(run.start());
        frmNewAccount *form = openNewAccount(run);
        fill(form, name, QStringLiteral("bounces@example.org"), QStringLiteral("pop.example.org"),
             QStringLiteral("bounce-login"), QStringLiteral("pa'ss;word"));
        if (secure)
            QTest::mouseClick(form->chkSecure, Qt::LeftButton);
        QVERIFY(!form->chkLeaveNonBounces->isChecked());
        if (leave)
            QTest::mouseClick(form->chkLeaveNonBounces, Qt::LeftButton);
        QCOMPARE(form->chkLeaveNonBounces->isChecked(), leave);
        QTest::mouseClick(form->cmdApply, Qt::LeftButton);
        // On failure the texts of any messages shown are joined with "|" into the failure text.
        QVERIFY2(run.seam.shown.isEmpty(), qPrintable(run.seam.texts().join(QLatin1Char('|'))));

        // The row, found again by its name as typed.
        const QString select = QStringLiteral("Select %1 from tblAccounts where AccountName = ?");
        const int seq = run.settingsValue(select.arg(QStringLiteral("SeqNumber")), {name}).toInt();
        QVERIFY(seq > 2);
        QCOMPARE(run.settingsValue(select.arg(QStringLiteral("AccountName")), {name}).toString(), name);
        QCOMPARE(run.settingsValue(select.arg(QStringLiteral("Email")), {name}).toString(),
                 QStringLiteral("bounces@example.org"));
        QCOMPARE(run.settingsValue(select.arg(QStringLiteral("Pop3Server")), {name}).toString(),
                 QStringLiteral("pop.example.org"));
        QCOMPARE(run.settingsValue(select.arg(QStringLiteral("Login")), {name}).toString(),
                 QStringLiteral("bounce-login"));
        QCOMPARE(run.settingsValue(select.arg(QStringLiteral("Secure")), {name}).toString(), storedSecure);
        // A new account is stored with Status 1.
        QCOMPARE(run.settingsValue(select.arg(QStringLiteral("Status")), {name}).toInt(), 1);
        QCOMPARE(run.settingsValue(select.arg(QStringLiteral("LeaveNonBounces")), {name}).toInt(), leave ? 1 : 0);
        // The password is stored in protected form: it is recognised as protected, does not
        // contain the plain text, and unprotects back to exactly what was typed.
        const QString password = run.settingsValue(select.arg(QStringLiteral("Password")), {name}).toString();
        QVERIFY(PasswordProtection::isProtected(password));
        QVERIFY(!password.contains(QStringLiteral("pa'ss;word")));
        QCOMPARE(PasswordProtection::unprotect(password), QStringLiteral("pa'ss;word"));
        // Two rows in all: the seeded account and the new one.
        QCOMPARE(run.accountCount(), 2);

        // Both per-account files are named from the new sequence number; for example, number 3
        // gives Account3.mdb and DSN3.dsn.
        QVERIFY(QFileInfo::exists(run.folder.file(QStringLiteral("Account%1.mdb").arg(seq))));
        QVERIFY(QFileInfo::exists(run.folder.file(QStringLiteral("DSN%1.dsn").arg(seq))));

        // The tree is refilled and shows the lowest-numbered account, not the new one.
        QTreeWidget *view = run.tree()->tviewFolder;
        QCOMPARE(view->topLevelItemCount(), 2);
        // The new account is the second root, with its caption trimmed and its number in TagRole.
        QCOMPARE(view->topLevelItem(1)->text(0), name.trimmed());
        QCOMPARE(view->topLevelItem(1)->data(0, frmLeftMenu::TagRole).toString(), QString::number(seq));
        QCOMPARE(screens().CurrentScreen(), ScreenAdmin);
        QVERIFY(!screens().screen(ScreenNewAccount));
        // The selection stays on First; neither the admin screen's account box nor the selected
        // name follows the new account.
        QCOMPARE(runningProgram().tree()->SelectedAccountName, QStringLiteral("First"));
        QCOMPARE(screens().screenAs<frmAdmin>(ScreenAdmin)->findChild<QLineEdit *>(QStringLiteral("txtAccount"))->text(),
                 QStringLiteral("First"));
    }

    // The port and the sign-in are chosen at once, not only on Mail Server Info afterwards.
    void portAndSignInOfANewAccount_data()
    {
        // A port text, the sign-in choice, the password, the expected message (empty means the row
        // is stored) and the expected Pop3Port value, where an invalid QVariant means Null.
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("signIn");   // "Password" or a provider's caption
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");  // empty: stored
        QTest::addColumn<QVariant>("storedPort");
        // Rejected ports are outside 1 to 65535; an empty box is allowed and stores Null.
        const QString badPort = QStringLiteral("Enter a POP3 port from 1 to 65535, or leave the box empty to use the "
                                               "port of the Start-Up Settings!");
        QTest::newRow("own port") << "2110" << "Password" << "p" << QString() << QVariant(2110);
        QTest::newRow("settings' port") << "" << "Password" << "p" << QString() << QVariant();
        QTest::newRow("port 0") << "0" << "Password" << "p" << badPort << QVariant();
        QTest::newRow("port too high") << "70000" << "Password" << "p" << badPort << QVariant();
        // Choosing Google with an empty port box and no password is accepted and stores port 995.
        QTest::newRow("OAuth 2.0 needs no password") << "" << "Google" << "" << QString() << QVariant(995);
        QTest::newRow("password needs one") << "" << "Password" << "" << QStringLiteral("Enter the POP3 Password!")
                                            << QVariant();
        // A custom provider with no addresses entered is refused with a request for its
        // authorization and token addresses.
        QTest::newRow("custom provider without addresses")
            << "" << "Custom" << "" << QStringLiteral("Enter the authorization and token addresses of the provider (https://...)!")
            << QVariant();
    }
    // The login is the email address, and the password may be empty for the OAuth rows.
    void portAndSignInOfANewAccount()
    {
        QFETCH(QString, port);
        QFETCH(QString, signIn);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(QVariant, storedPort);
        DesktopFixture run;
        run.addAccount(2, QStringLiteral("First"));
        QVERIFY(run.start());
        frmNewAccount *form = openNewAccount(run);
        fill(form, QStringLiteral("Second"), QStringLiteral("bounces@example.org"), QStringLiteral("pop.example.org"),
             QStringLiteral("bounces@example.org"), password);
        form->txtMailPort->setText(port);
        QComboBox *method = form->signInControls->cboSignIn;
        const bool oauth = signIn != QLatin1String("Password");
        // Index 0 of the sign-in box is password sign-in and index 1 is OAuth.
        method->setCurrentIndex(oauth ? 1 : 0);
        // setCurrentIndex does not emit activated, which Qt only sends for user choices, so the
        // signal is emitted by hand to run the form's handler.
        emit method->activated(method->currentIndex());
        if (oauth) {
            QComboBox *provider = form->signInControls->cboProvider;
            provider->setCurrentIndex(provider->findText(signIn));
            emit provider->activated(provider->currentIndex());
            // Choosing OAuth disables the password box, and the new form does not offer the
            // sign-in button.
            QVERIFY(!form->txtPassword->isEnabled());
            QVERIFY(!form->signInControls->cmdSignIn->isVisibleTo(form));
        }
        QTest::mouseClick(form->cmdApply, Qt::LeftButton);
        // Lets any events posted while Apply runs be handled before the results are checked.
        QCoreApplication::processEvents();

        if (!message.isEmpty()) {
            QCOMPARE(run.seam.texts(), QStringList{message});
            QCOMPARE(run.accountCount(), 1);
            QCOMPARE(screens().CurrentScreen(), ScreenNewAccount);
            return;
        }
        QVERIFY2(run.seam.shown.isEmpty(), qPrintable(run.seam.texts().join(QLatin1Char('|'))));
        const QString select = QStringLiteral("Select %1 from tblAccounts where AccountName = 'Second'");
        // An empty port box must leave Pop3Port Null, not 0.
        const QVariant got = run.settingsValue(select.arg(QStringLiteral("Pop3Port")));
        if (storedPort.isValid())
            QCOMPARE(got.toInt(), storedPort.toInt());
        else
            QVERIFY(got.isNull());
        // SignInMethod holds "OAuth2" exactly for the OAuth rows.
        QCOMPARE(run.settingsValue(select.arg(QStringLiteral("SignInMethod"))).toString() == QLatin1String("OAuth2"), oauth);
        // Signing in needs the stored account: its Mail Server Info is where that happens.
        auto *admin = screens().screenAs<frmAdmin>(ScreenAdmin);
        QVERIFY(admin);
        // After an OAuth account is created the admin screen switches to it, on the Mail Server
        // frame with the sign-in button visible; a password account leaves First selected.
        QCOMPARE(admin->findChild<QLineEdit *>(QStringLiteral("txtAccount"))->text(),
                 oauth ? QStringLiteral("Second") : QStringLiteral("First"));
        if (oauth) {
            QCOMPARE(admin->visibleFrame(), frmAdmin::Frame::MailServer);
            QVERIFY(admin->signInControls->cmdSignIn->isVisibleTo(admin));
        }
    }

    // Starts with no accounts; the first account created becomes the selected one and the display
    // connection is opened for it.
    void firstAccountReplacesTheHelpScreen()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        frmNewAccount *form = openNewAccount(run);
        fill(form, QStringLiteral("Only"), QStringLiteral("e@example.org"), QStringLiteral("pop"),
             QStringLiteral("l"), QStringLiteral("p"));
        QTest::keyClick(form->txtPassword, Qt::Key_Return);   // Enter is the default button
        QVERIFY(run.seam.shown.isEmpty());
        QCOMPARE(screens().CurrentScreen(), ScreenAdmin);
        QCOMPARE(runningProgram().tree()->SelectedAccountName, QStringLiteral("Only"));
        QVERIFY(DisplayConnection().isOpen());
    }

    // The BounceDB.mdb template is deleted after start but before Apply, so only the per-account
    // file copy fails.
    void missingTemplateLeavesTheAccountRow()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        QVERIFY(QFile::remove(run.folder.file(QStringLiteral("BounceDB.mdb"))));
        frmNewAccount *form = openNewAccount(run);
        fill(form, QStringLiteral("Orphan"), QStringLiteral("e@example.org"), QStringLiteral("pop"),
             QStringLiteral("l"), QStringLiteral("p"));
        QTest::mouseClick(form->cmdApply, Qt::LeftButton);

        // The copy reports the missing template, the account reports its files; the tree then
        // shows the account, whose data source does not exist.
        const QStringList texts = run.seam.texts();
        // Both messages must appear, the missing-files one first, and the second must be critical.
        const int missing = texts.indexOf(QStringLiteral("Files missing in the application installation\r"
                                                         "Please reinstall the program or contact for Customer Help!"));
        const int unable = texts.indexOf(QStringLiteral("System was unable to create some dependent files"));
        QVERIFY(missing >= 0);
        QVERIFY(unable > missing);
        QCOMPARE(run.seam.shown[unable].icon, MsgIcon::Critical);
        // The settings row is written despite the failed copy, and the tree lists the account.
        QCOMPARE(run.accountCount(), 1);
        QVERIFY(run.node(QStringLiteral("Orphan")));
    }

    // The settings connection is closed after the form opens, so every database step of Apply
    // fails.
    void failedInsertIsReportedAndTheTreeRefilled()
    {
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("Alpha"));
        QVERIFY(run.start());
        frmNewAccount *form = openNewAccount(run);
        // Without the settings database the name lookup fails (and answers "no such account"),
        // the insert fails, and the tree is refilled all the same.
        SettingsConnection().ConnBounce.close();
        fill(form, QStringLiteral("Beta"), QStringLiteral("e"), QStringLiteral("s"), QStringLiteral("l"),
             QStringLiteral("p"));
        QTest::mouseClick(form->cmdApply, Qt::LeftButton);
        const QStringList texts = run.seam.texts();
        // Three runtime errors in this order: the name lookup, the insert and the tree refill;
        // each text ends with the name of the routine that failed.
        QCOMPARE(texts.size(), 3);
        QVERIFY(texts[0].endsWith(QStringLiteral("\rError in DoesAccountNameAlreadyExists")));
        QVERIFY(texts[1].endsWith(QStringLiteral("\rError in StoreRecordInDatabase")));
        QVERIFY(texts[2].endsWith(QStringLiteral("\rError in FillTreeView")));
        for (const auto &report : run.seam.shown)
            QCOMPARE(report.kind, MsgKind::RuntimeError);
        // The seeded account is still the only row.
        QCOMPARE(run.accountCount(), 1);
    }

    // Start-up and account creation in a program folder of any name; the new account's
    // database is reached by the engine's connection string too.
    void startAndCreateInAFolderOfAnyName_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : TestProgramFolder::unusualNames())
            QTest::newRow(qPrintable(name)) << name;
    }

    void startAndCreateInAFolderOfAnyName()
    {
        QFETCH(QString, name);
        // The PlainCLocale object lives until the end of the test, so it covers both start-up and
        // account creation.
        const PlainCLocale cron;
        DesktopFixture run(name);
        // The fixture's program folder path must actually contain the unusual name.
        QVERIFY(run.folder.path().contains(name));
        QVERIFY(run.start());
        QVERIFY2(run.seam.shown.isEmpty(), qPrintable(run.seam.texts().join(QLatin1Char('|'))));
        QVERIFY(SettingsConnection().isOpen());
        frmNewAccount *form = openNewAccount(run);
        // A non-ASCII account name, so the name is also carried through the folder and file
        // handling.
        fill(form, QStringLiteral("B\u00fccher"), QStringLiteral("e@example.org"), QStringLiteral("pop"),
             QStringLiteral("l"), QStringLiteral("p"));
        QTest::mouseClick(form->cmdApply, Qt::LeftButton);
        QVERIFY2(run.seam.shown.isEmpty(), qPrintable(run.seam.texts().join(QLatin1Char('|'))));
        QCOMPARE(screens().CurrentScreen(), ScreenAdmin);
        QCOMPARE(runningProgram().tree()->SelectedAccountName, QStringLiteral("B\u00fccher"));
        QVERIFY(DisplayConnection().isOpen());
        // The DSN file is named from the selected account's sequence number.
        const QString dsn = run.folder.file(QStringLiteral("DSN%1.dsn").arg(runningProgram().tree()->SelectedAccountSeqNumber));
        QSqlDatabase process;
        // Opens the new database from the DSN file's connection string with user "admin" and the
        // install's database password; neither step may throw.
        QVERIFY_THROWS_NO_EXCEPTION(process = openFileDataSource(fileDsnConnectionString(dsn), QStringLiteral("admin"),
                                                                 InstallSettings::databasePassword()));
        // The new account's log table is reachable and starts empty.
        QCOMPARE(selectSnapshot(process, QStringLiteral("Select Count(*) from tblLogFile")).value(0, 0).toInt(), 0);
        closeDatabase(process);
    }

    // What a start and an account creation write is the user's alone, even in a folder whose
    // shipped files others may read.
    void startAndCreationWriteOwnerOnlyFiles()
    {
        DesktopFixture run;
        // Every file present before start is set to owner read-write plus group and other read, so
        // any copy that kept its source's permissions would show those bits.
        const QDir folder(run.folder.path());
        for (const QString &file : folder.entryList(QDir::Files))
            QFile::setPermissions(folder.filePath(file),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        const QStringList shipped = folder.entryList(QDir::Files);
        // A umask of 022 leaves group and other read bits on files the process creates; the
        // previous mask is saved so it can be put back.
        const mode_t previous = ::umask(022);
        QVERIFY(run.start());
        frmNewAccount *form = openNewAccount(run);
        fill(form, QStringLiteral("Private"), QStringLiteral("e@example.org"), QStringLiteral("pop"),
             QStringLiteral("l"), QStringLiteral("p"));
        QTest::mouseClick(form->cmdApply, Qt::LeftButton);
        ::umask(previous);
        QVERIFY(run.seam.shown.isEmpty());

        // The two templates are skipped; only files the program writes or rewrites are checked.
        const QStringList templates{QStringLiteral("BounceDB.mdb"), QStringLiteral("Email.mdb")};
        QStringList checked;
        for (const QString &file : folder.entryList(QDir::Files)) {
            if (templates.contains(file))
                continue;
            checked << file;
            const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
            // No checked file may keep any group or other read or write bit.
            QVERIFY2((QFile::permissions(folder.filePath(file)) & others) == QFile::Permissions(), qPrintable(file));
        }
        // These files must be among those checked, so the check cannot pass just because they were
        // never written.
        for (const char *written : {"Settings.dsn", "SettingsDB.mdb", "vandrel.ini", "test-password.key"})
            QVERIFY2(checked.contains(QLatin1String(written)), written);
        const QString seq = runningProgram().tree()->SelectedAccountSeqNumber;
        // The new account's database and DSN file must also have been checked.
        QVERIFY(checked.contains(QStringLiteral("Account%1.mdb").arg(seq)));
        QVERIFY(checked.contains(QStringLiteral("DSN%1.dsn").arg(seq)));
        // SettingsDB.mdb was shipped readable by others, so its checked state shows that the
        // program narrowed its permissions.
        QVERIFY(shipped.contains(QStringLiteral("SettingsDB.mdb")));
    }

    // Checked, with APOP clicked off again: "" is stored, never Null.
    void secureWithoutApopIsAnEmptyText()
    {
        DesktopFixture run;
        QVERIFY(run.start());
        frmNewAccount *form = openNewAccount(run);
        fill(form, QStringLiteral("Plain"), QStringLiteral("e@example.org"), QStringLiteral("pop"),
             QStringLiteral("l"), QStringLiteral("p"));
        QTest::mouseClick(form->chkSecure, Qt::LeftButton);
        QVERIFY(form->opAPOP->isChecked());
        // Clicking the lone APOP option again unchecks it while secure stays checked.
        QTest::mouseClick(form->opAPOP, Qt::LeftButton);   // the second click on the lone option
        QVERIFY(!form->opAPOP->isChecked());
        QTest::mouseClick(form->cmdApply, Qt::LeftButton);
        QVERIFY(run.seam.shown.isEmpty());
        // Exactly one row holds an empty Secure text, and none holds Null.
        QCOMPARE(run.settingsValue(QStringLiteral("Select Count(*) from tblAccounts where Secure = ''")).toInt(), 1);
        QCOMPARE(run.settingsValue(QStringLiteral("Select Count(*) from tblAccounts where Secure Is Null")).toInt(), 0);
    }

    // Numbers past 32767 are refused before anything is written.
    void accountNumbersEndAt32767_data()
    {
        // highest is the largest number seeded before start; deleted removes that row again;
        // created says whether Apply may succeed.
        QTest::addColumn<int>("highest");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("created");
        // 32766 + 1 = 32767 is still allowed, while 32767 + 1 = 32768 is not.
        QTest::newRow("32767 is the last") << 32766 << false << true;
        QTest::newRow("32768 is refused") << 32767 << false << false;
        // Deleting the row numbered 32767 does not let that number be used again, so the next
        // number is still 32768.
        QTest::newRow("a deleted 32767 is not given again") << 32767 << true << false;
    }

    void accountNumbersEndAt32767()
    {
        QFETCH(int, highest);
        QFETCH(bool, deleted);
        QFETCH(bool, created);
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("First"));
        run.addAccount(highest, QStringLiteral("Highest"));
        if (deleted)
            run.execute(QStringLiteral("Delete from tblAccounts where SeqNumber = %1").arg(highest));
        const int before = run.accountCount();
        QVERIFY(run.start());
        frmNewAccount *form = openNewAccount(run);
        fill(form, QStringLiteral("New"), QStringLiteral("e@example.org"), QStringLiteral("pop"),
             QStringLiteral("l"), QStringLiteral("p"));
        QTest::mouseClick(form->cmdApply, Qt::LeftButton);
        // The number the program would give next, for example "32768" when highest is 32767.
        const QString next = QString::number(highest + 1);
        if (created) {
            QVERIFY2(run.seam.shown.isEmpty(), qPrintable(run.seam.texts().join(QLatin1Char('|'))));
            QCOMPARE(run.accountCount(), before + 1);
            QVERIFY(QFileInfo::exists(run.folder.file(QStringLiteral("DSN") + next + QStringLiteral(".dsn"))));
            return;
        }
        // A refusal shows only this critical message, adds no row and creates neither file for the
        // refused number.
        QCOMPARE(run.seam.texts(),
                 QStringList{QStringLiteral("No more accounts can be created: account numbers end at 32767!")});
        QCOMPARE(run.seam.shown[0].icon, MsgIcon::Critical);
        QCOMPARE(run.accountCount(), before);
        QVERIFY(!QFileInfo::exists(run.folder.file(QStringLiteral("Account") + next + QStringLiteral(".mdb"))));
        QVERIFY(!QFileInfo::exists(run.folder.file(QStringLiteral("DSN") + next + QStringLiteral(".dsn"))));
        // The tree still works.
        run.seam.clear();
        run.clickNode(run.node(QStringLiteral("First"), QStringLiteral("Log File")));
        QVERIFY(run.seam.shown.isEmpty());
    }

    // Enter from any control of the screen is "Apply"; a focused "Clear" answers it itself.
    void enterAppliesFromEveryControl_data()
    {
        // Every control of the form where Return should run Apply; only "Clear" handles Return
        // itself and creates nothing.
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("created");
        for (const char *name : {"txtAccName", "txtEmail", "txtServer", "txtLogin", "txtPassword", "chkSecure",
                                 "opAPOP", "cmdApply"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        QTest::newRow("cmdClear") << QStringLiteral("cmdClear") << false;
    }

    void enterAppliesFromEveryControl()
    {
        QFETCH(QString, control);
        QFETCH(bool, created);
        DesktopFixture run;
        QVERIFY(run.start());
        frmNewAccount *form = openNewAccount(run);
        fill(form, QStringLiteral("Keyboard"), QStringLiteral("e@example.org"), QStringLiteral("pop"),
             QStringLiteral("l"), QStringLiteral("p"));
        // The control is looked up by its object name, so a renamed control fails here rather than
        // later.
        auto *target = form->findChild<QWidget *>(control);
        QVERIFY(target);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QVERIFY(run.seam.shown.isEmpty());
        // No accounts are seeded, so one row means Apply ran and zero means it did not.
        QCOMPARE(run.accountCount(), created ? 1 : 0);
        if (!created)
            QVERIFY(form->txtAccName->text().isEmpty());   // "Clear" did its own work
    }

    // A double click on an account opens or closes it; the label is still not edited.
    void doubleClickExpandsAndCollapses()
    {
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("Alpha"));
        run.addAccount(2, QStringLiteral("Beta"));
        QVERIFY(run.start());
        QTreeWidget *view = run.tree()->tviewFolder;
        // The events of a double click as the window system delivers them.
        const auto doubleClick = [view](QTreeWidgetItem *node) {
            const QPoint at = view->visualItemRect(node).center();
            // Press, release, double click, release: the order in which the window system delivers
            // a double click.
            QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
        };
        // Alpha is selected already, Beta is not.
        for (const QString &account : {QStringLiteral("Alpha"), QStringLiteral("Beta")}) {
            // Each account starts collapsed; the first double click must expand it and the second
            // collapse it.
            QTreeWidgetItem *root = run.node(account);
            QVERIFY(!root->isExpanded());
            doubleClick(root);
            QVERIFY2(root->isExpanded(), qPrintable(account));
            QCOMPARE(root->data(0, frmLeftMenu::ImageRole).toString(), QStringLiteral("open"));
            doubleClick(root);
            QVERIFY(!root->isExpanded());
            QCOMPARE(root->data(0, frmLeftMenu::ImageRole).toString(), QStringLiteral("closed"));
            // After both double clicks the account is the current item, no inline editor was
            // opened and its label is unchanged.
            QCOMPARE(view->currentItem(), root);
            QVERIFY(!view->findChild<QLineEdit *>());
            QCOMPARE(root->text(0), account);
        }
        QVERIFY(run.seam.shown.isEmpty());
    }

    // At the window's smallest size the New Account screen fits: the window does not grow,
    // the tree keeps its width and every box keeps its height and a usable width.
    void newAccountScreenFitsTheSmallestWindow()
    {
        DesktopFixture run;
        run.addAccount(1, QStringLiteral("Alpha"));
        QVERIFY(run.start());
        frmMain *main = run.main();
        // Sends pending layout requests and handles events for five rounds, so nested layouts can
        // finish adjusting.
        const auto settle = [] {
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::processEvents();
            }
        };
        settle();
        // Shrinks the window to its minimum size hint; the size it settles at is the smallest
        // window size used below.
        main->resize(main->minimumSizeHint());
        settle();
        const QSize smallest = main->size();
        const int treeWidth = run.tree()->width();
        // The tree's width must equal 2835 twips converted to pixels for the main window.
        QCOMPARE(treeWidth, twipsToPixelsX(2835, main));
        frmNewAccount *form = openNewAccount(run);
        settle();
        // Opening the form must neither grow the window nor take width from the tree.
        QCOMPARE(main->size(), smallest);
        QCOMPARE(run.tree()->width(), treeWidth);
        auto *scroll = form->findChild<QScrollArea *>(QStringLiteral("scrollNewAccount"));
        for (QLineEdit *box : {form->txtAccName, form->txtEmail, form->txtServer, form->txtLogin, form->txtPassword}) {
            // Each box keeps its hinted height and is at least as wide as 15 'x' characters in its
            // own font.
            QCOMPARE(box->height(), box->sizeHint().height());
            QVERIFY2(box->width() >= box->fontMetrics().horizontalAdvance(QString(15, QLatin1Char('x'))),
                     qPrintable(box->objectName()));
            // Scrolls each box into view before checking that some part of it is on screen.
            scroll->ensureWidgetVisible(box);
            QVERIFY2(!box->visibleRegion().isEmpty(), qPrintable(box->objectName()));
        }
        // The Apply button must also be reachable at this size.
        QVERIFY(!form->cmdApply->visibleRegion().isEmpty());
    }

private:
    // Created with the test object and removed with it, so it outlives every test that uses the
    // folders set in initTestCase.
    QTemporaryDir m_userFolders;
};

// Builds the application object and runs all private slots; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestAccounts)
#include "tst_accounts.moc"
