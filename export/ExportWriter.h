#pragma once

#include "data/BouncedAddressStore.h"
#include "export/ExportHost.h"
#include "data/MessageSeam.h"

#include <QDateTime>
#include <functional>

// Told how many addresses a writer has written so far, so that the window can show progress
// and let events run during a long export.
using ExportProgress = std::function<void(int written, int total)>;

// Where a writer takes the time of its time stamp from.
using ExportClock = std::function<QDateTime()>;

// One export medium. The export picks a writer for the chosen medium and hands it the
// selection; the writer shows its own messages and says whether every address was written.
class ExportWriter
{
public:
    virtual ~ExportWriter() = default;

    virtual bool write(const ExportSelection &selection) = 0;
    // The box "Error occured during export!" takes when this medium failed.
    virtual MsgIcon failureIcon() const { return MsgIcon::Critical; }

    void setProgress(ExportProgress progress) { m_progress = std::move(progress); }
    void setClock(ExportClock clock) { m_clock = std::move(clock); }
    // Where the writer hides the status window before its own last message (none: nothing).
    void setHost(ExportHost *host) { m_host = host; }
    // True when the user answered No to the writer's question: nothing was written, and
    // nothing went wrong either.
    bool declined() const { return m_declined; }

protected:
    void reportProgress(int written, int total) const
    {
        if (m_progress)
            m_progress(written, total);
    }
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    void noteDeclined() { m_declined = true; }
    void HideStatusWindow() const
    {
        if (m_host)
            m_host->HideStatusWindow();
    }

private:
    ExportProgress m_progress;
    ExportClock m_clock;
    ExportHost *m_host = nullptr;
    bool m_declined = false;
};

// The addresses of the selection, in order.
QStringList selectionAddresses(const ExportSelection &selection);

// Year, two-digit month, two-digit day and the whole seconds since midnight: the time stamp of
// export file names. Empty (after the error report) when it cannot be made.
QString GetCurrentTimeStamp(const QDateTime &now = QDateTime::currentDateTime());
