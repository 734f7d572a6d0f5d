#pragma once

#include "data/BouncedAddressStore.h"
#include "kit/MailServerBoxes.h"

#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

class CheckRunController;
class ExportBouncedFrame;
class ExportHost;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class SignInControls;

// What the administration screen works with, handed over when it is made.
struct AdminScreenContext
{
    // The program's check run; none: no check ever runs.
    QPointer<CheckRunController> checkRun;
    // The program around the export frame; must outlive the screen.
    ExportHost *exportHost = nullptr;
    // The account selected in the account tree (SelectedAccountName).
    std::function<QString()> selectedAccountName;
    // Addresses a page of the list shows (DisplayMail of the settings).
    std::function<qint16()> pageSize;
};

// The administration screen of one account: the address list with the check switch on the
// left, and one of four frames on the right (real-time log, stored log, mail-server details,
// export).
class frmAdmin : public QWidget
{
    Q_OBJECT

public:
    enum class Frame { RealTime, LogFile, MailServer, Export };

    explicit frmAdmin(const AdminScreenContext &context, QWidget *parent = nullptr);
    ~frmAdmin() override;

    void Form_Load();
    void Form_Unload();

    // Makes exactly one of the right-hand frames visible.
    void showFrame(Frame frame);
    Frame visibleFrame() const;

    // Left frame "Admin": the account, its check switch and its bounced addresses.
    void FillBounceAdimistrationControls(const QString &AccountName);
    void FillAdminControls(const QString &AccountName);
    void cmdCheckApply_Click();
    void StoreMailCheckPositon();
    void ChangeONOFFColour();
    void FillAdminListViewAndControls(const QString &AccountName, bool Refresh);
    void FillNextOrPreviousPage(bool Forward);
    void CloseDisplayRecset();
    void cmdNext_Click();
    void cmdPrevious_Click();
    void cmdRefreshList_Click();
    void cmdDelete_Click();
    // The search box: a while after the last change the list shows the addresses holding its
    // text, from page 1.
    void txtSearch_Change();
    void tmrSearch_Timer();
    // A click on a column header: the list in that column's order (a second click reverses it).
    void AdminListView_SortChanged(int column, Qt::SortOrder order);
    // Ctrl+C and "Copy": the selected addresses on the clipboard, one a line, in list order.
    void CopySelectedAddresses();
    // The Delete key and "Delete": the selected addresses go, asked as "Delete All " asks.
    void DeleteSelectedAddresses();
    // "Keep this address": the selected addresses' bounces so far no longer count toward the
    // removal rule; the addresses stay listed.
    void KeepSelectedAddresses();
    // "Only addresses to remove": the list shows only what the removal rule selects, from page 1.
    void chkOnlyToRemove_Click();
    // Double click, Enter and "Show bounces": the archived bounces of the current address in a
    // window of their own.
    void ShowBounces();
    // The archived messages of `AccountName` (the account on display) that were not recognised,
    // in a window of their own.
    void ShowUnrecognisedMail(const QString &AccountName);
    // A check run or an export changed the addresses of `AccountName`: the list shows them
    // again if it shows that account, on the same page (or the last there is now), with the
    // same search and order.
    void AccountDataChanged(const QString &AccountName);

    // Frame "Mail Server Info".
    void FillMailInfoDetails(const QString &AccountName);
    void chkSecure_Click();
    void cmdClear_Click();
    void ClearMailControls();
    void cmdApply_Click();
    // `Pop3Port` 0: the account uses the port of the settings.
    void UpadateDatabase(const QString &AccountName, const QString &Email, const QString &Pop3Server,
                         const QString &Login, const QString &Password, const QString &Secure, int Pop3Port = 0,
                         bool LeaveNonBounces = false);

    // Frames "Real Time" and "Log File".
    // A line of the real-time display; `Colour` is laid out 00BBGGRR.
    void DisplayChangingLog(const QString &Message, qint32 Colour);
    void cmdClearDisplay_Click();
    // Paints the lines the real-time display took since its last paint.
    void tmrRealTimePaint_Timer();
    void FillFullLogFileListView();
    void cmdRefresh_Click();
    void cmdDeleteLog_Click();

    // Frame "Export Bounced".
    void InitializeEmailRecurrenceDisplay();
    // The export deferred until a running check had stopped; the main window's shut-down timer
    // performs it through here, and it stops that timer.
    void ExportData();
    // The folder chosen in the folder chooser, for both location boxes of the export frame.
    void SetLocation(const QString &path);
    ExportBouncedFrame *exportFrame() const { return m_frameExport; }

