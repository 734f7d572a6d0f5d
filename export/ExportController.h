#pragma once

#include "data/BouncedAddressStore.h"
#include "data/CDBConnection.h"
#include "export/ExistingDatabaseWriter.h"
#include "export/ExportHost.h"
#include "export/ExportWriter.h"
#include "export/ServerDatabaseWriter.h"

#include <memory>

// The export of the "Export Bounced" frame below its widgets: the checks of its values, the
// selection of the account's addresses, the choice of the writer, every message, and the
// delete of what was exported. The frame hands over its values and runs the button through
// exportAddresses; the main window's shut-down timer runs a deferred export through ExportData.
// What lies outside the frame (the check run, the status window, the other windows, the
// shut-down timer) goes through the host.

enum class ExportMedium { TextFiles, NewDatabase, ExistingDatabase, ServerDatabase };

// The export options of the frame, optExport(0..9) in pairs: which addresses, then the same
// with the exported rows deleted (the odd ones).
constexpr int kExportOptions = 10;
// The addresses option `option` takes; anything outside 0..9 takes all.
BouncedAddressStore::ExportRule exportRuleOf(int option);
bool deletesAfterExport(int option);
// Whether the option's addresses depend on the recurrence.
bool usesRecurrence(int option);
// The addresses option `option` takes from the account on display, and how many they are:
// by the stored counts, or by the removal rule of the settings as of now.
ExportSelection selectionForOption(int option, qint16 recurrence);
int countForOption(int option, qint16 recurrence);

// The values of the frame's controls at the moment of the export.
struct ExportChoices
{
    int option = 0;                    // index of the selected optExport; 0 when none is
    qint16 recurrence = 5;             // UpDown1
    ExportMedium medium = ExportMedium::NewDatabase;
    bool asText = true;                // optTxtCsv(0) "Text File"
    QString location;                  // txtLocation
    QString createAccessLocation;      // txtLocationCreateAccess
    ExistingDatabaseChoice existing;
    ServerChoice server;
};

// The box that gets the focus after a refused location.
enum class LocationBox { None, Location, CreateAccessLocation };

struct ControlsCheck
{
    QString message;   // "OK" or the message to show
    LocationBox focus = LocationBox::None;
};

QString ValidateLocation(const QString &location);
ControlsCheck ValidateExportControls(const ExportChoices &choices);

// What the export needs from the frame it runs for.
class ExportFrame
{
public:
    virtual ~ExportFrame() = default;
    virtual ExportChoices exportChoices() const = 0;
    // cmdExport and the administration screen around it.
    virtual void setExportControlsEnabled(bool enabled) = 0;
    virtual void focusLocationBox(LocationBox box) = 0;
};

class ExportController
{
public:
    ExportController(ExportFrame &frame, ExportHost &host);

    // The export screen's own holder, opened on Emails.dsn by the database media.
    CDBConnection ExportConnection;

    // The export button: checks, selects, writes and deletes, with every message on the way.
    void exportAddresses();
    // The export deferred until a running check had stopped; runs once even when the timer
    // that calls it ticks again while it is under way.
    void ExportData();

    // Takes the selection of export option `index` from the selected account's database and
    // hands it to `exportSelection`. With the deleting options (the odd ones) the exported rows,
    // and only they, are deleted once `exportSelection` returned true; after a failure the
    // table stays as it was. False when no selection could be taken.
    bool CollectDataForExportAndDeleteIfNeeded(
        int index, qint16 recurrence,
        const std::function<bool(const ExportSelection &)> &exportSelection);

    void DisableControlsDuringExport();
    void EnableControlsAfterExport();
    // An export is under way (ExportRunning): from its first step until its controls are back,
    // including the wait for a check to stop.
    bool ExportRunning() const { return m_running; }

    std::unique_ptr<ExportWriter> writerFor(const ExportChoices &choices);

    // The time the writers stamp their file names with (tests fix it).
    void setClock(ExportClock clock) { m_clock = std::move(clock); }

private:
    void exportSteps();
    bool writeSelection(const ExportChoices &choices, const ExportSelection &selection);
    // The delete after a written export, as a check waits for another program that holds the
    // database; the message says what was written and what was not deleted.
    void deleteExportedRows(const ExportSelection &selection);

    ExportFrame &m_frame;
    ExportHost &m_host;
    bool m_running = false;
    ExportClock m_clock;
    bool m_underWay = false;
    bool m_statusShown = false;
};
