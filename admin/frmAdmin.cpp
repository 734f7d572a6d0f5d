/*
 * Runs the admin screen of one mail account. On the left is a paged list of bounced addresses,
 * with search, a removal filter, sorting, and copy, delete, keep and show-bounces actions. On the
 * right, a stack shows one of four frames: the real-time check log, the stored log, the
 * mail-server details with their sign-in controls, and export. The list's state is shared by its
 * handlers: DisplayedAccount, the DisplayRecordset with its open flag, CurrentPage and PageCount,
 * and the DisplayQuery that each reopening applies. Changes to stored data first ask to stop a
 * running check, and the deletions write through writeDisplayedDatabase, which reports any write
 * that could not be made.
 */
#include "admin/frmAdmin.h"

#include "data/AccountDatabaseAccess.h"
#include "data/AccountStore.h"
#include "data/CDBConnection.h"
#include "checking/CheckRunController.h"
#include "admin/ExportBouncedFrame.h"
#include "admin/frmAddressBounces.h"
#include "admin/frmUnrecognisedMail.h"
#include "kit/BounceClassCaption.h"
#include "kit/DatabaseWaitWindow.h"
#include "admin/SignInControls.h"
#include "kit/FormWidgets.h"
#include "data/LogStore.h"
#include "kit/MailServerBoxes.h"
#include "data/MessageSeam.h"
#include "data/RemovalStore.h"
#include "data/SettingsStore.h"
#include "data/VandrelError.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <iterator>

namespace {

// Background of the OFF option, set once when the list frame is built.
const QColor kGrey(192, 192, 192);
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);
// Addresses that bounced this often are shown in red.
constexpr qint16 kRecurringRate = 10;
// Minimum width of the address list, so the address has room beside the other columns.
constexpr int kAddressListWidth = 448;
// The list's column with the removal rule's reason.
constexpr int kRemoveColumn = 4;
// The search waits this long after the last key before it asks the database.
constexpr int kSearchDelayMs = 300;
// The real-time display holds at most this many lines; beyond it the oldest go in one block.
constexpr int kRealTimeLines = 22;
// Lines removed at once when the display is full. With 22 lines shown, a new line first removes 8,
// leaving 14, then adds itself for 15.
constexpr int kRealTimeTrim = 8;
// A check run lets the window paint after every line; painting the display costs more than the
// run's own work on a line, so new lines are painted together, at most this often.
constexpr int kRealTimePaintMs = 50;

// Put in front of every question asked while a check runs; the carriage return ends its line
// before the question.
const QString kCheckingRunning = QStringLiteral("System is currently checking bounced mails") + QLatin1Char('\r');

// A stored colour value laid out 00BBGGRR.
QColor colourFromValue(qint32 value)
{
    // Example: 0x000000FF gives red (255, 0, 0), and 0x00FF0000 gives blue (0, 0, 255).
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// The colour word of a stored log line; invalid for a word the view does not know, which keeps
// the list's own colour. Words are compared exactly.
QColor colourFromWord(const QString &word)
{
    if (word == QLatin1String("red"))
        return QColor(255, 0, 0);
    if (word == QLatin1String("blue"))
        return QColor(0, 0, 255);
    if (word == QLatin1String("green"))
        return QColor(0, 255, 0);
    // Both words give black; any other word gives an invalid colour.
    if (word == QLatin1String("black") || word == QLatin1String("default"))
        return QColor(0, 0, 0);
    return QColor();
}

} // namespace

// The export frame dereferences m_context.exportHost, so the context must carry one.
frmAdmin::frmAdmin(const AdminScreenContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("frmAdmin"));
    setWindowTitle(QStringLiteral("Admin"));

    m_frames = named(new QStackedWidget, "frameStack");
    m_frameAdmin = buildRealTimeFrame();
    m_frameLogFile = buildLogFileFrame();
    m_frameMailServer = buildMailServerFrame();
    m_frameExport = new ExportBouncedFrame(*m_context.exportHost, this);
    // The first widget added to an empty stack becomes its current one, so the real-time frame is
    // shown first.
    for (QWidget *frame : {m_frameAdmin, m_frameLogFile, m_frameMailServer, static_cast<QWidget *>(m_frameExport)})
        m_frames->addWidget(frame);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    // The list frame and the frame stack share the width 3 to 2.
    layout->addWidget(buildListFrame(), 3);
    layout->addWidget(m_frames, 2);

    tmrSearch = new QTimer(this);
    tmrSearch->setObjectName(QStringLiteral("tmrSearch"));
    // Single-shot and restarted by every key, so the search runs once, 300 ms after typing stops.
    tmrSearch->setSingleShot(true);
    tmrSearch->setInterval(kSearchDelayMs);
    tmrRealTimePaint = new QTimer(this);
    tmrRealTimePaint->setObjectName(QStringLiteral("tmrRealTimePaint"));
    tmrRealTimePaint->setSingleShot(true);
    // Single-shot: DisplayChangingLog starts it only when it is not already running, which bounds
    // painting to once per 50 ms.
    tmrRealTimePaint->setInterval(kRealTimePaintMs);
    connect(tmrRealTimePaint, &QTimer::timeout, this, &frmAdmin::tmrRealTimePaint_Timer);
    // Runs last because it connects widgets made by all the build steps above.
    connectHandlers();
}

frmAdmin::~frmAdmin() = default;

bool frmAdmin::checkingRunning() const
{
    // Without a check-run controller, nothing counts as running.
    return m_context.checkRun && m_context.checkRun->CheckingRunning();
}

