#include "frmAdmin.h"

#include "Forms.h"
#include "ProgramState.h"
#include "VandrelError.h"
#include "frmMain.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QColor kLightCyan(206, 250, 255);

template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLineEdit *infoBox(const char *name)
{
    auto *box = named(new QLineEdit, name);
    box->setEnabled(false);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Disabled, QPalette::Base, kLightCyan);
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x20, 0x20, 0x20));
    box->setPalette(palette);
    return box;
}

QTreeWidget *listView(const char *name, const QStringList &columns)
{
    auto *list = named(new QTreeWidget, name);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAlternatingRowColors(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHeaderLabels(columns);
    return list;
}

// A label that wraps instead of widening the frame; `small` for explanations.
QLabel *note(const QString &text, bool small = true)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    if (small) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.92);
        label->setFont(font);
    }
    return label;
}

} // namespace

frmAdmin::frmAdmin(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmAdmin"));
    setWindowTitle(QStringLiteral("Admin"));

    m_frames = named(new QStackedWidget, "frameStack");
    m_frameAdmin = buildRealTimeFrame();
    m_frameLogFile = buildLogFileFrame();
    m_frameMailServer = buildMailServerFrame();
    m_frameExport = buildExportFrame();
    for (QWidget *frame : {m_frameAdmin, m_frameLogFile, m_frameMailServer, m_frameExport})
        m_frames->addWidget(frame);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(buildListFrame(), 1);
    layout->addWidget(m_frames, 1);
}

frmAdmin::~frmAdmin() = default;

QWidget *frmAdmin::buildListFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Admin")), "frameList");
    auto *layout = new QVBoxLayout(frame);

    m_txtAccount = infoBox("txtAccount");
    auto *details = new QFormLayout;
    details->addRow(QStringLiteral("Account:"), m_txtAccount);
    details->addRow(QStringLiteral("Mail Server:"), infoBox("txtMailServer"));
    layout->addLayout(details);

    auto *optON = named(new QRadioButton(QStringLiteral("Check Mail ON")), "optON");
    auto *optOFF = named(new QRadioButton(QStringLiteral("Check Mail OFF")), "optOFF");
    optON->setEnabled(false);
    optOFF->setEnabled(false);
    auto *cmdCheckApply = named(new QPushButton(QStringLiteral("Change>")), "cmdCheckApply");
    cmdCheckApply->setToolTip(QStringLiteral("Turn Check Mail ON and OFF"));
    auto *options = new QVBoxLayout;
    options->setSpacing(2);
    options->addWidget(optON);
    options->addWidget(optOFF);
    auto *switchRow = new QHBoxLayout;
    switchRow->addLayout(options);
    switchRow->addStretch(1);
    switchRow->addWidget(cmdCheckApply, 0, Qt::AlignVCenter);
    layout->addLayout(switchRow);

    auto *total = new QFormLayout;
    total->addRow(QStringLiteral("Total Emails:"), infoBox("txtTotalEmails"));
    layout->addLayout(total);

    auto *list = listView("AdminListView", {QStringLiteral("Email Addresses"), QStringLiteral("Recurrence")});
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    list->header()->setStretchLastSection(false);
    layout->addWidget(list, 1);

    auto *paging = new QHBoxLayout;
    auto *page = named(new QLabel, "lblListView1");
    page->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    paging->addWidget(page, 1);
    paging->addWidget(named(new QPushButton(QStringLiteral("<Back")), "cmdPrevious"));
    paging->addWidget(named(new QPushButton(QStringLiteral("Next>")), "cmdNext"));
    layout->addLayout(paging);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(named(new QPushButton(QStringLiteral("Refresh")), "cmdRefreshList"));
    buttons->addWidget(named(new QPushButton(QStringLiteral("Delete All ")), "cmdDelete"));
    layout->addLayout(buttons);
    return frame;
}

QWidget *frmAdmin::buildRealTimeFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Real Time")), "frameAdmin");
    auto *layout = new QVBoxLayout(frame);
    layout->addWidget(new QLabel(QStringLiteral("Currently Checking Account:")));
    layout->addWidget(infoBox("txtCurrentChecking"));
    layout->addWidget(listView("LogListView", {QStringLiteral("Real-Time Log")}), 1);
    auto *row = new QHBoxLayout;
    row->addWidget(note(QStringLiteral("Display inactive when offline.")), 1);
    row->addWidget(named(new QPushButton(QStringLiteral("Clear Display")), "cmdClearDisplay"));
    layout->addLayout(row);
    return frame;
}

