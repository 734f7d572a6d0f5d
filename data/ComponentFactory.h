#pragma once

#include "data/VandrelProcessInterface.h"

#include <QString>
#include <memory>

// Creates an object by its ProgID from the component library that the ProgID table names, in
// `libraryFolder` (default: the executable's folder). Throws VandrelException (error 429) when
// the library or the object cannot be created.
std::unique_ptr<IVandrelProcess> CreateVandrelProcessObject(const QString &progId,
                                                            const QString &libraryFolder = {});