// Asks whether to stop the running check, using the destructive form when `deletes` is set. A no
// shows `refusal` and returns false. A yes requests the cancel and returns true; no question is
// asked again.
bool frmAdmin::stopCheckingFor(const QString &question, const QString &refusal, bool deletes)
{
    if (!(deletes ? msgYesNoDestructive(kCheckingRunning + question) : msgYesNo(kCheckingRunning + question))) {
        msgInformation(refusal);
        return false;
    }
    if (m_context.checkRun)
        m_context.checkRun->CancelCheckingMail();
    return true;
}

QWidget *frmAdmin::buildListFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Admin")), "frameList");
    auto *layout = new QVBoxLayout(frame);

    txtAccount = infoBox("txtAccount");
    txtMailServer = infoBox("txtMailServer");
    auto *details = new QFormLayout;
    details->addRow(QStringLiteral("Account:"), txtAccount);
    details->addRow(QStringLiteral("Mail Server:"), txtMailServer);
    layout->addLayout(details);

    optON = named(new QRadioButton(QStringLiteral("Check Mail ON")), "optON");
    optOFF = named(new QRadioButton(QStringLiteral("Check Mail OFF")), "optOFF");
    // Both options start disabled; ChangeONOFFColour enables the selected one once an account is
    // filled in.
    optON->setEnabled(false);
    optOFF->setEnabled(false);
    // OFF gets a grey, filled background that stays whatever it shows.
    QPalette grey = optOFF->palette();
    grey.setColor(QPalette::Window, kGrey);
    optOFF->setPalette(grey);
    optOFF->setAutoFillBackground(true);
    cmdCheckApply = named(new QPushButton(QStringLiteral("Change>")), "cmdCheckApply");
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

    txtTotalEmails = infoBox("txtTotalEmails");
    auto *total = new QFormLayout;
    total->addRow(QStringLiteral("Total Emails:"), txtTotalEmails);
    layout->addLayout(total);

    txtSearch = named(new QLineEdit, "txtSearch");
    txtSearch->setPlaceholderText(QStringLiteral("Part of an address"));
    txtSearch->setClearButtonEnabled(true);
    chkOnlyToRemove = named(new QCheckBox(QStringLiteral("Only addresses to remove")), "chkOnlyToRemove");
    chkOnlyToRemove->setToolTip(QStringLiteral("The addresses the removal rule of the Start-Up Settings selects"));
    auto *search = new QFormLayout;
    search->addRow(QStringLiteral("Search:"), txtSearch);
    search->addRow(QString(), chkOnlyToRemove);
    layout->addLayout(search);

    // The column order matches the sort handler's column table and kRemoveColumn, 4.
    AdminListView = listView("AdminListView", {QStringLiteral("Email Addresses"), QStringLiteral("Recurrence"),
                                               QStringLiteral("Class"), QStringLiteral("Status"),
                                               QStringLiteral("Remove")});
    // Several addresses can be selected for copy, delete and keep.
    AdminListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Room for the address beside the three short columns; an address wider than its column
    // keeps both ends, and its tip shows it whole.
    AdminListView->setMinimumWidth(kAddressListWidth);
    AdminListView->setTextElideMode(Qt::ElideMiddle);
    QHeaderView *header = AdminListView->header();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The address column takes the spare width; the others size to their contents.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    // The short columns are measured on the lines in view, not on every line of a long page.
    header->setResizeContentsPrecision(0);
    // The database sorts, a page at a time; the header only shows and flips the order.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // This is set before connectHandlers, so it does not run the sort handler.
    header->setSortIndicator(0, Qt::AscendingOrder);
    layout->addWidget(AdminListView, 1);

    mnuCopyAddresses = named(new QAction(QStringLiteral("Copy"), this), "mnuCopyAddresses");
    mnuCopyAddresses->setShortcut(QKeySequence::Copy);
    mnuDeleteAddresses = named(new QAction(QStringLiteral("Delete"), this), "mnuDeleteAddresses");
    mnuDeleteAddresses->setShortcut(QKeySequence::Delete);
    mnuDeleteAll = named(new QAction(QStringLiteral("Delete All"), this), "mnuDeleteAll");
    mnuShowBounces = named(new QAction(QStringLiteral("Show bounces"), this), "mnuShowBounces");
    mnuKeepAddress = named(new QAction(QStringLiteral("Keep this address"), this), "mnuKeepAddress");
    mnuKeepAddress->setToolTip(QStringLiteral("Its bounces so far no longer count toward removing it"));
    // This order is the order of the context menu.
    for (QAction *action : {mnuShowBounces, mnuCopyAddresses, mnuKeepAddress, mnuDeleteAddresses, mnuDeleteAll}) {
        // The keys work while the list has the focus, before the list's own Ctrl+C (which
        // copies one cell).
        action->setShortcutContext(Qt::WidgetShortcut);
        AdminListView->addAction(action);
    }
    // The list's actions form its right-click menu.
    AdminListView->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto *paging = new QHBoxLayout;
    lblListView1 = named(new QLabel, "lblListView1");
    lblListView1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cmdPrevious = named(new QPushButton(QStringLiteral("<Back")), "cmdPrevious");
    cmdNext = named(new QPushButton(QStringLiteral("Next>")), "cmdNext");
    paging->addWidget(lblListView1, 1);
    paging->addWidget(cmdPrevious);
    paging->addWidget(cmdNext);
    layout->addLayout(paging);

    auto *buttons = new QHBoxLayout;
    cmdRefreshList = named(new QPushButton(QStringLiteral("Refresh")), "cmdRefreshList");
    cmdDelete = named(new QPushButton(QStringLiteral("Delete All ")), "cmdDelete");
    buttons->addStretch(1);
    buttons->addWidget(cmdRefreshList);
    buttons->addWidget(cmdDelete);
    layout->addLayout(buttons);
    return frame;
}

