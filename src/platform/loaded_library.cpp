#include "platform/loaded_library.h"

#include <dlfcn.h>

namespace tallyra {

LibraryLoadError::LibraryLoadError(QString message, QString what, QString file)
    : Error(std::move(message))
    , m_what(std::move(what))
    , m_file(std::move(file))
{
}

QString LibraryLoadError::userText() const
{
    const QString reinstall = QStringLiteral(": falta en la computadora o su archivo está dañado. Reinstalá Tallyra y "
                                             "volvé a intentar.");
    if (m_what.isEmpty())
        return QStringLiteral("Tallyra no pudo abrir una de sus partes") + reinstall;
    return QStringLiteral("Tallyra no pudo abrir %1 (%2)").arg(m_what, m_file) + reinstall;
}

LoadedLibrary::LoadedLibrary(QByteArray file, QString what) : m_file(std::move(file)), m_what(std::move(what)) {}

void LoadedLibrary::open()
{
    const std::lock_guard lock(m_mutex);
    if (m_handle)
        return;
    // Bound now: a missing function shows here, not in the middle of writing a file.
    void* handle = ::dlopen(m_file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* cause = ::dlerror();
        throw LibraryLoadError(QStringLiteral("No se pudo cargar %1 (%2): %3. Reinstalá Tallyra.")
                                   .arg(m_what, QString::fromUtf8(m_file),
                                        cause ? QString::fromLocal8Bit(cause) : QStringLiteral("causa desconocida")),
                               m_what, QString::fromUtf8(m_file));
    }
    m_handle = handle;
}

void* LoadedLibrary::symbol(const char* name)
{
    open();
    const std::lock_guard lock(m_mutex);
    ::dlerror();
    void* address = ::dlsym(m_handle, name);
    if (!address)
        throw LibraryLoadError(QStringLiteral("A %1 (%2) le falta la función %3. Reinstalá Tallyra.")
                                   .arg(m_what, QString::fromUtf8(m_file), QString::fromLatin1(name)),
                               m_what, QString::fromUtf8(m_file));
    return address;
}

} // namespace tallyra
