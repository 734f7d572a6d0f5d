// Entry point of the run-time loaded engine library.
#include "CInterface.h"

extern "C" Q_DECL_EXPORT IVandrelProcess *VandrelProcess_CreateCInterface()
{
    return new CInterface();
}
