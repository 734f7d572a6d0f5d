/*
 * The settings screen for server ports and time-out, start-up behaviour, the check interval, the
 * mails shown at a time, archive limits and which addresses get removed after bounces. The
 * constructor builds the frames inside a vertical scroll area, above the Restore and Apply
 * buttons. Form_Load fills the installation folder, then FillControls copies the stored settings
 * row and the never-remove list into the boxes. Apply may first stop a running check. It then
 * takes ValidateSettings' "OK" or shows its first message, writes the row and the protected
 * entries, reloads the program's settings and re-arms interval checking on the main window.
 * Restore only re-reads the stored values.
 */
#include "shell/frmStartUpSettings.h"

#include "data/CDBConnection.h"
#include "kit/FormWidgets.h"
#include "data/MessageSeam.h"
#include "shell/Program.h"
#include "data/ProgramFolder.h"
#include "data/RemovalStore.h"
#include "data/Query.h"
#include "data/SettingsStore.h"
#include "kit/Twips.h"
#include "data/VandrelError.h"
#include "shell/frmMain.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace {

// These three defaults are the same 25, 110 and 30 that FillControls compares the stored row with
// to decide whether "Use Default Values" is ticked.
const QString kDefaultSmtp = QStringLiteral("25");
const QString kDefaultPop3 = QStringLiteral("110");
const QString kDefaultTimeOut = QStringLiteral("30");

// The design value is only the box's first text; FillControls overwrites every box built this way
// from the stored row.
QLineEdit *textBox(const char *name, const QString &designValue)
{
    return named(new QLineEdit(designValue), name);
}

// Disabled, so the About values can be read but not edited.
QLineEdit *aboutBox(const char *name, const QString &designValue)
{
    auto *box = named(new QLineEdit(designValue), name);
    box->setEnabled(false);
    return box;
}

// An optionally signed decimal number, possibly with blanks around it.
bool isNumeric(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)\\s*$"));
    return number.match(text).hasMatch();
}

// The number of a numeric box as a 16-bit integer; beyond that range the overflow error.
qint16 numericValue(const QLineEdit *box)
{
    // Only called after ValidateSettings has passed, so the rounded value already lies within the
    // 16-bit range and the conversion does not overflow.
    return toInt16(QVariant(box->text().trimmed().toDouble()));
}

// A numeric box's value rounded as the 16-bit conversion rounds it, for range checks that come
// before the conversion could overflow.
double roundedValue(const QLineEdit *box)
{
    // With the default rounding mode, halves go to the even neighbour: "2.5" gives 2, "3.5" gives
    // 4, and "0.4" gives 0.
    return std::nearbyint(box->text().trimmed().toDouble());
}

// The stored fields are 16-bit, so no range reaches past 32767.
bool inRange(const QLineEdit *box, int low, int high)
{
    // Checks the rounded value, so "0.4" fails a range starting at 1 and "32767.4" passes; "40000"
    // fails here, before numericValue could overflow.
    const double value = roundedValue(box);
    return value >= low && value <= high;
}

constexpr int kLargest16Bit = 32767;

} // namespace

