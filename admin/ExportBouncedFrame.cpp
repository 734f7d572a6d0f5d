/*
 * Builds the Export Bounced panel and handles its controls. Ten options choose which bounced
 * addresses go out, with a recurrence spinner and a live count beside them. The medium is a text
 * or CSV file, a new SQLite database file, an existing database table and field, or a server
 * database reached through an ODBC driver. The handlers keep one medium frame visible and fill
 * table and field lists through the controller's ExportConnection. exportChoices gathers the state
 * of every control into one value, and the Export button hands the work to m_controller.
 */
#include "admin/ExportBouncedFrame.h"

#include "data/BouncedAddressStore.h"
#include "data/CDBConnection.h"
#include "export/ExistingDatabaseWriter.h"
#include "kit/FormWidgets.h"
#include "data/MessageSeam.h"
#include "data/RemovalStore.h"
#include "data/ServerDataSource.h"
#include "data/UserChoices.h"
#include "export/ServerDatabaseWriter.h"
#include "kit/SpinButtons.h"
#include "data/VandrelError.h"
#include "data/YieldEvents.h"

#include <QButtonGroup>
#include <algorithm>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QColor kWhite(255, 255, 255);
const QColor kClickExportColour(192, 64, 0);
// The recurrence the spinner starts with and that every change of export option sets it back to.
constexpr qint16 kDefaultRecurrence = 5;
// Label6's caption under the recurrence rule; the other rules put their own caption in its place.
const QString kFoundGreater = QStringLiteral("emails found greater");
// What the remembered start folders of the dialogs are for.
const QString kExportFolder = QStringLiteral("Export");
// Kept apart from kExportFolder so that the folder dialog and the database-file dialog each start
// where they were last used.
const QString kDatabaseFileFolder = QStringLiteral("DatabaseFile");

// A fixed-choice combo box whose size hint fits about twelve characters and an icon rather than
// its longest entry, so long table or field names do not widen the frame.
QComboBox *dropDownList(const char *name)
{
    auto *list = named(new QComboBox, name);
    list->setEditable(false);
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setMinimumContentsLength(12);
    return list;
}

// The caption is drawn in the palette's highlight colour so the field to export stands out from
// the other labels.
QLabel *fieldLabel(const QString &caption, const char *name)
{
    auto *label = named(new QLabel(caption), name);
    setTextColour(label, label->palette().color(QPalette::Highlight));
    return label;
}

// Option buttons of one choice. Qt groups plain option buttons by parent, counting those in
// frames nested inside as well; "Medium" holds the "Database" frame, so each choice gets a group.
void groupOptions(QObject *owner, const QList<QRadioButton *> &options)
{
    auto *group = new QButtonGroup(owner);
    for (QRadioButton *option : options)
        group->addButton(option);
}

// Fills `list` and selects the first entry (none when empty) without running its handler.
void fillList(QComboBox *list, const QStringList &entries)
{
    // No signal of the list fires while it is cleared and refilled; the blocker lets go when the
    // function returns.
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(entries);
    // Index -1 leaves nothing current when there are no entries.
    list->setCurrentIndex(entries.isEmpty() ? -1 : 0);
}

// A row of a label, a box and its button.
QHBoxLayout *locationRow(QLabel *label, QLineEdit *box, QPushButton *button)
{
    // Only the box stretches, so the label and button keep their natural widths.
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(box, 1);
    row->addWidget(button);
    return row;
}

} // namespace

