// Entry point of the run-time loaded engine library.
#include "engine/ArchivedMessageRecogniser.h"
#include "engine/CInterface.h"
#include "data/ProcessContext.h"

// Exported unmangled so the host can resolve it by name after loading the library. A null context
// skips followProcessContext, and the new object is not kept here.
extern "C" Q_DECL_EXPORT IVandrelProcess *VandrelProcess_CreateCInterface(const ProcessContext *program)
{
    if (program)
        followProcessContext(*program);
    return new CInterface();
}

extern "C" Q_DECL_EXPORT IMessageRecogniser *VandrelProcess_CreateMessageRecogniser(const ProcessContext *program)
{
    if (program)
        followProcessContext(*program);
    return new ArchivedMessageRecogniser();
}
