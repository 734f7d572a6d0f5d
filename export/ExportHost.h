#pragma once

#include <QString>

// What an export needs outside its frame: the check run it must wait for, the status window,
// the program's other windows, and the shut-down timer that performs a deferred export. The
// desktop's main window provides it; tests record it.
class ExportHost
{
public:
    virtual ~ExportHost() = default;

    virtual bool CheckingRunning() const = 0;
    virtual void CancelCheckingMail() = 0;
    virtual void ShowStatusWindow(const QString &message) = 0;
    virtual void HideStatusWindow() = 0;
    // The account tree, the toolbar and the main window, in this order.
    virtual void setProgramWindowsEnabled(bool enabled) = 0;
    // Has the shut-down timer run the export (ExportData) once the check has stopped.
    virtual void holdShutDownTimer() = 0;
    // Stops the shut-down timer and hides the status window.
    virtual void releaseShutDownTimer() = 0;
    // The export deleted addresses of the account whose list the screen shows.
    virtual void accountDataChanged() {}
};