    // State of the address list.
    AddressPages DisplayRecordset;
    bool DisplayRecordsetOpen = false;
    qint32 CurrentPage = 0;
    // Wider than a 16-bit count, so lists beyond 32767 addresses page and count right.
    qint32 PageCount = 0;
    QString DisplayedAccount;
    // The search and the order the list is shown in.
    AddressListQuery DisplayQuery;

    // Frame "Admin".
    QLineEdit *txtAccount = nullptr;
    QLineEdit *txtMailServer = nullptr;
    QRadioButton *optON = nullptr;
    QRadioButton *optOFF = nullptr;
    QPushButton *cmdCheckApply = nullptr;
    QLineEdit *txtTotalEmails = nullptr;
    QTreeWidget *AdminListView = nullptr;
    QLabel *lblListView1 = nullptr;
    QPushButton *cmdPrevious = nullptr;
    QPushButton *cmdNext = nullptr;
    QPushButton *cmdRefreshList = nullptr;
    QPushButton *cmdDelete = nullptr;
    QLineEdit *txtSearch = nullptr;
    QCheckBox *chkOnlyToRemove = nullptr;
    // Waits for typing to pause before the list is searched.
    QTimer *tmrSearch = nullptr;
    // The list's context menu.
    QAction *mnuCopyAddresses = nullptr;
    QAction *mnuDeleteAddresses = nullptr;
    QAction *mnuDeleteAll = nullptr;
    QAction *mnuShowBounces = nullptr;
    QAction *mnuKeepAddress = nullptr;
    // Frame "Real Time".
    QLineEdit *txtCurrentChecking = nullptr;
    QTreeWidget *LogListView = nullptr;
    QPushButton *cmdClearDisplay = nullptr;
    // Paints the display a while after its first new line (see DisplayChangingLog).
    QTimer *tmrRealTimePaint = nullptr;
    // Frame "Log File".
    QTreeWidget *FullLogListView = nullptr;
    QPushButton *cmdDeleteLog = nullptr;
    QPushButton *cmdRefresh = nullptr;
    // Frame "Mail Server Info".
    QLineEdit *txtEmail = nullptr;
    QLineEdit *txtServer = nullptr;
    QLineEdit *txtLogin = nullptr;
    QLineEdit *txtPassword = nullptr;
    QCheckBox *chkSecure = nullptr;
    QRadioButton *opAPOP = nullptr;
    QCheckBox *chkLeaveNonBounces = nullptr;
    // The account's own POP3 port; empty: the port of the Start-Up Settings.
    QLineEdit *txtMailPort = nullptr;
    QPushButton *cmdClear = nullptr;
    QPushButton *cmdApply = nullptr;
    // How the account signs in: password or OAuth 2.0.
    SignInControls *signInControls = nullptr;

private:
    QWidget *buildListFrame();
    QWidget *buildRealTimeFrame();
    QWidget *buildLogFileFrame();
    QWidget *buildMailServerFrame();
    void connectHandlers();

    // Opens the list of DisplayedAccount with DisplayQuery and shows page `page`, or the last
    // page when there are fewer now.
    void showListPage(qint32 page);
    // Shows page `page` of the open list, or its last page when it has fewer.
    void showOpenListPage(qint32 page);
    QStringList selectedAddresses() const;
    // The question before addresses are deleted, `which` naming them ("complete", "selected");
    // while a check runs, the question to stop it. True when the delete is to go on.
    bool confirmAddressDelete(const QString &which);
    // Runs `write` on the displayed account's database once another program lets it, as a check
    // waits. False when it did not run: one box says why, followed by `undone`.
    bool writeDisplayedDatabase(const std::function<void()> &write, const QString &undone);

    // The rows of one page into the list with the class and status of their latest bounce,
    // recurring addresses in red.
    void showAddresses(const QVector<AddressRow> &rows);
    // "<Back" and "Next>" enabled where there is a page to go to.
    void enablePageButtons();
    bool checkingRunning() const;
    // While a check runs: asks to stop it with `question` (the second line); on Yes asks the
    // check to cancel and returns true, on No shows `refusal` and returns false.
    // `deletes`: Yes goes on to delete without another question, so No is the default.
    bool stopCheckingFor(const QString &question, const QString &refusal, bool deletes = false);

    AdminScreenContext m_context;

    QStackedWidget *m_frames = nullptr;
    QWidget *m_frameAdmin = nullptr;
    QWidget *m_frameLogFile = nullptr;
    QWidget *m_frameMailServer = nullptr;
    ExportBouncedFrame *m_frameExport = nullptr;
    MailServerBoxes m_mailServerBoxes;
};
