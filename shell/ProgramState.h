#pragma once

#include <QString>
#include <QtGlobal>

// Program-wide state of the desktop program. One user-interface thread reads and writes it.

// Codes of the screen loaded right of the account tree (CurrentScreen).
constexpr qint16 ScreenNone = 0;
constexpr qint16 ScreenNewAccount = 1002;
constexpr qint16 ScreenAdmin = 1003;
constexpr qint16 ScreenStartUpSettings = 1004;
constexpr qint16 ScreenHelp = 1005;

// The tblSettings row in memory, filled by LoadSystemSettings.
struct SystemSettingsRecord
{
    bool StartMinimised = false;
    bool AutoCheck = false;
    qint16 CheckMail = 0;     // interval of automatic checking, minutes
    qint16 DisplayMail = 0;   // page size of the address list
};

inline bool CheckingRunning = false;
inline bool CancelRequested = false;
inline bool ExitConfirmed = false;
inline bool ExportRunning = false;
inline qint16 CurrentScreen = ScreenNone;
inline SystemSettingsRecord SystemSettings;

// The account selected in the tree: trimmed name, and its SeqNumber as decimal text.
inline QString SelectedAccountName;
inline QString SelectedAccountSeqNumber;

// Puts every value back to its start value (start-up, and tests between runs).
inline void ResetProgramState()
{
    CheckingRunning = false;
    CancelRequested = false;
    ExitConfirmed = false;
    ExportRunning = false;
    CurrentScreen = ScreenNone;
    SystemSettings = SystemSettingsRecord();
    SelectedAccountName.clear();
    SelectedAccountSeqNumber.clear();
}
