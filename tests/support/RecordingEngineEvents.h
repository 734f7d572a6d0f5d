#pragma once

#include "data/VandrelProcessInterface.h"

#include <QList>
#include <QStringList>
#include <QTest>
#include <functional>

// Every event of an engine object, in order, with hooks a test sets to act on them. It takes the
// engine's event sink for its lifetime and hands each event first to `before` (the sink it
// replaces), so recorders stack as listeners do; it gives the sink back to `before` when it goes.
class RecordingEngineEvents : public IVandrelProcessEvents
{
public:
    struct Status
    {
        QString message;
        QString account;
        qint32 colour;
    };
    struct Final
    {
        EngineOutcome result;
        AccountRun run;
    };

    RecordingEngineEvents(IVandrelProcess &engine, IVandrelProcessEvents *before);
    ~RecordingEngineEvents() override;
    RecordingEngineEvents(const RecordingEngineEvents &) = delete;
    RecordingEngineEvents &operator=(const RecordingEngineEvents &) = delete;

    // Off, status lines are handed to onStatus but not kept (a long run whose memory is measured).
    bool recordStatuses = true;
    // Called after the event was recorded.
    std::function<void(const QString &message)> onStatus;
    std::function<void(EngineOutcome result)> onFinal;

    QList<Status> statuses;
    QList<Final> finalStatuses;
    QStringList messages() const;
    QList<EngineOutcome> finals() const;

    void ProcessStatusReady(const QString &message, const QString &account, qint32 colour) override;
    void FinalProcessStatus(EngineOutcome result, const AccountRun &run) override;

private:
    IVandrelProcess &m_engine;
    IVandrelProcessEvents *m_before;
};

namespace QTest {
// The engine's result text in failure messages.
template <>
inline char *toString(const EngineOutcome &outcome)
{
    return qstrdup(outcomeText(outcome));
}
} // namespace QTest
