/*
 * Runs an export from the frame's choices: maps the option number to a selection rule and a delete
 * flag, checks the location, reads the matching addresses, hands them to a writer built for the
 * chosen medium and, where the option asks for it, deletes the exported rows afterwards.
 * m_underWay turns away a second export while one runs, m_running follows the state of the
 * controls, and m_statusShown tells the error path whether the status window must be hidden. While
 * a bounce check runs, the export is put off to the host's shut-down timer, which calls
 * ExportData; ExportData releases the timer however the export ends.
 */
#include "export/ExportController.h"

#include "data/AccountDatabaseAccess.h"
#include "data/MessageSeam.h"
#include "data/RemovalStore.h"
#include "export/NewDatabaseWriter.h"
#include "export/TextFileWriter.h"
#include "kit/DatabaseWaitWindow.h"
#include "data/VandrelError.h"
#include "data/YieldEvents.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kExporting = QStringLiteral("Please wait......Exporting");
const QString kSucceeded = QStringLiteral("Export Successful!");
const QString kNotDeleted = QStringLiteral("The export was written, but the exported addresses were not deleted.");

// Clears the flag however the export ends.
class UnderWay
{
public:
    explicit UnderWay(bool &flag) : m_flag(flag) { m_flag = true; }
    ~UnderWay() { m_flag = false; }
    UnderWay(const UnderWay &) = delete;
    UnderWay &operator=(const UnderWay &) = delete;

private:
    bool &m_flag;
};

void reportExportFailure(MsgIcon icon)
{
    if (icon == MsgIcon::Information)
        msgInformation(QStringLiteral("Error occured during export!"));
    else
        msgError(QStringLiteral("Error occured during export!"));
}

} // namespace

BouncedAddressStore::ExportRule exportRuleOf(int option)
{
    using Rule = BouncedAddressStore::ExportRule;
    static const Rule rules[] = {Rule::All, Rule::RateAtLeast, Rule::Permanent, Rule::PermanentOrRateAtLeast,
                                 Rule::ToRemove};
    // Options come in pairs that share one rule: option 3 gives rules[1], RateAtLeast. Anything
    // outside 0 to kExportOptions - 1 falls back to All.
    return option >= 0 && option < kExportOptions ? rules[option / 2] : Rule::All;
}

bool deletesAfterExport(int option)
{
    // The odd member of each pair deletes: option 3 deletes, option 2 does not. An out-of-range
    // option never deletes.
    return option >= 0 && option < kExportOptions && option % 2 == 1;
}

bool usesRecurrence(int option)
{
    const BouncedAddressStore::ExportRule rule = exportRuleOf(option);
    return rule == BouncedAddressStore::ExportRule::RateAtLeast
        || rule == BouncedAddressStore::ExportRule::PermanentOrRateAtLeast;
}

ExportSelection selectionForOption(int option, qint16 recurrence)
{
    const BouncedAddressStore::ExportRule rule = exportRuleOf(option);
    // The removal selection follows the rule stored in the settings database, and the recurrence
    // is not used.
    if (rule == BouncedAddressStore::ExportRule::ToRemove)
        return RemovalStore::selectForRemoval(DisplayConnection().ConnBounce,
                                              RemovalStore::currentRule(SettingsConnection().ConnBounce));
    return BouncedAddressStore::selectForExport(DisplayConnection().ConnBounce, rule, recurrence);
}

int countForOption(int option, qint16 recurrence)
{
    const BouncedAddressStore::ExportRule rule = exportRuleOf(option);
    if (rule == BouncedAddressStore::ExportRule::ToRemove)
        return selectionForOption(option, recurrence).rowCount();
    return BouncedAddressStore::countForExport(DisplayConnection().ConnBounce, rule, recurrence);
}

QString ValidateLocation(const QString &location)
{
    return guarded(QStringLiteral("Error in ValidateLocation"), QStringLiteral("Error in Location"), [&] {
        if (location.isEmpty())
            return QStringLiteral("Please select a location!");
        // The cleaned, trimmed path must exist; it may be a file or a folder at this point.
        const QFileInfo entry(QDir::cleanPath(location.trimmed()));
        if (location.trimmed().isEmpty() || !entry.exists())
            return QStringLiteral("Please select a valid directory!");
        // Any dot in the last part of the path is refused, so a folder named "v1.2" is rejected as
        // well as a file.
        if (entry.fileName().contains(QLatin1Char('.')))
            return QStringLiteral("Please select only a directory!");
        return QStringLiteral("OK");
    });
}

