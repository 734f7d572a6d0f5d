#pragma once

#include <QString>

class QWidget;

// Start-up, settings, help, status window and the end of the desktop program.

// The start-up routine. `folder` is the program folder (empty: the usual one). Returns false
// when the program must end at once: another instance runs, or the settings cannot be read.
bool StartVandrel(const QString &folder = {});
// The program: StartVandrel, then the event loop. The exit code.
int RunVandrel();
// Closes whatever StartVandrel opened without asking anything: windows, the engine holder,
// the connections and the single-instance lock (ending the program at once; tests).
void EndVandrel();

// Refuses a program folder the data-source files cannot name (the message; empty when the
// folder is usable) and makes the files an earlier start left the user's alone.
QString PrepareProgramFolder();

// Fills SystemSettings from tblSettings. On failure the program ends with the message of an
// unreadable settings database; the result is then false.
bool LoadSystemSettings();

void ShowStartInterface();
void ShowHelp();
void ShowStatusWindow(const QString &message);
void HideStatusWindow();

// The one-instance lock file (in the user's runtime folder, else the temporary folder).
QString InstanceLockPath();

// Layout sizes are kept in twips, converted with the screen's logical resolution.
int twipsToPixelsX(int twips, const QWidget *on = nullptr);
int twipsToPixelsY(int twips, const QWidget *on = nullptr);
int pixelsToTwipsX(int pixels, const QWidget *on = nullptr);
int pixelsToTwipsY(int pixels, const QWidget *on = nullptr);