QWidget *frmAdmin::buildRealTimeFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Real Time")), "frameAdmin");
    auto *layout = new QVBoxLayout(frame);
    txtCurrentChecking = infoBox("txtCurrentChecking");
    LogListView = listView("LogListView", {QStringLiteral("Real-Time Log")});
    cmdClearDisplay = named(new QPushButton(QStringLiteral("Clear Display")), "cmdClearDisplay");
    layout->addWidget(new QLabel(QStringLiteral("Currently Checking Account:")));
    layout->addWidget(txtCurrentChecking);
    layout->addWidget(LogListView, 1);
    auto *row = new QHBoxLayout;
    row->addWidget(note(QStringLiteral("Display inactive when offline.")), 1);
    row->addWidget(cmdClearDisplay);
    layout->addLayout(row);
    return frame;
}

QWidget *frmAdmin::buildLogFileFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Log File")), "frameLogFile");
    auto *layout = new QVBoxLayout(frame);
    FullLogListView = listView("FullLogListView", {QStringLiteral("Log File")});
    cmdDeleteLog = named(new QPushButton(QStringLiteral("Delete Log")), "cmdDeleteLog");
    cmdRefresh = named(new QPushButton(QStringLiteral("Refresh")), "cmdRefresh");
    layout->addWidget(FullLogListView, 1);
    layout->addWidget(note(QStringLiteral("Log files are created when the mail server is being accessed and "
                                          "auto refresh every 100Kb Or by using the refresh button ")));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cmdDeleteLog);
    row->addWidget(cmdRefresh);
    layout->addLayout(row);
    return frame;
}

QWidget *frmAdmin::buildMailServerFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Mail Server Info")), "frameMailServer");
    auto *layout = new QVBoxLayout(frame);
    // The fields scroll above the buttons: with a sign-in of a custom provider they are more than
    // the window's least height holds, and squeezed they would cut their captions.
    auto *fields = new QWidget;
    auto *fieldsLayout = new QVBoxLayout(fields);
    fieldsLayout->setContentsMargins(0, 0, 0, 0);
    // The scroll area takes all the frame's spare height; the button row stays below it.
    layout->addWidget(verticalScrollArea("scrMailServer", fields), 1);
    // The next lines read txtServer and the other boxes, so they must be added and published to
    // this window first.
    m_mailServerBoxes = MailServerBoxes::addTo(fieldsLayout, MailServerBoxes::Labels::Above);
    m_mailServerBoxes.publishTo(this);
    signInControls = new SignInControls({txtServer, txtMailPort, txtLogin, txtPassword, chkSecure, opAPOP});
    // Returns null while no check-run controller is present.
    signInControls->setEngine([this] { return m_context.checkRun ? m_context.checkRun->engineObject() : nullptr; });
    fieldsLayout->addWidget(signInControls);
    fieldsLayout->addStretch(1);
    cmdClear = named(new QPushButton(QStringLiteral("Clear")), "cmdClear");
    cmdApply = named(new QPushButton(QStringLiteral("Apply")), "cmdApply");
    // Default button: the Enter connections below also route to it.
    cmdApply->setDefault(true);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cmdClear);
    row->addWidget(cmdApply);
    layout->addLayout(row);
    return frame;
}

void frmAdmin::connectHandlers()
{
    connect(cmdCheckApply, &QPushButton::clicked, this, &frmAdmin::cmdCheckApply_Click);
    connect(cmdNext, &QPushButton::clicked, this, &frmAdmin::cmdNext_Click);
    connect(cmdPrevious, &QPushButton::clicked, this, &frmAdmin::cmdPrevious_Click);
    connect(cmdRefreshList, &QPushButton::clicked, this, &frmAdmin::cmdRefreshList_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmAdmin::cmdDelete_Click);
    connect(txtSearch, &QLineEdit::textChanged, this, &frmAdmin::txtSearch_Change);
    connect(tmrSearch, &QTimer::timeout, this, &frmAdmin::tmrSearch_Timer);
    connect(AdminListView->header(), &QHeaderView::sortIndicatorChanged, this, &frmAdmin::AdminListView_SortChanged);
    connect(mnuCopyAddresses, &QAction::triggered, this, &frmAdmin::CopySelectedAddresses);
    connect(mnuDeleteAddresses, &QAction::triggered, this, &frmAdmin::DeleteSelectedAddresses);
    // The menu entry clicks the button, so it goes through the same confirmation and write.
    connect(mnuDeleteAll, &QAction::triggered, cmdDelete, &QPushButton::click);
    connect(mnuShowBounces, &QAction::triggered, this, &frmAdmin::ShowBounces);
    connect(mnuKeepAddress, &QAction::triggered, this, &frmAdmin::KeepSelectedAddresses);
    connect(chkOnlyToRemove, &QCheckBox::toggled, this, &frmAdmin::chkOnlyToRemove_Click);
    // Double click or Enter, or a single click where the desktop opens items so.
    connect(AdminListView, &QTreeWidget::itemActivated, this, &frmAdmin::ShowBounces);
    // Each command that works on a selection is enabled only while at least one address is
    // selected.
    const auto followSelection = [this] {
        const bool selected = !AdminListView->selectedItems().isEmpty();
        mnuShowBounces->setEnabled(selected);
        mnuCopyAddresses->setEnabled(selected);
        mnuDeleteAddresses->setEnabled(selected);
        mnuKeepAddress->setEnabled(selected);
    };
    connect(AdminListView, &QTreeWidget::itemSelectionChanged, this, followSelection);
    // Run once now, so the commands start disabled with an empty list.
    followSelection();
    connect(cmdClearDisplay, &QPushButton::clicked, this, &frmAdmin::cmdClearDisplay_Click);
    connect(cmdRefresh, &QPushButton::clicked, this, &frmAdmin::cmdRefresh_Click);
    connect(cmdDeleteLog, &QPushButton::clicked, this, &frmAdmin::cmdDeleteLog_Click);
    // The box's handling runs whenever its state changes, by a click or by the code.
    connect(chkSecure, &QCheckBox::toggled, this, &frmAdmin::chkSecure_Click);
    connect(cmdClear, &QPushButton::clicked, this, &frmAdmin::cmdClear_Click);
    connect(cmdApply, &QPushButton::clicked, this, &frmAdmin::cmdApply_Click);
    // Enter in any box is the default button.
    for (QLineEdit *box : {txtEmail, txtServer, txtMailPort, txtLogin, txtPassword})
        connect(box, &QLineEdit::returnPressed, cmdApply, &QPushButton::click);
}