frmStartUpSettings::frmStartUpSettings(Program &program, QWidget *parent) : QWidget(parent), m_program(program)
{
    setObjectName(QStringLiteral("frmStartUpSettings"));
    setWindowTitle(QStringLiteral("StartUp Settings"));
    resize(twipsToPixelsX(9072, this), twipsToPixelsY(7416, this));

    cmdRestore = named(new QPushButton(QStringLiteral("Restore Saved Values")), "cmdRestore");
    cmdApply = named(new QPushButton(QStringLiteral("Apply")), "cmdApply");
    cmdApply->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdRestore);
    buttons->addWidget(cmdApply);

    // The frames scroll above the buttons.
    auto *frames = new QWidget;
    auto *framesLayout = new QVBoxLayout(frames);
    framesLayout->setContentsMargins(0, 0, 0, 0);
    // The build functions assign the member box pointers, so they must run before the connect
    // calls below that use those pointers.
    framesLayout->addWidget(buildPortFrame());
    framesLayout->addWidget(buildStartUpFrame());
    // Side by side, to keep the scrolling short.
    auto *lower = new QHBoxLayout;
    // Stretch factors give the About frame three parts of the row's width and the Archive frame
    // two.
    lower->addWidget(buildAboutFrame(), 3);
    lower->addWidget(buildArchiveFrame(), 2);
    framesLayout->addLayout(lower);
    framesLayout->addWidget(buildRemovalFrame());
    framesLayout->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(verticalScrollArea("scrStartUpSettings", frames), 1);
    layout->addLayout(buttons);

    // The box's handling runs whenever its state changes, by a click or by the code.
    connect(chkDefaultValues, &QCheckBox::toggled, this, &frmStartUpSettings::chkDefaultValues_Click);
    connect(cmdRestore, &QPushButton::clicked, this, &frmStartUpSettings::cmdRestore_Click);
    connect(cmdApply, &QPushButton::clicked, this, &frmStartUpSettings::cmdApply_Click);
    // Enter in any box is the default button.
    for (QLineEdit *box : {txtOutgoing, txtIncoming, txtTimeOuts, txtCheckMails, txtDisplayMails, txtArchiveDays,
                           txtArchiveMegabytes, txtRemoveHard, txtRemoveComplaint, txtRemoveSoft, txtRemoveDays})
        connect(box, &QLineEdit::returnPressed, cmdApply, &QPushButton::click);
}

QWidget *frmStartUpSettings::buildPortFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Server Port Number")), "framePorts");
    txtOutgoing = textBox("txtOutgoing", kDefaultSmtp);
    txtIncoming = textBox("txtIncoming", kDefaultPop3);
    txtTimeOuts = textBox("txtTimeOuts", kDefaultTimeOut);
    // The box starts unchecked, so Form_Load's setChecked(true) is a real change and emits
    // toggled, which fills and locks the three port boxes.
    chkDefaultValues = named(new QCheckBox(QStringLiteral("Use Default Values")), "chkDefaultValues");
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Outgoing mail (SMTP):"), txtOutgoing);
    form->addRow(QStringLiteral("Incoming mail (POP3):"), txtIncoming);
    form->addRow(QStringLiteral("Server Timeouts (seconds)"), txtTimeOuts);
    auto *layout = new QHBoxLayout(frame);
    layout->addLayout(form, 1);
    layout->addWidget(chkDefaultValues, 0, Qt::AlignTop);
    return frame;
}

QWidget *frmStartUpSettings::buildStartUpFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Program Start-up Info")), "frameStartUp");
    chkMiniToTaskbar = named(new QCheckBox(QStringLiteral("Start program minimized to the panel")),
                             "chkMiniToTaskbar");
    optDontAutocheck = named(new QRadioButton(QStringLiteral("Start the program non-active (OFF) and don't "
                                                             "autocheck for mails during  intervals.")),
                             "optDontAutocheck");
    optAutoCheck = named(new QRadioButton(QStringLiteral("Start program active and autocheck for mails on all "
                                                         "\"Active\"mail server account during intervals.")),
                         "optAutoCheck");
    // Design values only; FillControls replaces them with the stored interval and page size.
    txtCheckMails = textBox("txtCheckMails", QStringLiteral("10"));
    txtDisplayMails = textBox("txtDisplayMails", QStringLiteral("1000"));
    auto *layout = new QVBoxLayout(frame);
    layout->addWidget(chkMiniToTaskbar);
    layout->addWidget(optDontAutocheck);
    layout->addWidget(optAutoCheck);
    auto *interval = new QHBoxLayout;
    interval->addWidget(new QLabel(QStringLiteral("Check for mails every (minutes)")));
    interval->addWidget(txtCheckMails);
    interval->addStretch(1);
    layout->addLayout(interval);
    auto *page = new QHBoxLayout;
    page->addWidget(new QLabel(QStringLiteral("Display ")));
    page->addWidget(txtDisplayMails);
    page->addWidget(new QLabel(QStringLiteral("mails at a time")));
    page->addStretch(1);
    layout->addLayout(page);
    return frame;
}

