#pragma once

#include "data/MessageRecogniser.h"
#include "data/VandrelProcessInterface.h"

#include <QString>
#include <memory>

// Creates an object by its ProgID from the component library that the ProgID table names, in
// `libraryFolder` (default: the executable's folder, or an installation's private library
// folder). Throws VandrelException (error 429) when the library or the object cannot be created.
std::unique_ptr<IVandrelProcess> CreateVandrelProcessObject(const QString &progId,
                                                            const QString &libraryFolder = {});

// The engine library's reader of stored messages, from the same library as the engine object.
// Throws VandrelException (error 429) as above.
std::unique_ptr<IMessageRecogniser> CreateMessageRecogniser(const QString &libraryFolder = {});