ExportBouncedFrame::ExportBouncedFrame(ExportHost &host, QWidget *screen, QWidget *parent)
    : QGroupBox(QStringLiteral("Export Bounced"), parent), m_screen(screen), m_controller(*this, host)
{
    setObjectName(QStringLiteral("frameExport"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildChoiceRows());
    layout->addWidget(buildMediumFrame());

    // The three medium frames lie at the same place; at most one is visible.
    auto *media = new QGridLayout;
    // All three are built before they are placed; each is a member so showMediumFrame can switch
    // between them.
    frameTextFile = buildTextFileFrame();
    frameAccess = buildAccessFrame();
    frameSQL = buildSqlFrame();
    for (QGroupBox *frame : {frameTextFile, frameAccess, frameSQL})
        media->addWidget(frame, 0, 0, Qt::AlignTop);
    layout->addLayout(media);
    layout->addStretch(1);

    cmdExport = named(new QPushButton(QStringLiteral("Export")), "cmdExport");
    auto *clickExport = named(new QLabel(QStringLiteral("Click Export to transfer emails")), "Label7");
    setTextColour(clickExport, kClickExportColour);
    auto *exportRow = new QHBoxLayout;
    exportRow->addWidget(clickExport, 1);
    exportRow->addWidget(cmdExport);
    layout->addLayout(exportRow);

    // As laid out: "Text File", "Create a new Database", the file and the database-file frames.
    optExport[0]->setChecked(true);
    optTxtCsv[0]->setChecked(true);
    optCreateSelect[0]->setChecked(true);
    // These two share a grid cell with frameCreateDatabase and frameSqlForConnection; hiding them
    // leaves the create-database and connection frames showing.
    frameSelectDatabase->hide();
    frameSqlAfterConnection->hide();
    showMediumFrame(frameAccess);
    // Connected only after the defaults are set; setChecked emits toggled, not clicked, so none of
    // the click handlers would run anyway.
    connectHandlers();
}

QWidget *ExportBouncedFrame::buildChoiceRows()
{
    auto *rows = new QWidget;
    auto *layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    const char *names[] = {"optExport_0", "optExport_1", "optExport_2", "optExport_3", "optExport_4",
                           "optExport_5", "optExport_6", "optExport_7", "optExport_8", "optExport_9"};
    const QString captions[] = {QStringLiteral("Export all bounced"), QStringLiteral("Export all bounced and delete"),
                                QStringLiteral("Export based on Recurrence"),
                                QStringLiteral("Export based on Recurrence and Delete"),
                                QStringLiteral("Export permanent failures only"),
                                QStringLiteral("Export permanent failures and Delete"),
                                QStringLiteral("Export permanent or by Recurrence"),
                                QStringLiteral("Export permanent or by Recurrence and Delete"),
                                QStringLiteral("Export addresses to remove"),
                                QStringLiteral("Export addresses to remove and Delete")};
    auto *options = new QGridLayout;
    // Two per row: option i goes to row i / 2, column i % 2, so each option sits beside its "and
    // Delete" partner; option 5 lands at row 2, column 1.
    for (int i = 0; i < kExportOptions; ++i) {
        optExport[i] = named(new QRadioButton(captions[i]), names[i]);
        options->addWidget(optExport[i], i / 2, i % 2);
    }
    // All ten share one group, so checking one clears whichever was checked before.
    groupOptions(rows, QList<QRadioButton *>(std::begin(optExport), std::end(optExport)));
    for (int i : {4, 5})
        optExport[i]->setToolTip(QStringLiteral("Addresses whose latest bounce said the address is gone (class hard)"));
    for (int i : {6, 7})
        optExport[i]->setToolTip(QStringLiteral("Addresses whose latest bounce said the address is gone (class hard), "
                                                "and addresses of any class that bounced at least Recurrence times"));
    for (int i : {8, 9})
        optExport[i]->setToolTip(QStringLiteral("The addresses the removal rule of the Start-Up Settings selects, "
                                                "as the address list's \"Remove\" column shows them"));
    layout->addLayout(options);

    txtRecurrnece = infoBox("txtRecurrnece");
    txtRecurrnece->setText(QString::number(kDefaultRecurrence));
    txtRecurrnece->setMaximumWidth(48);
    // Range 1 to 999. Its value, not the text box, is what the count and exportChoices read;
    // txtRecurrnece only mirrors it.
    UpDown1 = named(new SpinButtons(1, 999, kDefaultRecurrence), "UpDown1");
    txtTotalRecEmails = infoBox("txtTotalRecEmails");
    txtTotalRecEmails->setMaximumWidth(72);
    // Caption before any option is clicked; DisplayEmailNumbersForRecurrence rewrites it.
    lblGreater = named(new QLabel(QStringLiteral(" than or equal to 1")), "lblGreater");
    auto *count = new QHBoxLayout;
    count->addWidget(named(new QLabel(QStringLiteral("Recurrence")), "Label5"));
    count->addWidget(txtRecurrnece);
    count->addWidget(UpDown1);
    count->addSpacing(12);
    count->addWidget(txtTotalRecEmails);
    Label6 = named(new QLabel(kFoundGreater), "Label6");
    count->addWidget(Label6);
    count->addWidget(lblGreater);
    count->addStretch(1);
    layout->addLayout(count);
    return rows;
}

QWidget *ExportBouncedFrame::buildMediumFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Medium")), "Frame2");
    optDatabase = named(new QRadioButton(QStringLiteral("Export to Database")), "optDatabase");
    optTextFile = named(new QRadioButton(QStringLiteral("Export To Text  or CSV File")), "optTextFile");
    frameDatabase = named(new QGroupBox(QStringLiteral("Database")), "frameDatabase");
    optSelectDatabase[0] = named(new QRadioButton(QStringLiteral("SQLite database file")), "optSelectDatabase_0");
    optSelectDatabase[1] = named(new QRadioButton(QStringLiteral("Database server")), "optSelectDatabase_1");
    groupOptions(frame, {optDatabase, optTextFile});
    // A group of its own, so picking the database kind does not uncheck the Database or text-file
    // option in the frame around it.
    groupOptions(frameDatabase, {optSelectDatabase[0], optSelectDatabase[1]});
    auto *databases = new QHBoxLayout(frameDatabase);
    databases->addWidget(optSelectDatabase[0]);
    databases->addWidget(optSelectDatabase[1]);
    auto *choices = new QVBoxLayout;
    choices->addWidget(optDatabase);
    choices->addWidget(optTextFile);
    auto *layout = new QHBoxLayout(frame);
    layout->addLayout(choices);
    layout->addWidget(frameDatabase, 1);
    return frame;
}

