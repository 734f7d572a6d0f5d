#include "ComponentFactory.h"

#include "VandrelError.h"

#include <QCoreApplication>
#include <QLibrary>

namespace {

struct ProgIdEntry
{
    const char *progId;
    const char *library;
    const char *factorySymbol;
};

const ProgIdEntry kProgIds[] = {
    {"VandrelProcess.CInterface", "libVandrelProcess.so", VANDREL_PROCESS_FACTORY_SYMBOL},
};

[[noreturn]] void cannotCreate(const QString &detail)
{
    throw VandrelException(429, QStringLiteral("ActiveX component can't create object"),
                           detail.isEmpty() ? QStringLiteral("Vandrel") : detail,
                           ErrorCodes::HelpContextBase + 429);
}

} // namespace

std::unique_ptr<IVandrelProcess> CreateVandrelProcessObject(const QString &progId,
                                                            const QString &libraryFolder)
{
    for (const ProgIdEntry &entry : kProgIds) {
        if (progId.compare(QLatin1String(entry.progId), Qt::CaseInsensitive) != 0)
            continue;
        const QString folder = libraryFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                       : libraryFolder;
        // Never unloaded: objects and their code live until the process ends.
        QLibrary library(folder + QLatin1Char('/') + QLatin1String(entry.library));
        auto create = reinterpret_cast<CreateVandrelProcessFunction>(library.resolve(entry.factorySymbol));
        if (!create)
            cannotCreate(library.errorString());
        std::unique_ptr<IVandrelProcess> object(create());
        if (!object)
            cannotCreate(progId);
        return object;
    }
    cannotCreate(progId);
}