ControlsCheck ValidateExportControls(const ExportChoices &choices)
{
    return guarded(QStringLiteral("Error in ValidateExportControlls"),
                   ControlsCheck{QStringLiteral("Error in Data"), LocationBox::None}, [&] {
                       ControlsCheck check{QStringLiteral("OK"), LocationBox::None};
                       // Only text files and new databases have a location to check; the other
                       // media pass with "OK".
                       if (choices.medium == ExportMedium::TextFiles)
                           check = {ValidateLocation(choices.location), LocationBox::Location};
                       else if (choices.medium == ExportMedium::NewDatabase)
                           check = {ValidateLocation(choices.createAccessLocation),
                                    LocationBox::CreateAccessLocation};
                       // The focus is only moved when there is a message to fix.
                       if (check.message == QLatin1String("OK"))
                           check.focus = LocationBox::None;
                       return check;
                   });
}

ExportController::ExportController(ExportFrame &frame, ExportHost &host) : m_frame(frame), m_host(host) {}

void ExportController::DisableControlsDuringExport()
{
    m_running = true;
    m_frame.setExportControlsEnabled(false);
    m_host.setProgramWindowsEnabled(false);
}

void ExportController::EnableControlsAfterExport()
{
    m_running = false;
    m_frame.setExportControlsEnabled(true);
    m_host.setProgramWindowsEnabled(true);
}

void ExportController::exportAddresses()
{
    // A second call while an export runs returns at once.
    if (m_underWay)
        return;
    const MessageCollector oneBox;
    guardedRun(QStringLiteral("Error in cmdExport_Click"), [&] { exportSteps(); });
}

void ExportController::ExportData()
{
    if (m_underWay)
        return;
    const MessageCollector oneBox;
    guardedRun(QStringLiteral("Error in ExportData"), [&] { exportSteps(); });
    // Also after a failure, or the timer would start the export again.
    m_host.releaseShutDownTimer();
}

void ExportController::exportSteps()
{
    // Clears m_underWay on every return, also the one that leaves the controls disabled for the
    // timer.
    const UnderWay underWay(m_underWay);
    m_statusShown = false;
    DisableControlsDuringExport();
    try {
        if (m_host.CheckingRunning()) {
            const QString question = QStringLiteral("System is currently checking bounced mails") + QLatin1Char('\r')
                + QStringLiteral("Do you want to stop checking mails and export data?");
            // The export that Yes leads to deletes what it exported when the option says so.
            const bool deletes = deletesAfterExport(m_frame.exportChoices().option);
            // The question asks more firmly when the postponed export would delete.
            if (deletes ? msgYesNoDestructive(question, MsgIcon::None) : msgYesNo(question, MsgIcon::None)) {
                // The controls stay disabled; the shut-down timer runs the export once the
                // check has stopped.
                m_host.CancelCheckingMail();
                m_host.holdShutDownTimer();
                return;
            }
            msgInformation(QStringLiteral("Data cannot be exported while checking mails"));
            EnableControlsAfterExport();
            return;
        }

        const ExportChoices choices = m_frame.exportChoices();
        // An out-of-range option reads as option 0 for collection; the write step gets the raw
        // option and does its own range check.
        const int index = choices.option >= 0 && choices.option < kExportOptions ? choices.option : 0;
        const ControlsCheck check = ValidateExportControls(choices);
        if (check.message != QLatin1String("OK")) {
            msgPlain(check.message);
            EnableControlsAfterExport();
            // A disabled box cannot take the focus.
            m_frame.focusLocationBox(check.focus);
            return;
        }
        // A false here means the addresses could not be read; it becomes an exception so the outer
        // guard reports it.
        if (!CollectDataForExportAndDeleteIfNeeded(
                index, choices.recurrence,
                [&](const ExportSelection &selection) { return writeSelection(choices, selection); }))
            throw VandrelException(91, QStringLiteral("Object variable or With block variable not set"),
                                   QStringLiteral("Vandrel"), ErrorCodes::HelpContextBase + 91);
    } catch (...) {
        // The controls come back before the error is reported.
        if (m_statusShown)
            m_host.HideStatusWindow();
        EnableControlsAfterExport();
        // Rethrown so guardedRun in the caller reports it under its own name.
        throw;
    }
    EnableControlsAfterExport();
}