QGroupBox *ExportBouncedFrame::buildTextFileFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Select ")), "frameTextFile");
    optTxtCsv[0] = named(new QRadioButton(QStringLiteral("Text File")), "optTxtCsv_0");
    optTxtCsv[1] = named(new QRadioButton(QStringLiteral("CSV File")), "optTxtCsv_1");
    txtLocation = named(new QLineEdit, "txtLocation");
    cmdSelectLocation = named(new QPushButton(QStringLiteral("Select...")), "cmdSelectLocation");
    groupOptions(frame, {optTxtCsv[0], optTxtCsv[1]});
    auto *kinds = new QHBoxLayout;
    kinds->addWidget(optTxtCsv[0]);
    kinds->addWidget(optTxtCsv[1]);
    kinds->addStretch(1);
    auto *layout = new QVBoxLayout(frame);
    layout->addLayout(kinds);
    layout->addLayout(locationRow(named(new QLabel(QStringLiteral("Location:")), "lblLocation"), txtLocation,
                                  cmdSelectLocation));
    return frame;
}

QGroupBox *ExportBouncedFrame::buildAccessFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Database File Details")), "frameAccess");
    optCreateSelect[0] = named(new QRadioButton(QStringLiteral("Create a new Database")), "optCreateSelect_0");
    optCreateSelect[1] = named(new QRadioButton(QStringLiteral("Select existing Database Table and Field")),
                               "optCreateSelect_1");
    groupOptions(frame, {optCreateSelect[0], optCreateSelect[1]});
    auto *choices = new QHBoxLayout;
    choices->addWidget(optCreateSelect[0]);
    choices->addWidget(optCreateSelect[1]);
    choices->addStretch(1);
    // The two sub-frames lie at the same place.
    auto *subFrames = new QGridLayout;
    frameCreateDatabase = buildCreateDatabaseFrame();
    frameSelectDatabase = buildSelectDatabaseFrame();
    subFrames->addWidget(frameCreateDatabase, 0, 0, Qt::AlignTop);
    subFrames->addWidget(frameSelectDatabase, 0, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(frame);
    layout->addLayout(choices);
    layout->addLayout(subFrames);
    return frame;
}

QGroupBox *ExportBouncedFrame::buildCreateDatabaseFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Select Location")), "frameCreateDatabase");
    txtLocationCreateAccess = named(new QLineEdit, "txtLocationCreateAccess");
    cmdSelectCreateAccess = named(new QPushButton(QStringLiteral("Select...")), "cmdSelectCreateAccess");
    auto *layout = new QVBoxLayout(frame);
    layout->addLayout(locationRow(named(new QLabel(QStringLiteral("Location:")), "lblLocationCreateAccess"),
                                  txtLocationCreateAccess, cmdSelectCreateAccess));
    return frame;
}

