/*
 * Connects a check run's output to the desktop windows. Status lines and the running account's
 * name reach the administration screen only while it is the current screen. The toolbar, interval
 * checking and folder-busy text go to the main window. Each call looks its window up again and
 * does nothing when that window is absent.
 */
#include "DesktopCheckRunHost.h"

#include "Forms.h"
#include "ProgramState.h"
#include "frmAdmin.h"
#include "frmMain.h"

#include <QLineEdit>

namespace {

frmAdmin *currentAdminScreen()
{
    // Null unless the administration screen is current, so output sent while another screen shows
    // is dropped, not queued.
    return CurrentScreen == ScreenAdmin ? Forms::screenAs<frmAdmin>(ScreenAdmin) : nullptr;
}

} // namespace

DesktopCheckRunHost &desktopCheckRunHost()
{
    // Built on the first call and kept until the program exits.
    static DesktopCheckRunHost host;
    return host;
}

void DesktopCheckRunHost::showStatusLine(const QString &message, qint32 colour, const QString &)
{
    if (frmAdmin *admin = currentAdminScreen())
        admin->DisplayChangingLog(message, colour);
}

void DesktopCheckRunHost::showRunningAccount(const QString &name)
{
    if (frmAdmin *admin = currentAdminScreen()) {
        if (auto *box = admin->findChild<QLineEdit *>(QStringLiteral("txtCurrentChecking")))
            box->setText(name);
    }
}

void DesktopCheckRunHost::EnableToolBarControlls()
{
    if (frmMain *main = Forms::Main())
        main->EnableToolBarControlls();
}

void DesktopCheckRunHost::EnableCheckingInIntervals()
{
    if (frmMain *main = Forms::Main())
        main->EnableCheckingInIntervals();
}

void DesktopCheckRunHost::showFolderBusy(const QString &text)
{
    if (frmMain *main = Forms::Main())
        main->setStatusText(text);
}
