#pragma once

#include <QString>
#include <QWidget>

class Program;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The Start-Up Settings screen: edits the one row of tblSettings (ports, time-out, start
// minimised, automatic checking, interval, page size, how much archive is kept). Saving takes
// effect at once.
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
                              qint16 ArchiveMegabytes);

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
    QLineEdit *txtDescription = nullptr;
    QLineEdit *txtInstallation = nullptr;
    QLineEdit *txtVersion = nullptr;
    QPushButton *cmdRestore = nullptr;
    QPushButton *cmdApply = nullptr;

private:
    QWidget *buildPortFrame();
    QWidget *buildStartUpFrame();
    QWidget *buildArchiveFrame();
    QWidget *buildAboutFrame();

    Program &m_program;
};
