/*
 * Builds the mail-server part of an account form and reads its port box back. addTo creates the
 * controls and lays out the explanation, the labelled form, the secure log-in row and the
 * keep-on-server box in the caller's layout, then returns the filled struct by value. The caller
 * hands the pointers on to its screen with publishTo and keeps the struct for readPort,
 * showSettingsPort and followSecureBox. The `labels` choice decides both how the form's rows wrap
 * and which kind of label is used.
 */
#include "kit/MailServerBoxes.h"

#include "data/AccountStore.h"
#include "data/CDBConnection.h"
#include "data/SettingsStore.h"
#include "data/VandrelError.h"
#include "kit/FormWidgets.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

QLineEdit *textBox(const char *name, int maxLength)
{
    auto *box = named(new QLineEdit, name);
    // The limit applies as the user types, so a box never holds more than this many characters.
    box->setMaxLength(maxLength);
    return box;
}

} // namespace

MailServerBoxes MailServerBoxes::addTo(QVBoxLayout *layout, Labels labels)
{
    MailServerBoxes boxes;
    boxes.txtEmail = textBox("txtEmail", MailFieldWidth);
    boxes.txtServer = textBox("txtServer", MailFieldWidth);
    boxes.txtMailPort = textBox("txtMailPort", 5);
    boxes.txtMailPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), boxes.txtMailPort));
    boxes.txtMailPort->setToolTip(QStringLiteral("Empty: the POP3 port of the Start-Up Settings"));
    boxes.txtLogin = textBox("txtLogin", MailFieldWidth);
    boxes.txtPassword = passwordBox("txtPassword");
    boxes.txtPassword->setMaxLength(PasswordWidth);
    boxes.chkSecure = named(new QCheckBox(QStringLiteral("Use Secure Authentication")), "chkSecure");
    boxes.opAPOP = named(new QRadioButton(QStringLiteral("APOP")), "opAPOP");
    // A single option that the code selects and deselects.
    boxes.opAPOP->setAutoExclusive(false);
    boxes.chkLeaveNonBounces = named(new QCheckBox(QStringLiteral("Leave messages that are no bounce on the server")),
                                     "chkLeaveNonBounces");
    boxes.chkLeaveNonBounces->setToolTip(
        QStringLiteral("Replies, reports without a failed recipient and messages not recognised are archived and "
                       "stay on the server; a later check does not read them again"));

    layout->addWidget(note(QStringLiteral("The FROM address of your mailings is where mail servers return bounced "
                                          "mails. REPLY TO addresses are normally used for unsubscribe mails."),
                           labels == Labels::Above));
    // Stored before the rows are added, because label() reads it to choose the label kind.
    boxes.labels = labels;
    boxes.form = new QFormLayout;
    QFormLayout *form = boxes.form;
    // WrapAllRows puts every label above its box; WrapLongRows puts a label above only when the
    // row does not fit side by side.
    form->setRowWrapPolicy(labels == Labels::Above ? QFormLayout::WrapAllRows : QFormLayout::WrapLongRows);
    form->addRow(boxes.label(QStringLiteral("Email Address for Incoming mail (POP3) Server:")), boxes.txtEmail);
    form->addRow(boxes.label(QStringLiteral("Incoming mail (POP3) Server:")), boxes.txtServer);
    form->addRow(boxes.label(QStringLiteral("Incoming mail (POP3) Port:")), boxes.txtMailPort);
    form->addRow(boxes.label(QStringLiteral("Account Name Login:")), boxes.txtLogin);
    form->addRow(boxes.label(QStringLiteral("Password:")), boxes.txtPassword);
    layout->addLayout(form);
    auto *secure = new QHBoxLayout;
    secure->addWidget(boxes.chkSecure);
    secure->addWidget(boxes.opAPOP);
    secure->addStretch(1);
    layout->addLayout(secure);
    layout->addWidget(boxes.chkLeaveNonBounces, 0, Qt::AlignLeft);
    return boxes;
}

QLabel *MailServerBoxes::label(const QString &text) const
{
    // With labels above, a wrapping label lets a long caption break instead of widening the narrow
    // frame.
    return labels == Labels::Above ? note(text, false) : new QLabel(text);
}

QString MailServerBoxes::readPort(int &port) const
{
    port = 0;
    const QString text = txtMailPort->text().trimmed();
    // An empty box is valid: port 0 and an empty message mean the Start-Up Settings' port.
    if (text.isEmpty())
        return {};
    bool isNumber = false;
    port = text.toInt(&isNumber);
    // Example: "110" gives port 110 and no message; "0" or "70000" falls outside FirstPort to
    // LastPort and gives port 0 with the message.
    if (isNumber && port >= FirstPort && port <= LastPort)
        return {};
    port = 0;
    return QStringLiteral("Enter a POP3 port from 1 to 65535, or leave the box empty to use the port of the "
                          "Start-Up Settings!");
}

void MailServerBoxes::showSettingsPort() const
{
    // Cleared first, so an earlier hint does not remain when the settings cannot be read this
    // time.
    txtMailPort->setPlaceholderText(QString());
    try {
        // When no settings come back, or reading them throws, the placeholder stays empty. The
        // exception stops here and does not reach the screen.
        if (const auto settings = SettingsStore::readStoredSettings(SettingsConnection().ConnBounce))
            txtMailPort->setPlaceholderText(QString::number(quint16(settings->IncommingPOP3()))
                                            + QStringLiteral(" (Start-Up Settings)"));
    } catch (const VandrelException &) {
    }
}

void MailServerBoxes::followSecureBox() const
{
    if (chkSecure->isChecked()) {
        // Checking selects APOP together with enabling it; unchecking disables it and clears the
        // selection, so no APOP choice stays behind.
        opAPOP->setChecked(true);
        opAPOP->setEnabled(true);
    } else {
        opAPOP->setEnabled(false);
        opAPOP->setChecked(false);
    }
}
