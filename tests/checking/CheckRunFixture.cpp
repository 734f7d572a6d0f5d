/*
 * Records every call the checking code makes on its host and sets up what a check run needs in a
 * test: a connection to the settings database and a frmMessage that owns the engine and the run
 * controller. RecordingHost appends each call to `calls` and hands it to an optional onCall hook;
 * its queries count the calls or find status lines among them. start must succeed before run() or
 * runToEnd() is used, since both go through m_holder, which start creates; the destructor deletes
 * it, closes the settings connection and clears the engine factory.
 */
#include "tests/checking/CheckRunFixture.h"

#include "data/CDBConnection.h"
#include "tests/desktop/DesktopFixture.h"
#include "data/DataSources.h"
#include "data/InstallSettings.h"
#include "data/Query.h"
#include "checking/frmMessage.h"

#include <QSignalSpy>

#include <algorithm>

// --- RecordingHost ---------------------------------------------------------------------------

void RecordingHost::record(const HostCall &call)
{
    calls.append(call);
    // The hook lets a test act during the run, at the moment a given call arrives.
    if (onCall)
        onCall(call);
}

void RecordingHost::showStatusLine(const QString &message, qint32 colour, const QString &account)
{
    record({HostCall::Line, message, colour, account});
}

void RecordingHost::showRunningAccount(const QString &name)
{
    // Keeps the stack frame address of each call with a non-empty name, so a test can compare how
    // deep these calls were made; an empty name is still recorded as a call but adds no frame.
    if (!name.isEmpty())
        runningFrames.append(quintptr(__builtin_frame_address(0)));
    record({HostCall::Running, name});
}

void RecordingHost::EnableToolBarControls()
{
    record({HostCall::ToolbarIdle, {}});
}

void RecordingHost::EnableCheckingInIntervals()
{
    record({HostCall::Intervals, {}});
}

void RecordingHost::showFolderBusy(const QString &text)
{
    record({HostCall::FolderBusy, text});
}

QStringList RecordingHost::lines() const
{
    QStringList result;
    for (const HostCall &call : calls)
        if (call.kind == HostCall::Line)
            result << call.text;
    return result;
}

// The index counts status lines only, not all calls, and is -1 when no line matches.
int RecordingHost::lineIndex(const QString &text, bool prefix) const
{
    const QStringList all = lines();
    for (int i = 0; i < all.size(); ++i)
        if (prefix ? all[i].startsWith(text) : all[i] == text)
            return i;
    return -1;
}

int RecordingHost::count(HostCall::Kind kind) const
{
    return int(std::count_if(calls.begin(), calls.end(), [kind](const HostCall &c) { return c.kind == kind; }));
}

int RecordingHost::countLines(const QString &text, bool prefix) const
{
    const QStringList all = lines();
    return int(std::count_if(all.begin(), all.end(),
                             [&](const QString &line) { return prefix ? line.startsWith(text) : line == text; }));
}

// --- CheckRunFixture -------------------------------------------------------------------------

CheckRunFixture::CheckRunFixture() = default;

CheckRunFixture::~CheckRunFixture()
{
    delete m_holder;
    SettingsConnection().CloseConnection();
    frmMessage::setEngineFactory({});
}

bool CheckRunFixture::start(std::function<std::unique_ptr<IVandrelProcess>()> engine)
{
    if (!startServer())
        return false;
    CreateDSN(QStringLiteral("Settings"), QStringLiteral("SettingsDB"), QString());
    SettingsConnection().OpenConnection(QStringLiteral("Settings.dsn"), QStringLiteral("admin"),
                                        InstallSettings::databasePassword());
    if (!SettingsConnection().isOpen())
        return false;
    // An empty factory leaves the choice to useRealEngine.
    if (engine)
        frmMessage::setEngineFactory(std::move(engine));
    else
        useRealEngine();
    m_holder = new frmMessage(host);
    m_holder->Form_Load();
    // Success also requires that Form_Load gave the holder an engine.
    return m_holder->engine() != nullptr;
}

CheckRunController &CheckRunFixture::run() const
{
    return m_holder->run();
}

CheckRunController::RunEnd CheckRunFixture::runToEnd(std::optional<qint16> onlyAccount)
{
    // The spy exists before the run starts, so an end signalled during the start call is caught
    // and the wait is skipped.
    QSignalSpy ended(&run(), &CheckRunController::runEnded);
    if (onlyAccount)
        run().StartCheckingOneAccount(*onlyAccount);
    else
        run().StartCheckingVandrelUsingDLL();
    if (ended.isEmpty())
        ended.wait(180000);
    if (ended.isEmpty()) {
        qWarning("the run did not end");
        // A run that never ends is reported as FolderBusy.
        return CheckRunController::RunEnd::FolderBusy;
    }
    return ended.first().first().value<CheckRunController::RunEnd>();
}

void CheckRunFixture::setAccountStatus(int seqNumber, int status)
{
    // Both numbers are written straight into the SQL text, so seqNumber 3 and status 0 give
    // "Update tblAccounts set Status = 0 where SeqNumber = 3".
    executeStatement(SettingsConnection().ConnBounce,
                     QStringLiteral("Update tblAccounts set Status = ") + QString::number(status)
                         + QStringLiteral(" where SeqNumber = ") + QString::number(seqNumber));
}
