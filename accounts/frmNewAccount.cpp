/*
 * Builds the New Account screen and stores what is entered in it. Apply runs ValidateInput, which
 * returns "OK" or the first message to show. AddRecordToDataBaseAndTreeView then has
 * StoreRecordInDatabase insert the row and create the files, stores the sign-in choice and refills
 * the tree. For an OAuth account it also opens the new account's Mail Server Info. The server,
 * port, login, password and secure controls come from MailServerBoxes and are shared with
 * SignInControls.
 */
#include "accounts/frmNewAccount.h"

#include "data/AccountStore.h"
#include "data/CDBConnection.h"
#include "data/DataSources.h"
#include "data/MessageSeam.h"
#include "data/PasswordProtection.h"
#include "data/VandrelError.h"
#include "data/YieldEvents.h"
#include "accounts/frmLeftMenu.h"
#include "admin/SignInControls.h"
#include "kit/FormWidgets.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The maximum length caps typing; 50 for the name matches the screen's own instruction.
QLineEdit *textBox(const char *name, int maxLength)
{
    auto *box = new QLineEdit;
    box->setObjectName(QLatin1String(name));
    box->setMaxLength(maxLength);
    return box;
}

QLabel *explanation(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

frmNewAccount::frmNewAccount(frmLeftMenu *tree, QWidget *parent) : QWidget(parent), m_tree(tree)
{
    setObjectName(QStringLiteral("frmNewAccount"));
    setWindowTitle(QStringLiteral("New Account"));

    txtAccName = textBox("txtAccName", 50);
    cmdClear = new QPushButton(QStringLiteral("Clear"));
    cmdClear->setObjectName(QStringLiteral("cmdClear"));
    // A focused "Clear" answers Enter itself, as a focused button does.
    cmdClear->setAutoDefault(true);
    cmdApply = new QPushButton(QStringLiteral("Apply"));
    cmdApply->setObjectName(QStringLiteral("cmdApply"));
    cmdApply->setDefault(true);

    auto *create = new QGroupBox(QStringLiteral("Create New Account"));
    create->setObjectName(QStringLiteral("frameCreate"));
    auto *createLayout = new QVBoxLayout(create);
    createLayout->addWidget(explanation(
        QStringLiteral("1.To Create a new account, enter a folder name not exceeding 50 characters.")));
    createLayout->addWidget(explanation(
        QStringLiteral("2.Enter the mail server info below and click \"Apply\".")));
    auto *nameRow = new QFormLayout;
    nameRow->addRow(QStringLiteral("Account Name:"), txtAccName);
    createLayout->addLayout(nameRow);
    createLayout->addWidget(explanation(
        QStringLiteral("Incoming  mail (POP3) Server is the name of your mail server where emails are "
                       "stored, waiting for you to retrieve it.")));
    createLayout->addWidget(explanation(
        QStringLiteral("Account Name Login is the name or ID you need to access the POP3 mail server.")));

    auto *server = new QGroupBox(QStringLiteral("Mail Server Info"));
    server->setObjectName(QStringLiteral("frameMailServerInfo"));
    auto *serverLayout = new QVBoxLayout(server);
    m_mailServerBoxes = MailServerBoxes::addTo(serverLayout, MailServerBoxes::Labels::Beside);
    m_mailServerBoxes.publishTo(this);
    // Built from the member controls, after publishTo(this) above.
    signInControls = new SignInControls({txtServer, txtMailPort, txtLogin, txtPassword, chkSecure, opAPOP});
    // The browser sign-in stores its token for an account that exists: Apply opens the new
    // account's Mail Server Info, where it is one click.
    signInControls->signInAfterApply();
    serverLayout->addWidget(signInControls);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdClear);
    buttons->addWidget(cmdApply);

    // The frames scroll rather than squeeze their boxes or grow the main window when it is at
    // its smallest; the buttons stay in view below them.
    auto *frames = new QWidget;
    frames->setObjectName(QStringLiteral("framesNewAccount"));
    auto *framesLayout = new QVBoxLayout(frames);
    framesLayout->setContentsMargins(0, 0, 0, 0);
    framesLayout->addWidget(create);
    framesLayout->addWidget(server);
    framesLayout->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(verticalScrollArea("scrollNewAccount", frames), 1);
    layout->addLayout(buttons);

    // Connected to clicked, not toggled: Form_Load's setChecked emits no clicked, so only the
    // user's click runs chkSecure_Click.
    connect(chkSecure, &QCheckBox::clicked, this, &frmNewAccount::chkSecure_Click);
    connect(cmdApply, &QPushButton::clicked, this, &frmNewAccount::cmdApply_Click);
    connect(cmdClear, &QPushButton::clicked, this, &frmNewAccount::cmdClear_Click);
}