QGroupBox *ExportBouncedFrame::buildSelectDatabaseFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Select ")), "frameSelectDatabase");
    txtDatabase = named(new QLineEdit, "txtDatabase");
    // Filled only from the file dialog, so the path is always one that was picked.
    txtDatabase->setEnabled(false);
    cmdSelectDatabase = named(new QPushButton(QStringLiteral("Database...")), "cmdSelectDatabase");
    txtAccessPass = passwordBox("txtAccessPass");
    cmdConnect = named(new QPushButton(QStringLiteral("Connect to Select Field")), "cmdConnect");
    cboTables = dropDownList("cboTables");
    cboFields = dropDownList("cboFields");
    auto *layout = new QGridLayout(frame);
    layout->addWidget(named(new QLabel(QStringLiteral("Database file:")), "lblSelectExistingDatabase"), 0, 0);
    layout->addWidget(txtDatabase, 0, 1);
    layout->addWidget(cmdSelectDatabase, 0, 2);
    layout->addWidget(named(new QLabel(QStringLiteral("Password:   (If Required)")), "lblAccessPass"), 1, 0);
    layout->addWidget(txtAccessPass, 1, 1);
    layout->addWidget(cmdConnect, 1, 2);
    layout->addWidget(named(new QLabel(QStringLiteral("Tables:")), "lblAccessTables"), 2, 0);
    layout->addWidget(cboTables, 2, 1, 1, 2);
    layout->addWidget(fieldLabel(QStringLiteral("Field to Export:"), "lblAccessFields"), 3, 0);
    layout->addWidget(cboFields, 3, 1, 1, 2);
    layout->setColumnStretch(1, 1);
    return frame;
}

QGroupBox *ExportBouncedFrame::buildSqlFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Database Server Details")), "frameSQL");
    frameSqlForConnection = buildSqlForConnectionFrame();
    frameSqlAfterConnection = buildSqlAfterConnectionFrame();
    auto *layout = new QGridLayout(frame);
    layout->addWidget(frameSqlForConnection, 0, 0, Qt::AlignTop);
    layout->addWidget(frameSqlAfterConnection, 0, 0, Qt::AlignTop);
    return frame;
}

QGroupBox *ExportBouncedFrame::buildSqlForConnectionFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Select ")), "frameSqlForConnection");
    cboDriver = dropDownList("cboDriver");
    cboDriver->setToolTip(QStringLiteral("The ODBC driver of the database server's kind"));
    // Filled while the frame is built, so the starting driver is current before any handler is
    // connected.
    fillDriverList();
    txtSqlServer = named(new QLineEdit, "txtSqlServer");
    txtSqlServer->setToolTip(QStringLiteral("Server name; a port after a comma or a colon: host,port"));
    txtSqlUserName = named(new QLineEdit, "txtSqlUserName");
    txtSqlPassword = passwordBox("txtSqlPassword");
    txtSqlDatabase = named(new QLineEdit, "txtSqlDatabase");
    cmdSQLNext = named(new QPushButton(QStringLiteral("Connect>")), "cmdSQLNext");
    auto *layout = new QGridLayout(frame);
    layout->addWidget(named(new QLabel(QStringLiteral("Driver:")), "lblDriver"), 0, 0);
    layout->addWidget(cboDriver, 0, 1);
    layout->addWidget(named(new QLabel(QStringLiteral("Server:")), "lblSqlServer"), 1, 0);
    layout->addWidget(txtSqlServer, 1, 1);
    layout->addWidget(named(new QLabel(QStringLiteral("User Name:")), "lblSqlUser"), 2, 0);
    layout->addWidget(txtSqlUserName, 2, 1);
    layout->addWidget(named(new QLabel(QStringLiteral("Password:")), "txtSqlPass"), 3, 0);
    layout->addWidget(txtSqlPassword, 3, 1);
    layout->addWidget(named(new QLabel(QStringLiteral("Database:")), "lblSqlNetWork"), 4, 0);
    layout->addWidget(txtSqlDatabase, 4, 1);
    auto *connectRow = new QHBoxLayout;
    connectRow->addWidget(named(new QLabel(QStringLiteral("Connect and Select Database Field")), "Label8"), 1);
    connectRow->addWidget(cmdSQLNext);
    layout->addLayout(connectRow, 5, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    return frame;
}

