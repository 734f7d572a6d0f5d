#pragma once

#include "CheckRunHost.h"

// The desktop's side of a check run: lines and the running account go to the administration
// screen while it is the current screen, the toolbar and interval checking to the main window.
class DesktopCheckRunHost final : public CheckRunHost
{
public:
    void showStatusLine(const QString &message, qint32 colour, const QString &account) override;
    void showRunningAccount(const QString &name) override;
    void EnableToolBarControlls() override;
    void EnableCheckingInIntervals() override;
    void showFolderBusy(const QString &text) override;
};

// The one host of the desktop program.
DesktopCheckRunHost &desktopCheckRunHost();
