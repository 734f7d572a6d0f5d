#include "ProcessContext.h"

#include "MessageSeam.h"
#include "PasswordProtection.h"
#include "ProgramFolder.h"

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