void ExportBouncedFrame::fillDriverList()
{
    // The driver of vandrel.ini (or the user's earlier choice) stays offered even when the
    // driver manager does not list it, so what will be used is always what is shown.
    QStringList drivers = installedServerDrivers();
    const QString starting = startingServerExportDriver();
    if (!starting.isEmpty() && !drivers.contains(starting))
        drivers.prepend(starting);
    fillList(cboDriver, drivers);
    // When `starting` is empty, indexOf gives -1 and std::max turns it into 0, so the first
    // installed driver is current. With drivers {A, B} and starting C, the list becomes {C, A, B}
    // and C is current at 0.
    cboDriver->setCurrentIndex(std::max(0, int(drivers.indexOf(starting))));
}

QGroupBox *ExportBouncedFrame::buildSqlAfterConnectionFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Select Field")), "frameSqlAfterConnection");
    cboSqlTable = dropDownList("cboSqlTable");
    cboSqlField = dropDownList("cboSqlField");
    auto *layout = new QGridLayout(frame);
    layout->addWidget(named(new QLabel(QStringLiteral("Tables:")), "lblSQlTables"), 0, 0);
    layout->addWidget(cboSqlTable, 0, 1);
    layout->addWidget(fieldLabel(QStringLiteral("Field to export:"), "lblSQlField"), 1, 0);
    layout->addWidget(cboSqlField, 1, 1);
    layout->setColumnStretch(1, 1);
    return frame;
}

void ExportBouncedFrame::connectHandlers()
{
    // Clicks run the handlers; where the code selects an option it runs the handler itself.
    for (int i = 0; i < kExportOptions; ++i)
        connect(optExport[i], &QRadioButton::clicked, this, [this, i] { optExport_Click(i); });
    connect(UpDown1, &SpinButtons::valueChanged, this, &ExportBouncedFrame::UpDown1_Change);
    connect(optTextFile, &QRadioButton::clicked, this, &ExportBouncedFrame::optTextFile_Click);
    connect(optDatabase, &QRadioButton::clicked, this, &ExportBouncedFrame::optDatabase_Click);
    for (int i = 0; i < 2; ++i) {
        connect(optSelectDatabase[i], &QRadioButton::clicked, this, [this, i] { optSelectDatabase_Click(i); });
        connect(optCreateSelect[i], &QRadioButton::clicked, this, [this, i] { optCreateSelect_Click(i); });
    }
    connect(cmdSelectLocation, &QPushButton::clicked, this, &ExportBouncedFrame::cmdSelectLocation_Click);
    connect(cmdSelectCreateAccess, &QPushButton::clicked, this, &ExportBouncedFrame::cmdSelectCreateAccess_Click);
    connect(cmdSelectDatabase, &QPushButton::clicked, this, &ExportBouncedFrame::cmdSelectDatabase_Click);
    connect(cmdConnect, &QPushButton::clicked, this, &ExportBouncedFrame::cmdConnect_Click);
    // activated fires only when the user picks an entry, so a list filled by fillList does not
    // reload the field list.
    connect(cboTables, &QComboBox::activated, this, &ExportBouncedFrame::cboTables_Click);
    connect(cboDriver, &QComboBox::activated, this, &ExportBouncedFrame::cboDriver_Click);
    connect(cmdSQLNext, &QPushButton::clicked, this, &ExportBouncedFrame::cmdSQLNext_Click);
    connect(cboSqlTable, &QComboBox::activated, this, &ExportBouncedFrame::cboSqlTable_Click);
    connect(cmdExport, &QPushButton::clicked, this, &ExportBouncedFrame::cmdExport_Click);
}

// --- which addresses ----------------------------------------------------------------------------

void ExportBouncedFrame::InitializeEmailRecurrenceDisplay()
{
    // Puts the panel into recurrence mode: option 2, the recurrence box reset, and the database
    // medium with the SQLite file choice.
    guardedRun(QStringLiteral("Error in InitializeEmailRecurrenceDisplay"), [&] {
        txtRecurrnece->setText(QString::number(kDefaultRecurrence));
        optExport[2]->setChecked(true);
        yieldEvents();
        optDatabase->setChecked(true);
        // Called directly because setChecked does not emit clicked; the same holds for
        // optExport_Click below.
        optDatabase_Click();
        optExport_Click(2);
    });
}

