#pragma once

#include <QtGlobal>

#include <array>

// Where the engine's time goes while it walks a mailbox, for the benchmark: the time of each
// stage, nested stages not counted in the one around them. A stage change costs two reads of
// the monotonic clock, so it is always compiled in. Only the engine's own thread counts.
enum class EngineStage {
    Other,             // outside every stage below: the walk itself, the log-in, the probe
    Server,            // the POP3 exchange: waiting for replies and reading them
    Parse,             // mapping a received message to headers, body and parts
    ClassifyAndStore,  // the recognisers and the address store, the scan's commit
    Log,               // lines written to the account's log
    Events,            // progress events raised and pending events let run
    Archive,           // compressing and storing each message in the account's archive, pruning it
};
constexpr int EngineStageCount = 7;

namespace StageClock {

using Totals = std::array<qint64, EngineStageCount>;   // nanoseconds per stage

void reset();
Totals totals();   // the stage under way counted up to now

// Counts the time until its end to `stage`, then goes back to the stage around it.
class Scope
{
public:
    explicit Scope(EngineStage stage);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

private:
    EngineStage m_outer;
};

} // namespace StageClock
