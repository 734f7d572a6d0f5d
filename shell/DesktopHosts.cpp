/*
 * Implements the three hosts through which the check run, the export frame and the account tree
 * reach the desktop program. Each host holds a reference to the Program and looks up the window it
 * needs on every call, doing nothing when that window does not exist. Check-run output reaches the
 * administration screen only while it is current. The tree's requests unload and load screens,
 * point the display connection at the selected account and open windows such as the trends window.
 */
#include "shell/DesktopHosts.h"

#include "admin/frmAdmin.h"
#include "admin/frmTrends.h"
#include "admin/frmRecount.h"
#include "accounts/frmLeftMenu.h"
#include "data/CDBConnection.h"
#include "shell/frmMain.h"

#include <QLineEdit>
#include <QToolBar>

// --- check run ---------------------------------------------------------------------------------

frmAdmin *Program::CheckHost::currentAdminScreen() const
{
    // A registered administration screen that is not the current screen gets nothing.
    return m_program.screens().CurrentScreen() == ScreenAdmin ? m_program.adminScreen() : nullptr;
}

void Program::CheckHost::showStatusLine(const QString &message, qint32 colour, const QString &)
{
    if (frmAdmin *admin = currentAdminScreen())
        admin->DisplayChangingLog(message, colour);
}

void Program::CheckHost::showRunningAccount(const QString &name)
{
    if (frmAdmin *admin = currentAdminScreen()) {
        if (auto *box = admin->findChild<QLineEdit *>(QStringLiteral("txtCurrentChecking")))
            box->setText(name);
    }
}

void Program::CheckHost::EnableToolBarControls()
{
    if (frmMain *main = m_program.main())
        main->EnableToolBarControls();
}

void Program::CheckHost::EnableCheckingInIntervals()
{
    if (frmMain *main = m_program.main())
        main->EnableCheckingInIntervals();
}

void Program::CheckHost::showFolderBusy(const QString &text)
{
    if (frmMain *main = m_program.main())
        main->setStatusText(text);
}

// The sequence number is compared as text with the tree's selection: a run reporting 7 while the
// tree holds "7" refreshes the screen, while a change to any other account is ignored.
void Program::CheckHost::accountDataChanged(qint16 seqNumber)
{
    // The screen lists the account selected in the tree.
    if (QString::number(seqNumber) == m_program.selectedAccountSeqNumber())
        m_program.accountDataChanged(m_program.selectedAccountName());
}

// --- export ------------------------------------------------------------------------------------

void Program::ExportWindowHost::setProgramWindowsEnabled(bool enabled)
{
    // The tree, the toolbar and the main window are switched together; the toolbar is found by its
    // object name and skipped when there is none.
    if (frmLeftMenu *tree = m_program.tree())
        tree->setEnabled(enabled);
    if (frmMain *main = m_program.main()) {
        if (auto *toolbar = main->findChild<QToolBar *>(QStringLiteral("Toolbar1")))
            toolbar->setEnabled(enabled);
        main->setEnabled(enabled);
    }
}

void Program::ExportWindowHost::holdShutDownTimer()
{
    // Called for an export; paired with releaseShutDownTimer, which calls DisableShutDownTimer.
    if (frmMain *main = m_program.main())
        main->EnableShutDownTimer(QStringLiteral("EXPORT"));
}

void Program::ExportWindowHost::releaseShutDownTimer()
{
    if (frmMain *main = m_program.main())
        main->DisableShutDownTimer();
}

// --- account tree ------------------------------------------------------------------------------

void Program::TreeHost::showAdminScreen()
{
    const qint16 current = m_program.screens().CurrentScreen();
    // When the administration screen is already current nothing is reloaded, so its state stays as
    // it is.
    if (current != ScreenAdmin) {
        m_program.UnloadCurrentForm(current);
        m_program.ShowAdminForm();
    }
}

void Program::TreeHost::showAccountFrame(const QString &account, const QString &screen)
{
    // The connection is pointed at the selected account before the screen is filled, the same
    // order ShowTheDefaultScreen uses.
    m_program.SetDisplayConnectionForAccount();
    m_program.SetSelectedScreen(account, screen);
}

void Program::TreeHost::showFirstAccount(const QString &account)
{
    // An empty name means the tree has no account to show, so the help screen takes its place.
    if (!account.isEmpty())
        m_program.ShowTheDefaultScreen(account);
    else
        m_program.ShowHelp();
}

void Program::TreeHost::newAccount()
{
    if (frmMain *main = m_program.main())
        main->mnuNewAccount_Click();
}

void Program::TreeHost::deleteSelectedAccount()
{
    if (frmMain *main = m_program.main())
        main->mnuDeleteAccount_Click();
}

void Program::TreeHost::checkOneAccount(qint16 seqNumber)
{
    if (frmMain *main = m_program.main())
        main->RunCheckOfAccount(seqNumber);
}

void Program::TreeHost::showTrends(const QString &account)
{
    m_program.SetDisplayConnectionForAccount();
    // SetDisplayConnectionForAccount reports its own failure, so an unopened connection here just
    // ends the call.
    if (!DisplayConnection().isOpen())
        return;   // the failure to open was shown
    // An account's window that is open already shows the archive as it is now.
    frmTrends *window = nullptr;
    // Only direct children of the main window are searched; with several matches the last one is
    // used.
    if (frmMain *main = m_program.main())
        for (frmTrends *open : main->findChildren<frmTrends *>(QString(), Qt::FindDirectChildrenOnly))
            if (open->accountName() == account)
                window = open;
    // Records whether the window existed before, so a failed load deletes only a window this call
    // created, never one the user had open.
    const bool opened = window != nullptr;
    if (!window)
        window = new frmTrends(account, m_program.main());
    if (!window->Form_Load(DisplayConnection().ConnBounce)) {
        if (!opened)
            window->deleteLater();
        return;
    }
    // show, raise and activateWindow together bring a reused window to the front as well as a new
    // one.
    window->show();
    window->raise();
    window->activateWindow();
}

void Program::TreeHost::showUnrecognisedMail(const QString &account)
{
    // The window reads the display connection, which follows the selected account.
    m_program.SetDisplayConnectionForAccount();
    if (frmAdmin *admin = m_program.adminScreen())
        admin->ShowUnrecognisedMail(account);
}

void Program::TreeHost::recountAccount(const QString &account)
{
    // The administration screen is refreshed only when the recount returns true.
    if (frmRecount::recountAccount(account, m_program.main()))
        m_program.accountDataChanged(account);
}

void Program::TreeHost::CloseDisplayRecset()
{
    // Only a current administration screen has its recordset closed; a registered but hidden one
    // is left alone.
    if (m_program.screens().CurrentScreen() != ScreenAdmin)
        return;
    if (frmAdmin *admin = m_program.adminScreen())
        admin->CloseDisplayRecset();
}

void Program::TreeHost::releaseShutDownTimer()
{
    if (frmMain *main = m_program.main())
        main->DisableShutDownTimer();
}