// --- load and unload ----------------------------------------------------------------------------

void frmAdmin::Form_Load()
{
    // Resets the list to no page and no account, so the next FillAdminListViewAndControls opens
    // the list even for the same name.
    guardedRun(QStringLiteral("Error in FormLoad"), [&] {
        CurrentPage = 0;
        PageCount = 0;
        DisplayedAccount.clear();
        DisplayRecordsetOpen = false;
        DisplayRecordset.close();
        m_frameExport->SqlConnected = false;
    });
}

void frmAdmin::Form_Unload()
{
    // Closes the recordset and clears its flag in that order, so no later handler pages through a
    // closed recordset.
    DisplayRecordset.close();
    DisplayRecordsetOpen = false;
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
    // Any widget not matched below counts as the real-time frame.
    QWidget *current = m_frames->currentWidget();
    if (current == m_frameLogFile)
        return Frame::LogFile;
    if (current == m_frameMailServer)
        return Frame::MailServer;
    if (current == m_frameExport)
        return Frame::Export;
    return Frame::RealTime;
}

// --- the account and its check switch ----------------------------------------------------------

void frmAdmin::FillBounceAdimistrationControls(const QString &AccountName)
{
    guardedRun(QStringLiteral("Error in FillBounceAdimistrationControlls"),
               [&] { txtAccount->setText(AccountName); });
}

void frmAdmin::FillAdminControls(const QString &AccountName)
{
    guardedRun(QStringLiteral("Error in FillAdminControlls"), [&] {
        // An account with no stored switch gets a default CheckSwitch; only Status 1 shows ON, and
        // every other value shows OFF.
        const auto found = readCheckSwitch(SettingsConnection().ConnBounce, AccountName);
        const CheckSwitch checkSwitch = found.value_or(CheckSwitch());
        // Option buttons of one group: selecting one deselects the other.
        if (checkSwitch.Status == 1)
            optON->setChecked(true);
        else
            optOFF->setChecked(true);
        ChangeONOFFColour();
        txtMailServer->setText(checkSwitch.Pop3Server);
    });
}

void frmAdmin::cmdCheckApply_Click()
{
    guardedRun(QStringLiteral("Error in cmdCheckApply_Click"), [&] {
        // Flips the selection, stores it for the selected account, then recolours, which
        // re-enables the selected option only.
        if (optON->isChecked()) {
            optON->setEnabled(false);
            optOFF->setEnabled(true);
            optOFF->setChecked(true);
        } else {
            optOFF->setEnabled(false);
            optON->setEnabled(true);
            optON->setChecked(true);
        }
        StoreMailCheckPositon();
        ChangeONOFFColour();
    });
}

void frmAdmin::StoreMailCheckPositon()
{
    guardedRun(QStringLiteral("Error in StoreMailCheckPositon"), [&] {
        // Writes for the context's selected account, not the name in txtAccount: 1 for ON, 0 for
        // OFF.
        storeAccountStatus(SettingsConnection().ConnBounce, m_context.selectedAccountName(),
                                  optON->isChecked() ? 1 : 0);
    });
}

void frmAdmin::ChangeONOFFColour()
{
    guardedRun(QStringLiteral("Error in ChangeONOFFColour"), [&] {
        // The selected option stays enabled and the other is disabled, so only Change> switches
        // them; ON shows red, OFF black.
        const bool on = optON->isChecked();
        optON->setEnabled(on);
        optOFF->setEnabled(!on);
        setTextColour(optON, on ? kRed : kBlack);
        setTextColour(optOFF, kBlack);
    });
}

// --- the address list ------------------------------------------------------------------------

void frmAdmin::FillAdminListViewAndControls(const QString &AccountName, bool Refresh)
{
    guardedRun(QStringLiteral("Error in FillAdminListViewAndControlls"), [&] {
        // The same account is not reopened unless a refresh is asked for.
        if (AccountName == DisplayedAccount && !Refresh)
            return;
        DisplayedAccount = AccountName;
        showListPage(1);
    });
}