QWidget *frmStartUpSettings::buildArchiveFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("Archive of Processed Mail")), "frameArchive");
    txtArchiveDays = textBox("txtArchiveDays", QStringLiteral("90"));
    txtArchiveMegabytes = textBox("txtArchiveMegabytes", QStringLiteral("500"));
    // Wide enough for seven digits plus 12 pixels of frame, which is more than the five digits of
    // 32767.
    for (QLineEdit *box : {txtArchiveDays, txtArchiveMegabytes})
        box->setMaximumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    auto *form = new QFormLayout(frame);
    form->addRow(QStringLiteral("Keep archived mail for (days)"), txtArchiveDays);
    form->addRow(QStringLiteral("Largest archive per account (MB)"), txtArchiveMegabytes);
    return frame;
}

QWidget *frmStartUpSettings::buildRemovalFrame()
{
    // A default-constructed policy supplies the design values, so the boxes start with the same
    // numbers a fresh policy holds.
    const RemovalPolicy defaults;
    auto *frame = named(new QGroupBox(QStringLiteral("Addresses to Remove")), "frameRemoval");
    txtRemoveHard = textBox("txtRemoveHard", QString::number(defaults.hard));
    txtRemoveComplaint = textBox("txtRemoveComplaint", QString::number(defaults.complaint));
    txtRemoveSoft = textBox("txtRemoveSoft", QString::number(defaults.soft));
    txtRemoveDays = textBox("txtRemoveDays", QString::number(defaults.days));
    for (QLineEdit *box : {txtRemoveHard, txtRemoveComplaint, txtRemoveSoft, txtRemoveDays})
        box->setMaximumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Hard bounces"), txtRemoveHard);
    form->addRow(QStringLiteral("or complaints"), txtRemoveComplaint);
    auto *soft = new QHBoxLayout;
    soft->addWidget(txtRemoveSoft);
    soft->addWidget(new QLabel(QStringLiteral("in")));
    soft->addWidget(txtRemoveDays);
    soft->addWidget(new QLabel(QStringLiteral("days")));
    soft->addStretch(1);
    form->addRow(QStringLiteral("or soft, policy, unknown"), soft);
    // ValidateSettings allows 0 for the three counts, but the days box must still be at least 1.
    form->addRow(note(QStringLiteral("0 turns a part off.")));
    txtProtected = named(new QPlainTextEdit, "txtProtected");
    // The placeholder shows the two accepted forms: a full address, or a bare domain.
    txtProtected->setPlaceholderText(QStringLiteral("postmaster@example.org\nexample.org"));
    txtProtected->setToolTip(QStringLiteral("An address, or a domain with its subdomains, a line"));
    // Caps the editor at about four lines of text plus 12 pixels, so the frame stays short inside
    // the scroll area.
    txtProtected->setMaximumHeight(txtProtected->fontMetrics().lineSpacing() * 4 + 12);
    auto *never = new QVBoxLayout;
    never->addWidget(new QLabel(QStringLiteral("Never remove:")));
    never->addWidget(txtProtected);
    auto *layout = new QHBoxLayout(frame);
    layout->addLayout(form);
    layout->addLayout(never, 1);
    return frame;
}

QWidget *frmStartUpSettings::buildAboutFrame()
{
    auto *frame = named(new QGroupBox(QStringLiteral("About Vandrel")), "frameAbout");
    txtDescription = aboutBox("txtDescription", QStringLiteral("Vandrel Manager"));
    txtInstallation = aboutBox("txtInstallation", QString());
    // A fixed design value; nothing in this screen changes it.
    txtVersion = aboutBox("txtVersion", QStringLiteral("1.0.0"));
    auto *form = new QFormLayout(frame);
    form->addRow(QStringLiteral("Description"), txtDescription);
    form->addRow(QStringLiteral("Installation Folder"), txtInstallation);
    form->addRow(QStringLiteral("Version"), txtVersion);
    return frame;
}

