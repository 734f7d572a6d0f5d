#include "data/ComponentFactory.h"

#include "data/ProcessContext.h"
#include "data/VandrelError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

struct ProgIdEntry
{
    const char *progId;
    const char *library;
    const char *factorySymbol;
};

const char *const kEngineLibrary = "libVandrelProcess.so";

const ProgIdEntry kProgIds[] = {
    {"VandrelProcess.CInterface", kEngineLibrary, VANDREL_PROCESS_FACTORY_SYMBOL},
};

[[noreturn]] void cannotCreate(const QString &description)
{
    throw VandrelException(429, description, QStringLiteral("Vandrel"), ErrorCodes::HelpContextBase + 429);
}

// Why a library could not be loaded, in the dynamic loader's words. The file's own absence is
// said plainly; the loader would only say that it cannot open a shared object.
QString loadFailure(QLibrary &library, const QString &path)
{
    if (!QFileInfo::exists(path))
        return QStringLiteral("the file does not exist");
    if (!library.load())
        return library.errorString();
    return {};
}

// Beside the executable in a build tree or a portable copy; an installed program finds its
// private library folder from its own (bin/ -> lib/<arch>/vandrel), wherever it is installed.
QString engineLibraryFolder()
{
    const QString own = QCoreApplication::applicationDirPath();
    if (QFileInfo::exists(own + QLatin1Char('/') + QLatin1String(kEngineLibrary)))
        return own;
    return QDir::cleanPath(own + QStringLiteral("/" VANDREL_INSTALLED_LIBRARY_DIR));
}

QString libraryPath(const char *library, const QString &libraryFolder)
{
    const QString folder = libraryFolder.isEmpty() ? engineLibraryFolder() : libraryFolder;
    return folder + QLatin1Char('/') + QLatin1String(library);
}

// The factory `symbol` of the library at `path`.
QFunctionPointer engineFactory(const QString &path, const char *symbol)
{
    // Never unloaded: objects and their code live until the process ends.
    QLibrary loaded(path);
    const QString failure = loadFailure(loaded, path);
    if (!failure.isEmpty())
        cannotCreate(QStringLiteral("The engine library ") + path + QStringLiteral(" cannot be loaded: ") + failure);
    const QFunctionPointer create = loaded.resolve(symbol);
    if (!create)
        cannotCreate(QStringLiteral("The engine library ") + path
                     + QStringLiteral(" is not a Vandrel engine: it has no function ") + QLatin1String(symbol));
    return create;
}

} // namespace

std::unique_ptr<IVandrelProcess> CreateVandrelProcessObject(const QString &progId,
                                                            const QString &libraryFolder)
{
    for (const ProgIdEntry &entry : kProgIds) {
        if (progId.compare(QLatin1String(entry.progId), Qt::CaseInsensitive) != 0)
            continue;
        const QString path = libraryPath(entry.library, libraryFolder);
        auto create = reinterpret_cast<CreateVandrelProcessFunction>(engineFactory(path, entry.factorySymbol));
        const ProcessContext program = ownProcessContext();
        std::unique_ptr<IVandrelProcess> object(create(&program));
        if (!object)
            cannotCreate(QStringLiteral("The engine library ") + path
                         + QStringLiteral(" did not create the object ") + progId);
        return object;
    }
    cannotCreate(QStringLiteral("No component library is known for ") + progId);
}

std::unique_ptr<IMessageRecogniser> CreateMessageRecogniser(const QString &libraryFolder)
{
    const QString path = libraryPath(kEngineLibrary, libraryFolder);
    auto create = reinterpret_cast<CreateMessageRecogniserFunction>(
        engineFactory(path, VANDREL_RECOGNISER_FACTORY_SYMBOL));
    const ProcessContext program = ownProcessContext();
    std::unique_ptr<IMessageRecogniser> object(create(&program));
    if (!object)
        cannotCreate(QStringLiteral("The engine library ") + path
                     + QStringLiteral(" did not create its message recogniser"));
    return object;
}