void frmAdmin::showListPage(qint32 page)
{
    // Each call reopens the recordset, so the removal rule, the search text, the filter and the
    // page size are all applied afresh.
    CurrentPage = 1;
    if (DisplayRecordsetOpen)
        DisplayRecordset.close();
    // The rule as of now: its window moves on with every opening.
    const RemovalRule rule = RemovalStore::currentRule(SettingsConnection().ConnBounce);
    // The rule is passed by address and lives only for this call.
    DisplayRecordset.open(DisplayConnection().ConnBounce, DisplayedAccount, DisplayQuery, m_context.pageSize(), &rule);
    DisplayRecordsetOpen = true;
    // An empty result clears the list, the page label and both buttons, and leaves the page
    // numbers at 0.
    if (DisplayRecordset.recordCount() == 0) {
        PageCount = 0;
        CurrentPage = 0;
        txtTotalEmails->setText(QStringLiteral("0"));
        AdminListView->clear();
        cmdNext->setEnabled(false);
        cmdPrevious->setEnabled(false);
        lblListView1->clear();
        return;
    }
    txtTotalEmails->setText(QString::number(DisplayRecordset.recordCount()));
    DisplayRecordset.setPageSize(m_context.pageSize());
    showOpenListPage(page);
}

void frmAdmin::showOpenListPage(qint32 page)
{
    PageCount = DisplayRecordset.pageCount();
    // Clamps the requested page. After a delete that shrinks the list from 5 pages to 4, a request
    // for page 5 shows page 4.
    CurrentPage = qBound(1, page, PageCount);
    lblListView1->clear();
    showAddresses(DisplayRecordset.page(DisplayConnection().ConnBounce, CurrentPage));
    enablePageButtons();
    lblListView1->setText(QStringLiteral("Page ") + QString::number(CurrentPage) + QStringLiteral(" of ")
                          + QString::number(PageCount));
}

void frmAdmin::FillNextOrPreviousPage(bool Forward)
{
    guardedRun(QStringLiteral("Error in FillNextOrPreviousPage"), [&] {
        // Paging does nothing until a list has been opened.
        if (!DisplayRecordsetOpen)
            return;
        // Next is disabled on the last page and Back on the first by enablePageButtons, and that
        // keeps the step in range.
        CurrentPage += Forward ? 1 : -1;
        if (CurrentPage > PageCount)
            return;
        // The page count is read again before the page is shown.
        PageCount = DisplayRecordset.pageCount();
        showAddresses(DisplayRecordset.page(DisplayConnection().ConnBounce, CurrentPage));
        enablePageButtons();
        lblListView1->setText(QStringLiteral("Page ") + QString::number(CurrentPage) + QStringLiteral(" of ")
                              + QString::number(PageCount));
    });
}

void frmAdmin::showAddresses(const QVector<AddressRow> &rows)
{
    AdminListView->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (const AddressRow &row : rows) {
        // The cells follow the header: address, recurrence, class, status, removal reason.
        auto *item = new QTreeWidgetItem({row.Email, QString::number(row.Rate), bounceClassCaption(row.bounceClass),
                                          row.lastStatus, row.removal});
        const QString bounced = row.lastBounced.isEmpty() ? QString() : QStringLiteral("Last bounced ") + row.lastBounced;
        for (int column = 0; column < item->columnCount(); ++column) {
            if (!bounced.isEmpty())
                item->setToolTip(column, bounced);
            // Rate 10 or more paints the whole row red; 9 stays in the list's colour.
            if (row.Rate >= kRecurringRate)
                item->setForeground(column, kRed);
        }
        // The whole address, however narrow its column.
        item->setToolTip(0, bounced.isEmpty() ? row.Email : row.Email + QLatin1Char('\n') + bounced);
        // A removal reason marks the address as selected by the rule. toRemove tells whether it
        // will go; otherwise keeping it protects it.
        if (!row.removal.isEmpty())
            item->setToolTip(kRemoveColumn, row.toRemove ? QStringLiteral("To remove: ") + row.removal
                                                         : QStringLiteral("Protected: the rule would remove it"));
        items.append(item);
    }
    AdminListView->addTopLevelItems(items);
    // Laid out now, the list takes its new scroll range at once; laid out later, the scroll it
    // then makes shifts the old page's picture on screen, which nothing draws over.
    AdminListView->doItemsLayout();
    AdminListView->viewport()->update();
}

void frmAdmin::enablePageButtons()
{
    // Example: on page 3 of 3, Next is off and Back is on; on page 1 of 1, both are off.
    cmdNext->setEnabled(CurrentPage < PageCount);
    cmdPrevious->setEnabled(CurrentPage > 1);
}

void frmAdmin::CloseDisplayRecset()
{
    guardedRun(QStringLiteral("Error in CloseDisplayRecset"), [&] {
        if (DisplayRecordsetOpen)
            DisplayRecordset.close();
        DisplayRecordsetOpen = false;
    });
}

void frmAdmin::cmdNext_Click()
{
    FillNextOrPreviousPage(true);
}

void frmAdmin::cmdPrevious_Click()
{
    FillNextOrPreviousPage(false);
}

void frmAdmin::cmdRefreshList_Click()
{
    guardedRun(QStringLiteral("Error in cmdRefreshList_Click"),
               [&] { FillAdminListViewAndControls(DisplayedAccount, true); });
}