void frmStartUpSettings::Form_Load()
{
    // The default-values tick is set first so the port boxes hold defaults at once. FillControls
    // then replaces them, and also corrects the tick, from the stored row.
    guardedRun(QStringLiteral("Error in Form_Load"), [&] {
        chkDefaultValues->setChecked(true);
        txtInstallation->setText(programFolder());
        FillControls();
    });
}

// Ticked: the three port boxes get 25, 110 and 30 and are locked. Unticked: they are emptied and
// unlocked, so the user must type them; ValidateSettings rejects them while empty. This runs on
// every state change, including those made by code.
void frmStartUpSettings::chkDefaultValues_Click()
{
    guardedRun(QStringLiteral("Error in chkDefaultValues_Click"), [&] {
        const bool defaults = chkDefaultValues->isChecked();
        txtIncoming->setText(defaults ? kDefaultPop3 : QString());
        txtOutgoing->setText(defaults ? kDefaultSmtp : QString());
        txtTimeOuts->setText(defaults ? kDefaultTimeOut : QString());
        for (QLineEdit *box : {txtIncoming, txtOutgoing, txtTimeOuts})
            box->setEnabled(!defaults);
    });
}

void frmStartUpSettings::FillControls()
{
    guardedRun(QStringLiteral("Error in FillControlls"), [&] {
        // A missing settings row becomes a default-constructed SettingsRow, so the boxes still
        // receive numbers.
        const SettingsRow row = SettingsStore::readSettings(SettingsConnection().ConnBounce).value_or(SettingsRow());
        // The tick is set before the port texts on purpose. Unticking fires
        // chkDefaultValues_Click, which empties the boxes; the three lines below then write the
        // stored values over them. For example, a stored SMTP port 587 unticks the box, and the
        // SMTP box ends up showing 587.
        chkDefaultValues->setChecked(row.OutSMTP == 25 && row.IncommingPOP3 == 110 && row.ServerTimeOut == 30);
        txtOutgoing->setText(QString::number(row.OutSMTP));
        txtIncoming->setText(QString::number(row.IncommingPOP3));
        txtTimeOuts->setText(QString::number(row.ServerTimeOut));
        txtCheckMails->setText(QString::number(row.CheckMail));
        txtDisplayMails->setText(QString::number(row.DisplayMail));
        txtArchiveDays->setText(QString::number(row.ArchiveDays));
        txtArchiveMegabytes->setText(QString::number(row.ArchiveMegabytes));
        txtRemoveHard->setText(QString::number(row.removal.hard));
        txtRemoveComplaint->setText(QString::number(row.removal.complaint));
        txtRemoveSoft->setText(QString::number(row.removal.soft));
        txtRemoveDays->setText(QString::number(row.removal.days));
        // One stored entry per line, the same form protectedEntries reads back.
        txtProtected->setPlainText(RemovalStore::protectedEntries(SettingsConnection().ConnBounce).join(QLatin1Char('\n')));
        // Only the value 1 counts as on; any other stored value leaves minimising off and selects
        // the non-active start.
        chkMiniToTaskbar->setChecked(row.MinTask == 1);
        if (row.Active == 1)
            optAutoCheck->setChecked(true);
        else
            optDontAutocheck->setChecked(true);
    });
}

void frmStartUpSettings::cmdRestore_Click()
{
    // Discards any unsaved edits by reading the stored values again.
    guardedRun(QStringLiteral("Error in cmdRestore_Click"), [&] { FillControls(); });
}