// "Apply" is the default button: Enter that no control of the screen takes (the boxes, the
// check box and the option pass it on) clicks it.
void frmNewAccount::keyPressEvent(QKeyEvent *event)
{
    // Both Return and the keypad's Enter are handled; the event is accepted so the key goes no
    // further up to the parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        cmdApply->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmNewAccount::Form_Load()
{
    guardedRun(QStringLiteral("Error in FormLoad"), [&] {
        // Each load starts with the secure box and the APOP option unchecked and the
        // leave-non-bounces box clear. The text boxes keep what they held.
        chkSecure->setChecked(false);
        opAPOP->setEnabled(true);
        opAPOP->setChecked(false);
        chkLeaveNonBounces->setChecked(false);
        m_mailServerBoxes.showSettingsPort();
        txtAccName->setFocus();
    });
}

void frmNewAccount::chkSecure_Click()
{
    guardedRun(QStringLiteral("Error in chkSecure_Click"), [&] { m_mailServerBoxes.followSecureBox(); });
}

QString frmNewAccount::ValidateInput()
{
    // The checks run in order and the first failure is the message returned. "OK" is the only
    // success value, and cmdApply_Click compares against it.
    const QString name = txtAccName->text();
    if (name.isEmpty())
        return QStringLiteral("Enter an Account name!");
    // Compared exactly and case-sensitively: "Admin" is refused, "admin" passes. These are the
    // screen names a node click passes to the host.
    for (const char *reserved : {"Admin", "Mail Server", "Log File", "Export Bounced"}) {
        if (name == QLatin1String(reserved))
            return QStringLiteral("Please choose a different name!");
    }
    if (txtEmail->text().isEmpty())
        return QStringLiteral("Enter an Email Address!");
    if (txtServer->text().isEmpty())
        return QStringLiteral("Enter an Incomming POP3 Server!");
    if (txtLogin->text().isEmpty())
        return QStringLiteral("Enter the POP3 Login name!");
    // An account that signs in with OAuth 2.0 needs no password.
    if (txtPassword->text().isEmpty() && !signInControls->usesOAuth())
        return QStringLiteral("Enter the POP3 Password!");
    int port = 0;
    // The port is read here only to validate it; cmdApply_Click reads it again.
    if (const QString problem = m_mailServerBoxes.readPort(port); !problem.isEmpty())
        return problem;
    if (const QString problem = signInControls->choiceProblem(); !problem.isEmpty())
        return problem;
    // Each value ends a line of its own where it is stored or sent: a line break inside it
    // would add a line (a command to the POP3 server).
    const struct { QLineEdit *box; const char *what; } lines[] = {
        {txtAccName, "Account name"}, {txtEmail, "Email Address"}, {txtServer, "Incoming POP3 Server"},
        {txtLogin, "POP3 Login name"}, {txtPassword, "POP3 Password"}};
    // Checks both line-break characters in each of the five texts; the port box is not among them.
    for (const auto &[box, what] : lines) {
        if (box->text().contains(QLatin1Char('\r')) || box->text().contains(QLatin1Char('\n')))
            return QStringLiteral("Enter the %1 without a line break!").arg(QLatin1String(what));
    }
    // Last, after every check that needs only the boxes, since it queries the settings database.
    if (DoesAccountNameAlreadyExists(name))
        return QStringLiteral("Account Name already exists!");
    return QStringLiteral("OK");
}

void frmNewAccount::cmdApply_Click()
{
    guardedRun(QStringLiteral("Error in cmdApply_Click"), [&] {
        const QString result = ValidateInput();
        if (result != QLatin1String("OK")) {
            msgError(result);
            return;
        }
        // Checked without APOP is the empty text, never Null.
        QString secure = QStringLiteral("");
        // Unchecked stores "NO"; checked with APOP selected stores "APOP".
        if (!chkSecure->isChecked())
            secure = QStringLiteral("NO");
        else if (opAPOP->isChecked())
            secure = QStringLiteral("APOP");
        int port = 0;
        // Validation has passed, so this reads the same port ValidateInput accepted.
        m_mailServerBoxes.readPort(port);
        // The name and the other texts are passed as typed, untrimmed.
        AddRecordToDataBaseAndTreeView(txtAccName->text(), txtEmail->text(), txtServer->text(),
                                       txtLogin->text(), txtPassword->text(), secure,
                                       chkLeaveNonBounces->isChecked(), port);
    });
}

void frmNewAccount::AddRecordToDataBaseAndTreeView(const QString &AccountName, const QString &Email,
                                                   const QString &Pop3Server, const QString &Login,
                                                   const QString &Password, const QString &Secure,
                                                   bool LeaveNonBounces, int Pop3Port)
{
    guardedRun(QStringLiteral("Error in AddRecordToDataBaseAndTreeView"), [&] {
        const qint16 seqNumber =
            StoreRecordInDatabase(AccountName, Email, Pop3Server, Login, Password, Secure, LeaveNonBounces, Pop3Port);
        // Zero means nothing was stored, either because the numbers are used up or because of an
        // error. The sign-in details are kept only for a real account.
        if (seqNumber != 0)
            signInControls->store(AccountName);
        // Without a tree the row and files are stored but nothing is shown.
        if (!m_tree)
            return;
        // Refilled whatever happened: the tree shows what the settings hold.
        m_tree->FillTreeView();
        // The Mail Server Info is opened only for a stored OAuth account, where the sign-in
        // happens.
        if (seqNumber == 0 || !signInControls->usesOAuth())
            return;
        // Where the new account signs in, once this click is handled.
        QPointer<frmLeftMenu> tree = m_tree;
        runAfterCurrentEvent(tree, [tree, seqNumber] {
            if (tree)
                tree->showMailServerOf(seqNumber);
        });
    });
}

qint16 frmNewAccount::StoreRecordInDatabase(const QString &AccountName, const QString &Email,
                                            const QString &Pop3Server, const QString &Login,
                                            const QString &Password, const QString &Secure, bool LeaveNonBounces,
                                            int Pop3Port)
{
    // Zero is the fallback result, the same value returned when no account number is left.
    return guarded(QStringLiteral("Error in StoreRecordInDatabase"), qint16(0), [&] {
        const QSqlDatabase &db = SettingsConnection().ConnBounce;
        // Refused before anything is written: the account's files are named by its number.
        if (accountNumbersUsedUp(db)) {
            msgError(QStringLiteral("No more accounts can be created: account numbers end at %1!").arg(LastAccountNumber));
            return qint16(0);
        }
        // The password is stored as PasswordProtection::protect returns it for this database, not
        // as typed.
        const qint16 seqNumber = insertAccount(
            db, {AccountName, Email, Pop3Server, Login, PasswordProtection::protect(Password, db), Secure,
                 LeaveNonBounces, Pop3Port});
        // A failure is reported, but the row stays and its number is returned, so the account
        // still enters the tree.
        if (!CreateMDBandDSN(QString::number(seqNumber)))
            msgError(QStringLiteral("System was unable to create some dependent files"));
        return seqNumber;
    });
}

bool frmNewAccount::DoesAccountNameAlreadyExists(const QString &AccountName)
{
    return guarded(QStringLiteral("Error in DoesAccountNameAlreadyExists"), false, [&] {
        // Asked of the settings database, with the name as typed.
        return accountNameExists(SettingsConnection().ConnBounce, AccountName);
    });
}

void frmNewAccount::cmdClear_Click()
{
    guardedRun(QStringLiteral("Error in cmdClear_Click"), [&] { ClearControls(); });
}

void frmNewAccount::ClearControls()
{
    guardedRun(QStringLiteral("Error in ClearControlls"), [&] {
        // Only the text boxes are cleared; the secure box, the APOP option and the
        // leave-non-bounces box keep their state.
        for (QLineEdit *box : {txtAccName, txtEmail, txtServer, txtMailPort, txtLogin, txtPassword})
            box->clear();
    });
}