// While a check runs, agreeing to stop it stands for the confirmation, and no second delete
// question is asked.
bool frmAdmin::confirmAddressDelete(const QString &which)
{
    if (checkingRunning())
        return stopCheckingFor(QStringLiteral("Do you want to stop checking mails and delete e-mail addresses?"),
                               QStringLiteral("Mails cannot be deleted while checking bounces"), true);
    return msgYesNoDestructive(QStringLiteral("Do you want to delete the ") + which + QStringLiteral(" e-mail addresses")
                    + QLatin1Char('\r') + QStringLiteral("in Account: ") + DisplayedAccount + QStringLiteral("?"));
}

// Runs `write` with the wait window on the displayed account's database. Only a held write access
// counts as success; any other result shows why nothing was written, followed by `undone`, and
// returns false.
bool frmAdmin::writeDisplayedDatabase(const std::function<void()> &write, const QString &undone)
{
    using AccountDatabaseAccess::WriteAccess;
    QSqlDatabase &db = DisplayConnection().ConnBounce;
    const WriteAccess access = writeShowingWait(db, DisplayedAccount, this, write);
    if (access == WriteAccess::Held)
        return true;
    msgExclamation(AccountDatabaseAccess::notWrittenReason(access, db, DisplayedAccount) + QStringLiteral(". ")
                   + undone);
    return false;
}

void frmAdmin::cmdDelete_Click()
{
    guardedRun(QStringLiteral("Error in cmdDelete_Click"), [&] {
        if (!confirmAddressDelete(QStringLiteral("complete")))
            return;
        // The write needs no captures because it reaches the connection through
        // DisplayConnection().
        if (!writeDisplayedDatabase([] { BouncedAddressStore::deleteAllAddresses(DisplayConnection().ConnBounce); },
                                    QStringLiteral("Nothing was deleted.")))
            return;
        // The forced refresh reopens the list at page 1 with the new count.
        FillAdminListViewAndControls(DisplayedAccount, true);
        msgInformation(QStringLiteral("Successfully deleted e-mail addresses!"));
    });
}

QStringList frmAdmin::selectedAddresses() const
{
    QStringList addresses;
    // Addresses are collected in list order, from column 0, the full text whatever the display
    // elides.
    for (int i = 0; i < AdminListView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = AdminListView->topLevelItem(i);
        if (item->isSelected())
            addresses << item->text(0);
    }
    return addresses;
}

void frmAdmin::CopySelectedAddresses()
{
    guardedRun(QStringLiteral("Error in CopySelectedAddresses"), [&] {
        const QStringList addresses = selectedAddresses();
        if (!addresses.isEmpty())
            QApplication::clipboard()->setText(addresses.join(QLatin1Char('\n')));
    });
}

void frmAdmin::DeleteSelectedAddresses()
{
    guardedRun(QStringLiteral("Error in DeleteSelectedAddresses"), [&] {
        const QStringList addresses = selectedAddresses();
        if (addresses.isEmpty() || !confirmAddressDelete(QStringLiteral("selected")))
            return;
        const auto deleteSelected = [&] {
            BouncedAddressStore::deleteAddresses(DisplayConnection().ConnBounce, DisplayedAccount, addresses);
        };
        if (!writeDisplayedDatabase(deleteSelected, QStringLiteral("Nothing was deleted.")))
            return;
        // Reopening recounts the list; showListPage clamps the old page number if the list now has
        // fewer pages.
        showListPage(CurrentPage);
        msgInformation(QStringLiteral("Successfully deleted e-mail addresses!"));
    });
}

void frmAdmin::KeepSelectedAddresses()
{
    guardedRun(QStringLiteral("Error in KeepSelectedAddresses"), [&] {
        const QStringList addresses = selectedAddresses();
        if (addresses.isEmpty())
            return;   // the command is disabled without a selection
        // Keeping asks nothing more than whether to stop a running check.
        if (checkingRunning()
            && !stopCheckingFor(QStringLiteral("Do you want to stop checking mails and keep the selected addresses?"),
                                QStringLiteral("Addresses cannot be kept while checking bounces")))
            return;
        // Unlike the deletions, this write goes directly to the store, without the wait window.
        RemovalStore::keepAddresses(DisplayConnection().ConnBounce, DisplayedAccount, addresses);
        showListPage(CurrentPage);
        m_frameExport->refreshCount();
    });
}

void frmAdmin::chkOnlyToRemove_Click()
{
    guardedRun(QStringLiteral("Error in chkOnlyToRemove_Click"), [&] {
        // The filter is stored at once; with no list open, it applies when one opens.
        DisplayQuery.onlyToRemove = chkOnlyToRemove->isChecked();
        if (DisplayRecordsetOpen)
            showListPage(1);
    });
}

void frmAdmin::txtSearch_Change()
{
    // Each change restarts the wait, so only the pause after the last key queries.
    tmrSearch->start();
}

void frmAdmin::tmrSearch_Timer()
{
    guardedRun(QStringLiteral("Error in tmrSearch_Timer"), [&] {
        tmrSearch->stop();
        // Text that ends up as it was, for example a character typed and erased within 300 ms,
        // makes no query.
        if (DisplayQuery.contains == txtSearch->text())
            return;
        DisplayQuery.contains = txtSearch->text();
        if (DisplayRecordsetOpen)
            showListPage(1);
    });
}