// Returns the literal "OK" or the message of the first failing check, in this order: ports,
// interval, page size, archive, removal and then the never-remove lines.
QString frmStartUpSettings::ValidateSettings()
{
    // Only the port boxes get this message for being empty; an empty box anywhere else fails
    // isNumeric instead.
    if (txtTimeOuts->text().isEmpty() || txtOutgoing->text().isEmpty() || txtIncoming->text().isEmpty())
        return QStringLiteral("Specify proper Serverport numbers!Use default to select the default values");
    if (!isNumeric(txtIncoming->text()) || !isNumeric(txtOutgoing->text()) || !isNumeric(txtTimeOuts->text()))
        return QStringLiteral("Non Numeric Character Found in Port Settings");
    // Ports and time-out must round to 1 through 32767; for example "0" or "70000" is refused
    // here.
    if (!inRange(txtIncoming, 1, kLargest16Bit))
        return QStringLiteral("The POP3 port must be a whole number from 1 to 32767.");
    if (!inRange(txtOutgoing, 1, kLargest16Bit))
        return QStringLiteral("The SMTP port must be a whole number from 1 to 32767.");
    if (!inRange(txtTimeOuts, 1, kLargest16Bit))
        return QStringLiteral("The server time-out must be a whole number of seconds from 1 to 32767.");
    if (!isNumeric(txtCheckMails->text()))
        return QStringLiteral("Non Numeric Character Found in Check Interval");
    // Values below 1 get the lower-limit message first. For example, "0" gets this message, and
    // "50000" reaches the range message below.
    if (roundedValue(txtCheckMails) < 1)
        return QStringLiteral("Specify an  interval to check mails in minutes!Lower limit is 1 minute");
    if (!inRange(txtCheckMails, 1, kLargest16Bit))
        return QStringLiteral("The check interval must be a whole number of minutes from 1 to 32767.");
    if (!isNumeric(txtDisplayMails->text()))
        return QStringLiteral("Non Numeric Character Found in Display Mail Number");
    if (roundedValue(txtDisplayMails) < 1)
        return QStringLiteral("Specify the number of mails to be displayed at a time!Minimum is 1 mail");
    if (!inRange(txtDisplayMails, 1, kLargest16Bit))
        return QStringLiteral("The number of mails displayed at a time must be a whole number from 1 to 32767.");
    // Archive days and megabytes both need at least 1, unlike the removal counts below.
    if (!isNumeric(txtArchiveDays->text()) || !inRange(txtArchiveDays, 1, kLargest16Bit))
        return QStringLiteral("The days archived mail is kept must be a whole number from 1 to 32767.");
    if (!isNumeric(txtArchiveMegabytes->text()) || !inRange(txtArchiveMegabytes, 1, kLargest16Bit))
        return QStringLiteral("The megabytes of archive per account must be a whole number from 1 to 32767.");
    // A count of 0 is allowed, because 0 turns that part of the removal off.
    if (!isNumeric(txtRemoveHard->text()) || !inRange(txtRemoveHard, 0, kLargest16Bit))
        return QStringLiteral("The hard bounces that remove an address must be a whole number from 0 to 32767.");
    if (!isNumeric(txtRemoveComplaint->text()) || !inRange(txtRemoveComplaint, 0, kLargest16Bit))
        return QStringLiteral("The complaints that remove an address must be a whole number from 0 to 32767.");
    if (!isNumeric(txtRemoveSoft->text()) || !inRange(txtRemoveSoft, 0, kLargest16Bit))
        return QStringLiteral("The soft, policy or unknown bounces that remove an address must be a whole number "
                              "from 0 to 32767.");
    if (!isNumeric(txtRemoveDays->text()) || !inRange(txtRemoveDays, 1, kLargest16Bit))
        return QStringLiteral("The days in which soft bounces count must be a whole number from 1 to 32767.");
    // Blank lines are skipped; any other line must have a non-empty entry form, and the message
    // quotes it trimmed.
    for (const QString &line : txtProtected->toPlainText().split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty() && ProtectedAddresses::entryForm(line).isEmpty())
            return QStringLiteral("\"") + line.trimmed()
                + QStringLiteral("\" is neither an address nor a domain. Never remove takes one a line, such as "
                                 "info@example.org or example.org.");
    return QStringLiteral("OK");
}

