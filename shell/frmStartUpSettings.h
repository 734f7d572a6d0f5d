#pragma once

#include "data/RemovalRule.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class Program;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The Start-Up Settings screen: edits the one row of tblSettings (ports, time-out, start
// minimised, automatic checking, interval, page size, how much archive is kept, which addresses
// to remove) and the installation's protected addresses. Saving takes effect at once.
class frmStartUpSettings : public QWidget
{
    Q_OBJECT

public:
    // `program` holds the settings row this screen saves, and the check run it may stop.
    explicit frmStartUpSettings(Program &program, QWidget *parent = nullptr);

    void Form_Load();
    void chkDefaultValues_Click();
    void cmdRestore_Click();
    void cmdApply_Click();

    void FillControls();
    // "OK" or the message to show. A number beyond 16 bits raises the overflow error.
    QString ValidateSettings();
    void UpdateSystemSettings(qint16 IncommingPOP3, qint16 OutSMTP, qint16 ServerTimeOut, qint16 CheckMail,
                              qint16 DisplayMail, qint16 MinTask, qint16 Active, qint16 ArchiveDays,
                              qint16 ArchiveMegabytes, const RemovalPolicy &removal);
    // Replaces the protected addresses and domains (as ProtectedAddresses::entryForm keeps them).
    void UpdateProtectedAddresses(const QStringList &entries);
    // The lines of txtProtected in the form they are kept, empty lines left out.
    QStringList protectedEntries() const;

    QLineEdit *txtOutgoing = nullptr;
    QLineEdit *txtIncoming = nullptr;
    QLineEdit *txtTimeOuts = nullptr;
    QCheckBox *chkDefaultValues = nullptr;
    QCheckBox *chkMiniToTaskbar = nullptr;
    QRadioButton *optDontAutocheck = nullptr;
    QRadioButton *optAutoCheck = nullptr;
    QLineEdit *txtCheckMails = nullptr;
    QLineEdit *txtDisplayMails = nullptr;
    QLineEdit *txtArchiveDays = nullptr;
    QLineEdit *txtArchiveMegabytes = nullptr;
    // Which addresses to remove.
    QLineEdit *txtRemoveHard = nullptr;
    QLineEdit *txtRemoveComplaint = nullptr;
    QLineEdit *txtRemoveSoft = nullptr;
    QLineEdit *txtRemoveDays = nullptr;
    // Addresses and domains never to remove, one a line.
    QPlainTextEdit *txtProtected = nullptr;
    QLineEdit *txtDescription = nullptr;
    QLineEdit *txtInstallation = nullptr;
    QLineEdit *txtVersion = nullptr;
    QPushButton *cmdRestore = nullptr;
    QPushButton *cmdApply = nullptr;

private:
    QWidget *buildPortFrame();
    QWidget *buildStartUpFrame();
    QWidget *buildArchiveFrame();
    QWidget *buildRemovalFrame();
    QWidget *buildAboutFrame();

    Program &m_program;
};