void frmAdmin::AdminListView_SortChanged(int column, Qt::SortOrder order)
{
    guardedRun(QStringLiteral("Error in AdminListView_SortChanged"), [&] {
        using Column = AddressListQuery::Column;
        // Indexed by header column; it must follow the captions of AdminListView.
        static const Column columns[] = {Column::Email, Column::Rate, Column::BounceClass, Column::LastStatus,
                                         Column::Remove};
        // A column outside the table changes nothing.
        if (column < 0 || column >= int(std::size(columns)))
            return;
        DisplayQuery.sortColumn = columns[column];
        DisplayQuery.descending = order == Qt::DescendingOrder;
        // The order of the verdicts needs every address judged: the list opens again.
        if (DisplayQuery.sortColumn == Column::Remove) {
            if (DisplayRecordsetOpen)
                showListPage(1);
            return;
        }
        // The same rows in another order: no need to count them again.
        DisplayRecordset.setOrder(DisplayQuery.sortColumn, DisplayQuery.descending);
        // With an empty or closed list, nothing is shown again.
        if (DisplayRecordsetOpen && DisplayRecordset.recordCount() > 0)
            showOpenListPage(1);
    });
}

void frmAdmin::ShowBounces()
{
    guardedRun(QStringLiteral("Error in ShowBounces"), [&] {
        // The focused item is used if it is selected; otherwise the first selected one is used.
        // Column 1 gives the counted bounces.
        QTreeWidgetItem *item = AdminListView->currentItem();
        if (!item || !item->isSelected()) {
            const QList<QTreeWidgetItem *> selected = AdminListView->selectedItems();
            item = selected.isEmpty() ? nullptr : selected.first();
        }
        if (!item)
            return;   // the command is disabled without a selection
        // The window has this one as its parent, so AccountDataChanged finds it among its
        // ArchiveWindow children and refreshes it.
        auto *window = new frmAddressBounces(DisplayConnection().ConnBounce, item->text(0), item->text(1).toInt(), this);
        window->show();
    });
}

void frmAdmin::ShowUnrecognisedMail(const QString &AccountName)
{
    guardedRun(QStringLiteral("Error in ShowUnrecognisedMail"), [&] {
        auto *window = new frmUnrecognisedMail(DisplayConnection().ConnBounce, AccountName, this);
        window->show();
    });
}

void frmAdmin::AccountDataChanged(const QString &AccountName)
{
    guardedRun(QStringLiteral("Error in AccountDataChanged"), [&] {
        // Only changes to the account on display reload the page, at the same page number, clamped
        // if needed.
        if (DisplayRecordsetOpen && AccountName == DisplayedAccount)
            showListPage(CurrentPage);
        // The export's count and the windows opened from here read the account on display.
        if (AccountName == DisplayedAccount) {
            m_frameExport->refreshCount();
            for (ArchiveWindow *window : findChildren<ArchiveWindow *>())
                window->refresh();
        }
    });
}

// --- mail-server details ------------------------------------------------------------------------

void frmAdmin::FillMailInfoDetails(const QString &AccountName)
{
    guardedRun(QStringLiteral("Error in FillMailInfoDetails"), [&] {
        // An account with no stored details fills every box from a default MailServerDetails.
        const MailServerDetails details =
            readMailServerDetails(SettingsConnection().ConnBounce, AccountName)
                .value_or(MailServerDetails());
        txtEmail->setText(details.Email);
        txtLogin->setText(details.Login);
        txtPassword->setText(details.Password);
        txtServer->setText(details.Pop3Server);
        // A port of 0 or less leaves the box empty.
        txtMailPort->setText(details.Pop3Port > 0 ? QString::number(details.Pop3Port) : QString());
        chkLeaveNonBounces->setChecked(details.LeaveNonBounces);
        m_mailServerBoxes.showSettingsPort();
        // "NO" unchecks secure and disables APOP. Any other value checks secure and enables APOP,
        // and only "APOP" also selects it.
        if (details.Secure != QLatin1String("NO")) {
            chkSecure->setChecked(true);
            opAPOP->setEnabled(true);
            if (details.Secure == QLatin1String("APOP"))
                opAPOP->setChecked(true);
        } else {
            chkSecure->setChecked(false);
            opAPOP->setChecked(false);
            opAPOP->setEnabled(false);
        }
        // The sign-in controls load after the boxes they follow.
        signInControls->load(AccountName);
    });
}

void frmAdmin::chkSecure_Click()
{
    // Also runs when the code sets the box, through the toggled connection.
    guardedRun(QStringLiteral("Error in chkSecure_Click"), [&] { m_mailServerBoxes.followSecureBox(); });
}

void frmAdmin::cmdClear_Click()
{
    guardedRun(QStringLiteral("Error in cmdClear_Click"), [&] { ClearMailControls(); });
}

void frmAdmin::ClearMailControls()
{
    guardedRun(QStringLiteral("Error in ClearMailControlls"), [&] {
        // Only the five text boxes are cleared; the check boxes, the port choice and the sign-in
        // stay as they are.
        for (QLineEdit *box : {txtEmail, txtServer, txtMailPort, txtLogin, txtPassword})
            box->clear();
    });
}

