/*
 * Records engine events while chained to the sink it replaced. The constructor takes over the
 * engine's sink; each callback hands the event to the previous sink first, then records it, then
 * calls the test's hook; the destructor puts the previous sink back.
 */
#include "tests/support/RecordingEngineEvents.h"

RecordingEngineEvents::RecordingEngineEvents(IVandrelProcess &engine, IVandrelProcessEvents *before)
    : m_engine(engine), m_before(before)
{
    m_engine.setEventSink(this);
}

RecordingEngineEvents::~RecordingEngineEvents()
{
    // Putting `before` back is right only when recorders end in the reverse order of their
    // creation.
    m_engine.setEventSink(m_before);
}

QStringList RecordingEngineEvents::messages() const
{
    QStringList result;
    for (const Status &s : statuses)
        result << s.message;
    return result;
}

QList<EngineOutcome> RecordingEngineEvents::finals() const
{
    QList<EngineOutcome> result;
    for (const Final &f : finalStatuses)
        result << f.result;
    return result;
}

void RecordingEngineEvents::ProcessStatusReady(const QString &message, const QString &account, qint32 colour)
{
    if (m_before)
        m_before->ProcessStatusReady(message, account, colour);
    if (recordStatuses)
        statuses.append({message, account, colour});
    if (onStatus)
        onStatus(message);
}

void RecordingEngineEvents::FinalProcessStatus(EngineOutcome result, const AccountRun &run)
{
    if (m_before)
        m_before->FinalProcessStatus(result, run);
    // Final results are kept even when recordStatuses is off.
    finalStatuses.append({result, run});
    if (onFinal)
        onFinal(result);
}