void ExportBouncedFrame::optExport_Click(int index)
{
    guardedRun(QStringLiteral("Error in optExport_Click"), [&] {
        const bool byRecurrence = usesRecurrence(index);
        const QColor background = byRecurrence ? kWhite : kInfoBoxColour;
        setDisabledBoxColour(txtRecurrnece, background);
        setDisabledBoxColour(txtTotalRecEmails, background);
        // Every option change brings the recurrence back to kDefaultRecurrence before the count is
        // taken, even for options that do not use it.
        UpDown1->setValue(kDefaultRecurrence);
        UpDown1->setEnabled(byRecurrence);
        DisplayEmailNumbersForRecurrence(qint16(UpDown1->value()));
    });
}

void ExportBouncedFrame::UpDown1_Change()
{
    guardedRun(QStringLiteral("Error in UpDown1_Change"), [&] {
        txtRecurrnece->setText(QString::number(UpDown1->value()));
        DisplayEmailNumbersForRecurrence(qint16(UpDown1->value()));
    });
}

void ExportBouncedFrame::DisplayEmailNumbersForRecurrence(qint16 rate)
{
    using Rule = BouncedAddressStore::ExportRule;
    guardedRun(QStringLiteral("Error in DisplayEmailNumbersForRecurrence"), [&] {
        const Rule rule = exportRuleOf(selectedOption());
        // The "all" options count by recurrence too, as they always have.
        const Rule counted = rule == Rule::All ? Rule::RateAtLeast : rule;
        const int found = counted == Rule::ToRemove
            ? countForOption(selectedOption(), rate)
            : BouncedAddressStore::countForExport(DisplayConnection().ConnBounce, counted, rate);
        txtTotalRecEmails->setText(QString::number(found));
        const QString number = QString::number(rate);
        // Cleared first so that only the "to remove" caption carries a tooltip.
        lblGreater->setToolTip(QString());
        if (counted == Rule::RateAtLeast) {
            Label6->setText(kFoundGreater);
            lblGreater->setText(QStringLiteral("than or equal to ") + number);
        } else if (counted == Rule::ToRemove) {
            Label6->setText(QStringLiteral("emails found"));
            lblGreater->setText(QStringLiteral("to remove by the rule"));
            // The rule's description comes from the settings connection, not the display one,
            // since the removal rule belongs to the Start-Up Settings.
            lblGreater->setToolTip(QStringLiteral("Remove an address at ")
                                   + RemovalStore::currentRule(SettingsConnection().ConnBounce).description());
        } else {
            Label6->setText(QStringLiteral("emails found"));
            // A Permanent rule names no number. Otherwise, with rate 3, the caption reads
            // "permanent, or bounced at least 3 times".
            lblGreater->setText(counted == Rule::Permanent
                                    ? QStringLiteral("with a permanent failure")
                                    : QStringLiteral("permanent, or bounced at least ") + number
                                        + QStringLiteral(" times"));
        }
    });
}

void ExportBouncedFrame::refreshCount()
{
    // Recounts for the spinner's current value, for example after the bounce data has changed.
    DisplayEmailNumbersForRecurrence(qint16(UpDown1->value()));
}

// --- the medium ---------------------------------------------------------------------------------

void ExportBouncedFrame::showMediumFrame(QGroupBox *frame)
{
    // Every other medium frame is hidden; a frame not in the list would leave all three hidden.
    for (QGroupBox *medium : {frameTextFile, frameAccess, frameSQL})
        medium->setVisible(medium == frame);
}

void ExportBouncedFrame::optTextFile_Click()
{
    guardedRun(QStringLiteral("Error in optTextFile_Click"), [&] {
        // Runs only when the option ends up checked.
        if (!optTextFile->isChecked())
            return;
        // The database kind frame means nothing for a text file, so it goes.
        frameDatabase->hide();
        optSelectDatabase[0]->setChecked(true);
        showMediumFrame(frameTextFile);
    });
}

void ExportBouncedFrame::optDatabase_Click()
{
    guardedRun(QStringLiteral("Error in optDatabase_Click"), [&] {
        if (!optDatabase->isChecked())
            return;
        frameDatabase->show();
        optSelectDatabase[0]->setChecked(true);
        // Called directly because setChecked does not emit clicked; it shows frameAccess with
        // "Create a new Database" chosen.
        optSelectDatabase_Click(0);
    });
}

