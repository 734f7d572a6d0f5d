#pragma once

#include <QString>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QCheckBox;
class QStackedWidget;
class QTreeWidget;

// The administration screen of one account: the address list on the left, and one of four
// frames on the right (real-time log, stored log, mail-server details, export).
class frmAdmin : public QWidget
{
    Q_OBJECT

public:
    enum class Frame { RealTime, LogFile, MailServer, Export };

    explicit frmAdmin(QWidget *parent = nullptr);
    ~frmAdmin() override;

    void Form_Load();
    void Form_Unload();

    // Makes exactly one of the right-hand frames visible.
    void showFrame(Frame frame);
    Frame visibleFrame() const;

    // Called by the tree navigation on every node click.
    void FillBounceAdimistrationControlls(const QString &AccountName);
    void FillAdminControlls(const QString &AccountName);
    void FillAdminListViewAndControlls(const QString &AccountName, bool Refresh);
    void FillMailInfoDetails(const QString &AccountName);
    void FillFullLogFileListView();
    void InitializeEmailRecurrenceDisplay();
    void CloseDisplayRecset();
    // A line of the real-time display; `Colour` is laid out 00BBGGRR.
    void DisplayChangingLog(const QString &Message, qint32 Colour);
    // Exports the account's addresses. The main window's shut-down timer performs a deferred
    // export through here, and this stops that timer.
    void ExportData();

    // List state of the address list.
    qint32 CurrentPage = 0;
    qint16 PageCount = 0;
    QString DisplayedAccount;
    bool DisplayRecordsetOpen = false;
    // State of the export frame.
    bool SqlConnected = false;

private:
    QWidget *buildListFrame();
    QWidget *buildRealTimeFrame();
    QWidget *buildLogFileFrame();
    QWidget *buildMailServerFrame();
    QWidget *buildExportFrame();

    QStackedWidget *m_frames = nullptr;
    QWidget *m_frameAdmin = nullptr;
    QWidget *m_frameLogFile = nullptr;
    QWidget *m_frameMailServer = nullptr;
    QWidget *m_frameExport = nullptr;
    QLineEdit *m_txtAccount = nullptr;
};
