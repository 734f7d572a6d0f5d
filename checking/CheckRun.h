#pragma once

#include <QString>
#include <QtGlobal>

class CheckRunController;

// The check run's procedures for the program's screens and timers. They act on the controller
// of the engine holder (Forms::Message()); without one they report their error.

void StartCheckingVandrelUsingDLL();
// Sets CancelRequested and asks the engine to end the account under way.
void CancelCheckingMail();
// A line for the administration screen's real-time display; `colour` is laid out 00BBGGRR.
void ShowStatusInAdmin(const QString &message, qint32 colour);
void SetRunningAccountInAdmin(const QString &name);
void UnsetRunningAccountInAdmin();

// The controller of the engine holder, or nullptr.
CheckRunController *checkRunController();