void ExportBouncedFrame::optSelectDatabase_Click(int index)
{
    guardedRun(QStringLiteral("Error in optSelectDatabase_Click"), [&] {
        // Index 0 is the SQLite file: its frame always opens on "Create a new Database".
        if (index == 0) {
            showMediumFrame(frameAccess);
            optCreateSelect[0]->setChecked(true);
            optCreateSelect_Click(0);
            return;
        }
        showMediumFrame(frameSQL);
        // Choosing the server again drops any earlier connection: exportChoices reports the server
        // as unconnected until Connect succeeds once more.
        SqlConnected = false;
        frameSqlForConnection->show();
        frameSqlAfterConnection->hide();
    });
}

void ExportBouncedFrame::optCreateSelect_Click(int index)
{
    guardedRun(QStringLiteral("Error in optCreateSelect_Click"), [&] {
        frameCreateDatabase->setVisible(index == 0);
        frameSelectDatabase->setVisible(index == 1);
    });
}

void ExportBouncedFrame::cmdSelectLocation_Click()
{
    chooseFolder();
}

void ExportBouncedFrame::cmdSelectCreateAccess_Click()
{
    chooseFolder();
}

void ExportBouncedFrame::chooseFolder()
{
    const QString folder = messageSeam().getExistingDirectory(QStringLiteral("Select a Directory"),
                                                              UserChoices::startFolder(kExportFolder));
    // An empty result means the dialog was cancelled: nothing is remembered and both location
    // boxes keep their text.
    if (folder.isEmpty())
        return;
    UserChoices::rememberFolder(kExportFolder, folder);
    SetLocation(folder);
}

void ExportBouncedFrame::SetLocation(const QString &path)
{
    guardedRun(QStringLiteral("Error in SetLocation"), [&] {
        // Both boxes get the path, whichever button asked, so the text file and the new database
        // file share one folder.
        txtLocation->setText(path);
        txtLocationCreateAccess->setText(path);
    });
}

// --- an existing database -----------------------------------------------------------------------

void ExportBouncedFrame::cmdSelectDatabase_Click()
{
    // A new file choice clears the old file and its lists and makes the password box editable
    // again after a successful connect disabled it.
    txtAccessPass->setEnabled(true);
    txtDatabase->clear();
    cboFields->clear();
    cboTables->clear();
    // Cancel leaves the box empty: an earlier choice is not brought back unasked.
    const QString file = SelectExistingDatabaseFile(UserChoices::startFolder(kDatabaseFileFolder));
    if (!file.isEmpty())
        UserChoices::rememberFolder(kDatabaseFileFolder, QFileInfo(file).absolutePath());
    txtDatabase->setText(file);
}

void ExportBouncedFrame::cmdConnect_Click()
{
    cboFields->clear();
    cboTables->clear();
    const std::optional<TableAndFieldLists> lists =
        ConnectToExistingDatabase(m_controller.ExportConnection, txtDatabase->text(), txtAccessPass->text());
    // When no lists come back, both lists stay empty and the password box stays editable for
    // another try.
    if (!lists)
        return;
    fillList(cboTables, lists->tables);
    fillList(cboFields, lists->fields);
    // The password goes with this file; typing another one starts with "Database..." again.
    txtAccessPass->setEnabled(false);
}

void ExportBouncedFrame::cboTables_Click()
{
    guardedRun(QStringLiteral("Error in cboTables_Click"), [&] {
        const QString table = cboTables->currentText().trimmed();
        // Nothing to look up when no table is chosen; the field list keeps what it had.
        if (table.isEmpty())
            return;
        fillList(cboFields, listFieldNames(m_controller.ExportConnection, table, txtDatabase->text().trimmed(),
                                                   txtAccessPass->text().trimmed(), comboEntries(cboTables)));
    });
}

// --- a server database --------------------------------------------------------------------------

void ExportBouncedFrame::cboDriver_Click()
{
    // Taken at once by the next connection, and offered first the next time.
    UserChoices::rememberServerExportDriver(cboDriver->currentText());
}