bool ExportController::writeSelection(const ExportChoices &choices, const ExportSelection &selection)
{
    if (selection.isEmpty()) {
        msgInformation(QStringLiteral("No emails found with your currect export selection!"));
        return false;
    }
    m_host.ShowStatusWindow(kExporting);
    m_statusShown = true;
    // Lets the status window draw before the writer starts.
    yieldEvents();

    const std::unique_ptr<ExportWriter> writer = writerFor(choices);
    writer->setClock(m_clock);
    writer->setHost(&m_host);
    writer->setProgress([this](int written, int total) {
        // Progress updates the same window, e.g. "Please wait......Exporting (40 of 250)".
        m_host.ShowStatusWindow(kExporting + QStringLiteral(" (%1 of %2)").arg(written).arg(total));
        yieldEvents();
    });
    const bool written = writer->write(selection);
    if (!written) {
        // A writer's failureIcon picks between an information box and an error box.
        if (!writer->declined())   // a No to the writer's question is a choice, not a failure
            reportExportFailure(writer->failureIcon());
    } else if (!deletesAfterExport(choices.option)) {
        // An export that deletes what it wrote succeeds once the delete is done.
        msgInformation(kSucceeded);
    }
    m_host.HideStatusWindow();
    m_statusShown = false;
    // The caller deletes only after a true.
    return written;
}

bool ExportController::CollectDataForExportAndDeleteIfNeeded(
    int index, qint16 recurrence, const std::function<bool(const ExportSelection &)> &exportSelection)
{
    const QString where = QStringLiteral("Error in CollectDataForExportAndDeleteIfNeeded");
    ExportSelection selection;
    // A failed read has been reported by guardedRun; returning false sends exportSteps to its
    // exception.
    if (!guardedRun(where, [&] {
            selection = selectionForOption(index, recurrence);
        }))
        return false;
    // A failed or declined write still returns true, since the writer already told the user;
    // nothing is deleted then.
    if (!exportSelection(selection) || !deletesAfterExport(index))
        return true;
    deleteExportedRows(selection);
    return true;
}

void ExportController::deleteExportedRows(const ExportSelection &selection)
{
    using AccountDatabaseAccess::WriteAccess;
    QSqlDatabase &db = DisplayConnection().ConnBounce;
    WriteAccess access = WriteAccess::Busy;
    const bool ran = guardedRun(QStringLiteral("Error in CollectDataForExportAndDeleteIfNeeded"), [&] {
        // The delete runs only while writeShowingWait holds write access to the account database.
        access = writeShowingWait(db, QString(), nullptr, [&] { BouncedAddressStore::deleteExported(db, selection); });
    });
    // Held means the delete ran; any other access value means it was not run.
    if (ran && access == WriteAccess::Held) {
        msgInformation(kSucceeded);
        // Lets the host refresh what it shows of the account data.
        m_host.accountDataChanged();
        return;
    }
    // The rows stay where they are, and so does what the writer made.
    if (!ran)
        msgError(kNotDeleted);
    else
        msgExclamation(kNotDeleted + QLatin1Char(' ') + AccountDatabaseAccess::notWrittenReason(access, db)
                       + QLatin1Char('.'));
}

std::unique_ptr<ExportWriter> ExportController::writerFor(const ExportChoices &choices)
{
    switch (choices.medium) {
    case ExportMedium::TextFiles:
        return std::make_unique<TextFileWriter>(choices.location, choices.asText);
    case ExportMedium::NewDatabase:
        return std::make_unique<NewDatabaseWriter>(ExportConnection, choices.createAccessLocation);
    case ExportMedium::ExistingDatabase:
        return std::make_unique<ExistingDatabaseWriter>(ExportConnection, choices.existing);
    case ExportMedium::ServerDatabase:
        // Falls out of the switch to the server writer below.
        break;
    }
    // Also reached by any medium value the switch does not name.
    return std::make_unique<ServerDatabaseWriter>(ExportConnection, choices.server);
}
