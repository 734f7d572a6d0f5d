#pragma once

#include "export/ExportController.h"
#include "tests/support/ScriptedMessageSeam.h"
#include "tests/support/TestProgramFolder.h"

#include <QDateTime>
#include <QTemporaryDir>

// The export frame as the controller sees it: values the test sets, and what the controller
// did to the frame.
class RecordingFrame : public ExportFrame
{
public:
    ExportChoices choices;
    bool controlsEnabled = true;
    QList<bool> enabledChanges;
    LocationBox focused = LocationBox::None;

    ExportChoices exportChoices() const override { return choices; }
    void setExportControlsEnabled(bool enabled) override
    {
        controlsEnabled = enabled;
        enabledChanges << enabled;
    }
    void focusLocationBox(LocationBox box) override { focused = box; }
};

// The program around the export as the controller sees it: a check that runs while the test
// says so, and what the controller asked of the windows, the status window and the timer.
class RecordingExportHost : public ExportHost
{
public:
    bool checking = false;
    bool cancelRequested = false;
    bool shutDownTimerHeld = false;
    bool windowsEnabled = true;
    QString statusWindow;   // the status window's text while it is shown
    bool statusShown = false;

    bool CheckingRunning() const override { return checking; }
    void CancelCheckingMail() override { cancelRequested = true; }
    void ShowStatusWindow(const QString &message) override
    {
        statusWindow = message;
        statusShown = true;
    }
    void HideStatusWindow() override { statusShown = false; }
    void setProgramWindowsEnabled(bool enabled) override { windowsEnabled = enabled; }
    void holdShutDownTimer() override { shutDownTimerHeld = true; }
    void releaseShutDownTimer() override
    {
        shutDownTimerHeld = false;
        statusShown = false;
    }
};

// One account (Account1.mdb) in a fresh program folder, open as the display connection, a
// scripted seam, the export controller on a recording frame, and a folder to export into.
// The clock is fixed at 5 January 2024 12:34:56, so file names carry kStamp.
class ExportFixture
{
public:
    ExportFixture();
    ~ExportFixture();

    static inline const QString kStamp = QStringLiteral("2024010545296");
    static QDateTime fixedTime();

    // Rows of tblAddresses in one transaction, in order.
    void seed(const QVector<std::pair<QString, int>> &addresses);
    // The same with the class of the latest bounce; an empty class is stored as Null, as
    // earlier versions left it.
    struct ClassedAddress
    {
        QString email;
        int rate = 1;
        QString bounceClass;
    };
    void seedClassed(const QVector<ClassedAddress> &addresses);
    // `count` addresses address000000@example.org ... with Rate 1.
    QStringList seedMany(int count);
    // Email of every stored row, in row order.
    QStringList storedAddresses() const;
    // Adds a row through a connection of its own, as a running check would.
    void addAddressAsCheck(const QString &address);

    QString target(const QString &name = {}) const;
    // Runs the export button with the frame's choices.
    void exportWith(int option, qint16 recurrence = 5);

    TestProgramFolder folder;
    ScriptedMessageSeam seam;
    RecordingFrame frame;
    RecordingExportHost host;
    ExportController controller{frame, host};
    QTemporaryDir targetDir;
};

// A file's lines, split at CR LF; `bareLineFeeds` counts LF without CR before it.
QStringList crlfLines(const QString &path, int *bareLineFeeds = nullptr);