void ExportBouncedFrame::cmdSQLNext_Click()
{
    // Set only if ConnectToSqlServer runs the callback, so the button's caption is restored only
    // when it was changed.
    bool connecting = false;
    const std::optional<TableAndFieldLists> lists = ConnectToSqlServer(
        m_controller.ExportConnection, txtSqlServer->text(), txtSqlUserName->text(), txtSqlPassword->text(),
        txtSqlDatabase->text(), cboDriver->currentText(), [&] {
            connecting = true;
            cmdSQLNext->setText(QStringLiteral("Please Wait..."));
            // repaint draws the new caption at once instead of at the next pass of the event loop,
            // so it shows while the connection is being made.
            cmdSQLNext->repaint();
        });
    if (lists) {
        // Only a successful connect swaps the connection frame for the table and field frame; on
        // failure the connection details stay in view for correction.
        SqlConnected = true;
        fillList(cboSqlTable, lists->tables);
        fillList(cboSqlField, lists->fields);
        frameSqlForConnection->hide();
        frameSqlAfterConnection->show();
    }
    if (connecting)
        cmdSQLNext->setText(QStringLiteral("Connect >"));
}

void ExportBouncedFrame::cboSqlTable_Click()
{
    guardedRun(QStringLiteral("Error in cboSqlTable_Click"), [&] {
        const QString table = cboSqlTable->currentText().trimmed();
        // Nothing to look up when no table is chosen; the field list keeps what it had.
        if (table.isEmpty())
            return;
        fillList(cboSqlField,
                 listSqlFieldNames(m_controller.ExportConnection, table, txtSqlDatabase->text().trimmed(),
                                           txtSqlServer->text().trimmed(), txtSqlUserName->text().trimmed(),
                                           txtSqlPassword->text().trimmed(), cboDriver->currentText(),
                                           comboEntries(cboSqlTable)));
    });
}

// --- the export ---------------------------------------------------------------------------------

void ExportBouncedFrame::cmdExport_Click()
{
    m_controller.exportAddresses();
}

void ExportBouncedFrame::ExportData()
{
    m_controller.ExportData();
}

ExportChoices ExportBouncedFrame::exportChoices() const
{
    ExportChoices choices;
    choices.option = selectedOption();
    choices.recurrence = qint16(UpDown1->value());
    // Decided from the outside in: text files unless Database is checked, then server, then
    // existing file, else a new file. With Database, SQLite file and "Select existing" checked,
    // the medium is ExistingDatabase.
    if (!optDatabase->isChecked())
        choices.medium = ExportMedium::TextFiles;
    else if (optSelectDatabase[1]->isChecked())
        choices.medium = ExportMedium::ServerDatabase;
    else if (optCreateSelect[1]->isChecked())
        choices.medium = ExportMedium::ExistingDatabase;
    else
        choices.medium = ExportMedium::NewDatabase;
    // Plain text unless CSV is checked.
    choices.asText = !optTxtCsv[1]->isChecked();
    choices.location = txtLocation->text();
    choices.createAccessLocation = txtLocationCreateAccess->text();
    choices.existing = {txtDatabase->text(), txtAccessPass->text(), cboTables->currentText(), cboFields->currentText()};
    // SqlConnected goes with the details, so the server values can be told apart from ones typed
    // but never connected.
    choices.server = {SqlConnected,
                      txtSqlServer->text(),
                      txtSqlUserName->text(),
                      txtSqlPassword->text(),
                      txtSqlDatabase->text(),
                      cboDriver->currentText(),
                      cboSqlTable->currentText(),
                      cboSqlField->currentText()};
    return choices;
}

int ExportBouncedFrame::selectedOption() const
{
    for (int i = 0; i < kExportOptions; ++i)
        if (optExport[i]->isChecked())
            return i;
    // Falls back to option 0 when none is checked.
    return 0;
}

void ExportBouncedFrame::setExportControlsEnabled(bool enabled)
{
    cmdExport->setEnabled(enabled);
    // m_screen may be null; then only the Export button is switched.
    if (m_screen)
        m_screen->setEnabled(enabled);
}

void ExportBouncedFrame::focusLocationBox(LocationBox box)
{
    // Any other LocationBox value leaves the focus where it is.
    if (box == LocationBox::Location)
        txtLocation->setFocus();
    else if (box == LocationBox::CreateAccessLocation)
        txtLocationCreateAccess->setFocus();
}
