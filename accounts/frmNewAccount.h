#pragma once

#include "kit/MailServerBoxes.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class frmLeftMenu;
class SignInControls;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The New Account screen: validates the input, stores the account and makes its database.
class frmNewAccount : public QWidget
{
    Q_OBJECT

public:
    // `tree` shows the new account; none: nothing does.
    explicit frmNewAccount(frmLeftMenu *tree, QWidget *parent = nullptr);

    void Form_Load();
    void chkSecure_Click();
    void cmdApply_Click();
    void cmdClear_Click();
    void ClearControls();

    // Validation of the input: "OK" or the message to show.
    QString ValidateInput();
    // `Pop3Port` 0: the account uses the port of the settings.
    void AddRecordToDataBaseAndTreeView(const QString &AccountName, const QString &Email,
                                        const QString &Pop3Server, const QString &Login,
                                        const QString &Password, const QString &Secure,
                                        bool LeaveNonBounces = false, int Pop3Port = 0);
    // The new account's SeqNumber; 0 when it was not stored.
    qint16 StoreRecordInDatabase(const QString &AccountName, const QString &Email,
                                 const QString &Pop3Server, const QString &Login,
                                 const QString &Password, const QString &Secure, bool LeaveNonBounces = false,
                                 int Pop3Port = 0);
    static bool DoesAccountNameAlreadyExists(const QString &AccountName);

    QLineEdit *txtAccName = nullptr;
    QLineEdit *txtEmail = nullptr;
    QLineEdit *txtServer = nullptr;
    QLineEdit *txtMailPort = nullptr;
    QLineEdit *txtLogin = nullptr;
    QLineEdit *txtPassword = nullptr;
    QCheckBox *chkSecure = nullptr;
    QRadioButton *opAPOP = nullptr;
    QCheckBox *chkLeaveNonBounces = nullptr;
    QPushButton *cmdClear = nullptr;
    QPushButton *cmdApply = nullptr;
    SignInControls *signInControls = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    MailServerBoxes m_mailServerBoxes;
    QPointer<frmLeftMenu> m_tree;
};