void frmAdmin::cmdApply_Click()
{
    const MessageCollector oneBox;
    guardedRun(QStringLiteral("Error in cmdApply_Click"), [&] {
        if (checkingRunning()
            && !stopCheckingFor(QStringLiteral("Do you want to stop checking mails and make changes?"),
                                QStringLiteral("Changes cannot be made while checking ,mails!")))
            return;
        // Checked in this order, and the first empty box gives the only message.
        const std::pair<QLineEdit *, const char *> required[] = {
            {txtAccount, "Account name not selected!"},
            {txtEmail, "Enter an Email Address!"},
            {txtServer, "Enter an Incomming POP3 Server!"},
            {txtLogin, "Enter the POP3 Login name!"},
            {txtPassword, "Enter the POP3 Password!"},
        };
        for (const auto &[box, message] : required) {
            // An account that signs in with OAuth 2.0 needs no password.
            if (box == txtPassword && signInControls->usesOAuth())
                continue;
            if (box->text().isEmpty()) {
                msgError(QLatin1String(message));
                return;
            }
        }
        int port = 0;
        // The port is read and checked before anything is stored.
        if (const QString problem = m_mailServerBoxes.readPort(port); !problem.isEmpty()) {
            msgError(problem);
            return;
        }
        // A sign-in choice that cannot be stored stops the whole apply before the details are
        // written.
        if (const QString problem = signInControls->choiceProblem(); !problem.isEmpty()) {
            msgError(problem);
            return;
        }
        // Unchecked stores "NO"; checked stores "APOP" with APOP selected, otherwise "MSN", which
        // are the values FillMailInfoDetails reads back.
        QString secure = QStringLiteral("NO");
        if (chkSecure->isChecked())
            secure = opAPOP->isChecked() ? QStringLiteral("APOP") : QStringLiteral("MSN");
        UpadateDatabase(txtAccount->text(), txtEmail->text(), txtServer->text(), txtLogin->text(),
                        txtPassword->text(), secure, port, chkLeaveNonBounces->isChecked());
        // The sign-in choice is stored after the other details, under the same account name.
        signInControls->store(txtAccount->text());
    });
}

void frmAdmin::UpadateDatabase(const QString &AccountName, const QString &Email, const QString &Pop3Server,
                               const QString &Login, const QString &Password, const QString &Secure, int Pop3Port,
                               bool LeaveNonBounces)
{
    guardedRun(QStringLiteral("Error in UpadateDatabase"), [&] {
        updateMailServerDetails(SettingsConnection().ConnBounce, AccountName,
                                {Email, Pop3Server, Login, Password, Secure, Pop3Port, LeaveNonBounces});
    });
}

// --- real-time display and stored log -----------------------------------------------------------

void frmAdmin::DisplayChangingLog(const QString &Message, qint32 Colour)
{
    guardedRun(QStringLiteral("Error in DisplayRealTimeLog"), [&] {
        // Example: at 22 lines, the 8 oldest go before the new line is added.
        if (LogListView->topLevelItemCount() > kRealTimeLines - 1) {
            for (int i = 0; i < kRealTimeTrim; ++i)
                delete LogListView->takeTopLevelItem(0);
        }
        LogListView->addTopLevelItem(logLine(Message, colourFromValue(Colour)));
        // The first line after a paint turns updates off and starts the timer; lines arriving
        // within the next 50 ms are added unpainted.
        if (!tmrRealTimePaint->isActive()) {
            LogListView->setUpdatesEnabled(false);
            tmrRealTimePaint->start();
        }
    });
}

void frmAdmin::tmrRealTimePaint_Timer()
{
    // Enabling updates again repaints the list with every line added meanwhile.
    LogListView->setUpdatesEnabled(true);
}

void frmAdmin::cmdClearDisplay_Click()
{
    guardedRun(QStringLiteral("Error in cmdClearDisplay_Click"), [&] {
        if (LogListView->topLevelItemCount() > 1)
            LogListView->clear();
    });
}

void frmAdmin::FillFullLogFileListView()
{
    guardedRun(QStringLiteral("Error in FillFullLogFileListView"), [&] {
        // The stored log comes from the display connection and replaces the whole list.
        const QVector<LogLine> lines = LogStore::readLog(DisplayConnection().ConnBounce);
        FullLogListView->clear();
        QList<QTreeWidgetItem *> items;
        items.reserve(lines.size());
        for (const LogLine &line : lines)
            items.append(logLine(line.Text, colourFromWord(line.Colour)));
        FullLogListView->addTopLevelItems(items);
    });
}

void frmAdmin::cmdRefresh_Click()
{
    guardedRun(QStringLiteral("Error in cmdRefresh_Click"), [&] { FillFullLogFileListView(); });
}

void frmAdmin::cmdDeleteLog_Click()
{
    guardedRun(QStringLiteral("Error in cmdDeleteLog_Click"), [&] {
        // Here a confirmed stop is followed by the clear question as well, so both must be
        // answered yes.
        if (checkingRunning()
            && !stopCheckingFor(QStringLiteral("Do you want to stop checking mails and delete contents in log file?"),
                                QStringLiteral("Log file cannot be cleared while checking bounces")))
            return;
        if (!msgYesNoDestructive(QStringLiteral("Do you want to clear the complete log file") + QLatin1Char('\r')
                      + QStringLiteral("for  Account: ") + DisplayedAccount + QStringLiteral("?")))
            return;
        // On success, the list is filled again from the now-empty stored log.
        if (!writeDisplayedDatabase([] { LogStore::clearLog(DisplayConnection().ConnBounce); },
                                    QStringLiteral("The log file was not cleared.")))
            return;
        FillFullLogFileListView();
        msgInformation(QStringLiteral("Successfully cleared log file!"));
    });
}

// --- export -------------------------------------------------------------------------------------

void frmAdmin::InitializeEmailRecurrenceDisplay()
{
    // The export calls pass straight to the export frame.
    m_frameExport->InitializeEmailRecurrenceDisplay();
}

void frmAdmin::ExportData()
{
    m_frameExport->ExportData();
}

void frmAdmin::SetLocation(const QString &path)
{
    m_frameExport->SetLocation(path);
}