void frmStartUpSettings::cmdApply_Click()
{
    const MessageCollector oneBox;
    guardedRun(QStringLiteral("Error in cmdApply_Click"), [&] {
        // When the user answers No, nothing is saved and the boxes are reloaded from storage, so
        // the edits are lost. When the user answers Yes, the check is cancelled before validation,
        // so it stays stopped even if the entries then fail.
        if (m_program.CheckingRunning()) {
            if (!msgYesNo(QStringLiteral("System is currently checking bounced mails") + QLatin1Char('\r')
                          + QStringLiteral("Do you want to stop checking mails and save settings?"))) {
                msgInformation(QStringLiteral("Changes cannot be saved while checking mails"));
                FillControls();
                return;
            }
            m_program.CancelCheckingMail();
        }
        const QString result = ValidateSettings();
        // The caller relies on the exact text "OK"; any other result is shown to the user as an
        // error.
        if (result != QLatin1String("OK")) {
            msgError(result);
            return;
        }
        // The incoming port goes first and the outgoing port second, matching
        // UpdateSystemSettings' parameter order rather than the order of the boxes on screen. The
        // four removal values are given as hard, complaint, soft, days.
        UpdateSystemSettings(numericValue(txtIncoming), numericValue(txtOutgoing), numericValue(txtTimeOuts),
                             numericValue(txtCheckMails), numericValue(txtDisplayMails),
                             chkMiniToTaskbar->isChecked() ? 1 : 0, optAutoCheck->isChecked() ? 1 : 0,
                             numericValue(txtArchiveDays), numericValue(txtArchiveMegabytes),
                             {numericValue(txtRemoveHard), numericValue(txtRemoveComplaint), numericValue(txtRemoveSoft),
                              numericValue(txtRemoveDays)});
        // protectedEntries drops blank lines and duplicates before the list is written.
        UpdateProtectedAddresses(protectedEntries());
        // The settings are reloaded after both writes, so interval checking is re-armed with the
        // new check interval and active state.
        m_program.LoadSystemSettings();
        // The main window may be absent, and then the re-arming is skipped.
        if (frmMain *main = m_program.main())
            main->EnableCheckingInIntervals();
    });
}

// Builds a fresh row and writes it whole; any SettingsRow field not set here keeps its
// default-constructed value.
void frmStartUpSettings::UpdateSystemSettings(qint16 IncommingPOP3, qint16 OutSMTP, qint16 ServerTimeOut,
                                              qint16 CheckMail, qint16 DisplayMail, qint16 MinTask, qint16 Active,
                                              qint16 ArchiveDays, qint16 ArchiveMegabytes,
                                              const RemovalPolicy &removal)
{
    guardedRun(QStringLiteral("Error in UpdateSystemSettings"), [&] {
        SettingsRow row;
        row.OutSMTP = OutSMTP;
        row.IncommingPOP3 = IncommingPOP3;
        row.ServerTimeOut = ServerTimeOut;
        row.MinTask = MinTask;
        row.Active = Active;
        row.CheckMail = CheckMail;
        row.DisplayMail = DisplayMail;
        row.ArchiveDays = ArchiveDays;
        row.ArchiveMegabytes = ArchiveMegabytes;
        row.removal = removal;
        SettingsStore::writeSettings(SettingsConnection().ConnBounce, row);
    });
}

// Each line is reduced to its entry form, and lines whose form is empty are dropped. An entry that
// matches an earlier one, ignoring case, is dropped too, so "Example.org" after "example.org" is
// written only once.
QStringList frmStartUpSettings::protectedEntries() const
{
    QStringList entries;
    for (const QString &line : txtProtected->toPlainText().split(QLatin1Char('\n'))) {
        const QString entry = ProtectedAddresses::entryForm(line);
        if (!entry.isEmpty() && !entries.contains(entry, Qt::CaseInsensitive))
            entries << entry;
    }
    return entries;
}

void frmStartUpSettings::UpdateProtectedAddresses(const QStringList &entries)
{
    // Writes the whole list in one call.
    guardedRun(QStringLiteral("Error in UpdateProtectedAddresses"),
               [&] { RemovalStore::writeProtectedEntries(SettingsConnection().ConnBounce, entries); });
}
