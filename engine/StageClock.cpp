#include "engine/StageClock.h"

#include <ctime>

namespace {

struct State
{
    StageClock::Totals totals{};
    EngineStage current = EngineStage::Other;
    qint64 since = 0;
};

// Per thread: a stage is timed on the thread that enters it (the engine runs on its caller's).
thread_local State g_state;

qint64 nowNs()
{
    timespec at{};
    ::clock_gettime(CLOCK_MONOTONIC, &at);
    return qint64(at.tv_sec) * 1000000000 + at.tv_nsec;
}

// Charges the time since the last change to the stage under way and makes `next` current.
void switchTo(EngineStage next)
{
    const qint64 now = nowNs();
    g_state.totals[size_t(g_state.current)] += now - g_state.since;
    g_state.current = next;
    g_state.since = now;
}

} // namespace

namespace StageClock {

void reset()
{
    g_state.totals = Totals{};
    g_state.since = nowNs();
}

Totals totals()
{
    switchTo(g_state.current);
    return g_state.totals;
}

Scope::Scope(EngineStage stage) : m_outer(g_state.current)
{
    switchTo(stage);
}

Scope::~Scope()
{
    switchTo(m_outer);
}

} // namespace StageClock
