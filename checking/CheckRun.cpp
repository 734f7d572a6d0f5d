/*
 * Free procedures that forward to the CheckRunController held by the message form, each wrapped in
 * guardedRun with its own error title.
 */
#include "CheckRun.h"

#include "CheckRunController.h"
#include "Forms.h"
#include "ProgramState.h"
#include "VandrelError.h"
#include "frmMessage.h"

namespace {

CheckRunController &controller()
{
    // The throw below is caught by the caller's guardedRun, which reports it under that caller's
    // title.
    if (CheckRunController *run = checkRunController())
        return *run;
    throw objectNotSetError(QStringLiteral("Vandrel"));
}

} // namespace

CheckRunController *checkRunController()
{
    frmMessage *holder = Forms::Message();
    return holder ? &holder->run() : nullptr;
}

void StartCheckingVandrelUsingDLL()
{
    guardedRun(QStringLiteral("Error in StartCheckingVandrelUsingDLL"),
               [] { controller().StartCheckingVandrelUsingDLL(); });
}

void CancelCheckingMail()
{
    guardedRun(QStringLiteral("Error in CancelCheckingMail"), [] {
        // Set before the form is looked up, so the request is recorded even when there is no form
        // to tell the engine.
        CancelRequested = true;
        if (frmMessage *holder = Forms::Message())
            holder->CancelCheckingMail();
    });
}

void ShowStatusInAdmin(const QString &message, qint32 colour)
{
    guardedRun(QStringLiteral("Error in ShowStatusInAdmin"),
               [&] { controller().ShowStatusInAdmin(message, colour); });
}

void SetRunningAccountInAdmin(const QString &name)
{
    guardedRun(QStringLiteral("Error in SetRunningAccountInAdmin"),
               [&] { controller().SetRunningAccountInAdmin(name); });
}

void UnsetRunningAccountInAdmin()
{
    guardedRun(QStringLiteral("Error in UnsetRunningAccountInAdmin"),
               [] { controller().UnsetRunningAccountInAdmin(); });
}
