/*
 * Keeps a process-wide table from part name to maker, and opens the parts module when a name is
 * not there yet. Opening runs the module's registrations, which call registerDeferredPart, so the
 * registry's mutex must be free whenever open() is called or the thread would wait on itself.
 */
#include "platform/deferred_parts.h"

#include "platform/loaded_library.h"

#include <QByteArray>
#include <QFileInfo>
#include <QHash>

#include <mutex>

namespace tallyra {
namespace {

std::mutex& registryMutex()
{
    // Made on first use, since parts register while namespace-scope objects are still being set
    // up.
    static std::mutex mutex;
    return mutex;
}

QHash<QByteArray, void*>& registry()
{
    static QHash<QByteArray, void*> parts;
    return parts;
}

void* registered(const char* name)
{
    const std::lock_guard lock(registryMutex());
    return registry().value(QByteArray(name), nullptr);
}

// The module lies beside the program, whatever folder the user started it from.
QByteArray partsModuleFile()
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // Drops the last section of the path: /opt/app/tallyra gives /opt/app.
    return program.section(QLatin1Char('/'), 0, -2).toLocal8Bit() + '/' + TALLYRA_PARTS_MODULE_FILE_NAME;
}

LoadedLibrary& partsModule()
{
    static LoadedLibrary module(partsModuleFile(), QStringLiteral("el módulo de red, PDF y llavero del programa"));
    return module;
}

} // namespace

void registerDeferredPart(DeferredPart part)
{
    const std::lock_guard lock(registryMutex());
    if (!registry().contains(QByteArray(part.name)))
        registry().insert(QByteArray(part.name), part.make);
}

void loadDeferredParts()
{
    {
        const std::lock_guard lock(registryMutex());
        if (!registry().isEmpty())
            return;
    }
    partsModule().open();
}

void* deferredPart(const char* name)
{
    if (void* make = registered(name))
        return make;
    partsModule().open();
    // Looked up again, because a module can load and still not register this name.
    if (void* make = registered(name))
        return make;
    throw LibraryLoadError(
        QStringLiteral("Al programa le falta la parte \"%1\". Reinstalá Tallyra.").arg(QString::fromLatin1(name)));
}

} // namespace tallyra
