#pragma once

#include <QString>
#include <QtGlobal>

// What a check run shows and switches outside itself. The desktop shows it in the main window
// and the administration screen, vandrel-check on the console, tests record it.
class CheckRunHost
{
public:
    virtual ~CheckRunHost() = default;

    // One progress line for the real-time display. `colour` is laid out 00BBGGRR; `account`
    // is the account the line reports on, empty for the run's own lines.
    virtual void showStatusLine(const QString &message, qint32 colour, const QString &account) = 0;
    // The account being checked; an empty name clears it.
    virtual void showRunningAccount(const QString &name) = 0;
    // The toolbar back in its idle state.
    virtual void EnableToolBarControls() = 0;
    // Interval checking counts again from the end of this run.
    virtual void EnableCheckingInIntervals() = 0;
    // A run was not started because another program checks this program folder.
    virtual void showFolderBusy(const QString &text) = 0;
    // The engine is done with the account of `seqNumber` for now: its addresses and log may
    // have changed. Hosts that show no addresses ignore it.
    virtual void accountDataChanged(qint16 seqNumber) { Q_UNUSED(seqNumber) }
};
