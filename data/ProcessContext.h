#pragma once

#include <QString>

class MessageSeam;

// What the program and the engine library it loads at run time must read alike: the program
// folder, the password key file and the message seam. Each links its own copy of data/; the
// program hands the library its own readers when it creates an engine (ComponentFactory), and
// the library's copy reads through them from then on.
struct ProcessContext
{
    QString (*programFolder)() = nullptr;
    QString (*keyFile)() = nullptr;
    MessageSeam &(*messageSeam)() = nullptr;
};

// The readers of this copy, for a library it loads.
ProcessContext ownProcessContext();
// Makes this copy read through `context`, the readers of the program that loaded it.
void followProcessContext(const ProcessContext &context);
// The readers this copy follows; all null in the program itself.
const ProcessContext &followedProcessContext();