QWidget *frmAdmin::buildLogFileFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Log File")), "frameLogFile");
    auto *layout = new QVBoxLayout(frame);
    layout->addWidget(listView("FullLogListView", {QStringLiteral("Log File")}), 1);
    layout->addWidget(note(QStringLiteral("Log files are created when the mail server is being accessed and "
                                          "auto refresh every 100Kb Or by using the refresh button ")));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(named(new QPushButton(QStringLiteral("Delete Log")), "cmdDeleteLog"));
    row->addWidget(named(new QPushButton(QStringLiteral("Refresh")), "cmdRefresh"));
    layout->addLayout(row);
    return frame;
}

QWidget *frmAdmin::buildMailServerFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Mail Server Info")), "frameMailServer");
    auto *layout = new QVBoxLayout(frame);
    layout->addWidget(note(QStringLiteral("The FROM address of your mailings is where mail servers return "
                                          "bounced mails. REPLY TO addresses are normally used for "
                                          "unsubscribe mails.")));
    auto *form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    auto *txtEmail = named(new QLineEdit, "txtEmail");
    txtEmail->setMaxLength(100);
    auto *txtServer = named(new QLineEdit, "txtServer");
    txtServer->setMaxLength(100);
    auto *txtLogin = named(new QLineEdit, "txtLogin");
    txtLogin->setMaxLength(100);
    auto *txtPassword = named(new QLineEdit, "txtPassword");
    txtPassword->setMaxLength(50);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    form->addRow(note(QStringLiteral("Email Address for Incoming mail (POP3) Server:"), false), txtEmail);
    form->addRow(note(QStringLiteral("Incoming mail (POP3) Server:"), false), txtServer);
    form->addRow(note(QStringLiteral("Account Name Login:"), false), txtLogin);
    form->addRow(note(QStringLiteral("Password:"), false), txtPassword);
    layout->addLayout(form);
    auto *secure = new QHBoxLayout;
    secure->addWidget(named(new QCheckBox(QStringLiteral("User Secure Authentication")), "chkSecure"));
    auto *opAPOP = named(new QRadioButton(QStringLiteral("APOP")), "opAPOP");
    opAPOP->setAutoExclusive(false);
    secure->addWidget(opAPOP);
    secure->addStretch(1);
    layout->addLayout(secure);
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(named(new QPushButton(QStringLiteral("Clear")), "cmdClear"));
    row->addWidget(named(new QPushButton(QStringLiteral("Apply")), "cmdApply"));
    layout->addLayout(row);
    return frame;
}

QWidget *frmAdmin::buildExportFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Export Bounced")), "frameExport");
    new QVBoxLayout(frame);
    return frame;
}

void frmAdmin::Form_Load()
{
    CurrentScreen = ScreenAdmin;
    CurrentPage = 0;
    PageCount = 0;
    DisplayedAccount.clear();
    DisplayRecordsetOpen = false;
    SqlConnected = false;
}

void frmAdmin::Form_Unload()
{
    CloseDisplayRecset();
}

void frmAdmin::showFrame(Frame frame)
{
    switch (frame) {
    case Frame::RealTime:
        m_frames->setCurrentWidget(m_frameAdmin);
        break;
    case Frame::LogFile:
        m_frames->setCurrentWidget(m_frameLogFile);
        break;
    case Frame::MailServer:
        m_frames->setCurrentWidget(m_frameMailServer);
        break;
    case Frame::Export:
        m_frames->setCurrentWidget(m_frameExport);
        break;
    }
}

frmAdmin::Frame frmAdmin::visibleFrame() const
{
    QWidget *current = m_frames->currentWidget();
    if (current == m_frameLogFile)
        return Frame::LogFile;
    if (current == m_frameMailServer)
        return Frame::MailServer;
    if (current == m_frameExport)
        return Frame::Export;
    return Frame::RealTime;
}

void frmAdmin::FillBounceAdimistrationControlls(const QString &AccountName)
{
    m_txtAccount->setText(AccountName);
}

// The fillers below belong to the address list, the mail-server details, the log views and
// the export frame; each of those features fills its own.

void frmAdmin::FillAdminControlls(const QString &)
{
}

void frmAdmin::FillAdminListViewAndControlls(const QString &, bool)
{
}

void frmAdmin::FillMailInfoDetails(const QString &)
{
}

void frmAdmin::FillFullLogFileListView()
{
}

void frmAdmin::InitializeEmailRecurrenceDisplay()
{
}

void frmAdmin::CloseDisplayRecset()
{
    DisplayRecordsetOpen = false;
}

void frmAdmin::DisplayChangingLog(const QString &, qint32)
{
}

void frmAdmin::ExportData()
{
    guardedRun(QStringLiteral("Error in ExportData"), [] {
        // The writers are not built yet; the deferred request ends here.
        if (frmMain *main = Forms::Main())
            main->DisableShutDownTimer();
    });
}
