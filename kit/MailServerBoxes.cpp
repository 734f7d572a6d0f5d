#include "kit/MailServerBoxes.h"

#include "data/AccountStore.h"
#include "kit/FormWidgets.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QLineEdit *textBox(const char *name, int maxLength)
{
    auto *box = named(new QLineEdit, name);
    box->setMaxLength(maxLength);
    return box;
}

} // namespace

MailServerBoxes MailServerBoxes::addTo(QVBoxLayout *layout, Labels labels)
{
    MailServerBoxes boxes;
    boxes.txtEmail = textBox("txtEmail", MailFieldWidth);
    boxes.txtServer = textBox("txtServer", MailFieldWidth);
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
    boxes.labels = labels;
    boxes.form = new QFormLayout;
    QFormLayout *form = boxes.form;
    form->setRowWrapPolicy(labels == Labels::Above ? QFormLayout::WrapAllRows : QFormLayout::WrapLongRows);
    form->addRow(boxes.label(QStringLiteral("Email Address for Incoming mail (POP3) Server:")), boxes.txtEmail);
    form->addRow(boxes.label(QStringLiteral("Incoming mail (POP3) Server:")), boxes.txtServer);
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
    return labels == Labels::Above ? note(text, false) : new QLabel(text);
}

void MailServerBoxes::followSecureBox() const
{
    if (chkSecure->isChecked()) {
        opAPOP->setChecked(true);
        opAPOP->setEnabled(true);
    } else {
        opAPOP->setEnabled(false);
        opAPOP->setChecked(false);
    }
}
