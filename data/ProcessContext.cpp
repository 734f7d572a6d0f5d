/*
 * Keeps the followed readers in one function-local static that followProcessContext overwrites
 * whole, while ownProcessContext hands out this copy's own folder, key-file and seam readers.
 */
#include "data/ProcessContext.h"

#include "data/MessageSeam.h"
#include "data/PasswordProtection.h"
#include "data/ProgramFolder.h"

namespace {
ProcessContext &followed()
{
    static ProcessContext context;
    return context;
}
} // namespace

ProcessContext ownProcessContext()
{
    return ProcessContext{&programFolder, &PasswordProtection::keyFile, &messageSeam};
}

void followProcessContext(const ProcessContext &context)
{
    followed() = context;
}

const ProcessContext &followedProcessContext()
{
    return followed();
}
