#include "platform/loaded_library.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace tallyra {

namespace {

using ElfHeader = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
constexpr unsigned char kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// Reads exactly `size` bytes at `offset`.
bool readAt(int fd, void* into, std::size_t size, off_t offset)
{
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= std::size_t(got);
        offset += got;
    }
    return true;
}

// Why the shared object open at `fd` cannot be mapped whole; empty when it can. The dynamic
// linker maps each loadable segment from the file: a segment that reaches past the file's end (a
// copy cut short) is memory that raises SIGBUS when touched, which would end the program.
QString damageOfOpen(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return QStringLiteral("no es un archivo común");
    const auto fileSize = std::uint64_t(info.st_size);
    ElfHeader header{};
    if (!readAt(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != kOwnClass || (header.e_type != ET_DYN && header.e_type != ET_EXEC)
        || header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == 0)
        return QStringLiteral("no es una biblioteca válida (su encabezado ELF está dañado o incompleto)");
    if (std::uint64_t(header.e_phoff) + std::uint64_t(header.e_phnum) * sizeof(ProgramHeader) > fileSize)
        return QStringLiteral("está incompleto (termina antes de su tabla de segmentos)");
    for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
        ProgramHeader segment{};
        if (!readAt(fd, &segment, sizeof segment, off_t(header.e_phoff + i * sizeof(ProgramHeader))))
            return QStringLiteral("no deja leer su tabla de segmentos");
        const std::uint64_t end = std::uint64_t(segment.p_offset) + std::uint64_t(segment.p_filesz);
        if (segment.p_type == PT_LOAD && (end < segment.p_offset || end > fileSize))
            return QStringLiteral("está incompleto (tiene %1 bytes y sus segmentos llegan hasta el byte %2)")
                .arg(fileSize)
                .arg(end);
    }
    return {};
}

QString damageOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // Missing or unreadable: the loader's own error says so.
    if (fd < 0)
        return {};
    const QString damage = damageOfOpen(fd);
    ::close(fd);
    return damage;
}

// The file a soname opens, found where the dynamic linker looks for this program (LD_LIBRARY_PATH,
// the program's run path and the system's folders); none when it is not in one of them.
std::optional<QString> foundInSearchPath(const QByteArray& soname)
{
    void* program = ::dlopen(nullptr, RTLD_LAZY);
    if (!program)
        return std::nullopt;
    Dl_serinfo size{};
    if (::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) {
        ::dlclose(program);
        return std::nullopt;
    }
    std::unique_ptr<char[]> buffer(new char[size.dls_size]);
    auto* info = reinterpret_cast<Dl_serinfo*>(buffer.get());
    std::memcpy(info, &size, sizeof size);
    std::optional<QString> found;
    if (::dlinfo(program, RTLD_DI_SERINFOSIZE, info) == 0 && ::dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
        for (unsigned i = 0; i < info->dls_cnt && !found; ++i) {
            const QString candidate =
                QFile::decodeName(info->dls_serpath[i].dls_name) + QLatin1Char('/') + QFile::decodeName(soname);
            if (::access(QFile::encodeName(candidate).constData(), F_OK) == 0)
                found = candidate;
        }
    }
    ::dlclose(program);
    return found;
}

} // namespace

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
    // A library already in the process (another part opened it) is taken as it is. Any other is
    // checked first, and the very file checked is the one opened.
    void* handle = ::dlopen(m_file.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    QByteArray file = m_file;
    if (!handle) {
        const std::optional<QString> found =
            m_file.contains('/') ? std::optional<QString>(QFile::decodeName(m_file)) : foundInSearchPath(m_file);
        if (found) {
            if (const QString damage = damageOf(*found); !damage.isEmpty())
                throw LibraryLoadError(QStringLiteral("No se pudo cargar %1 (%2): el archivo \"%3\" %4. Reinstalá "
                                                      "Tallyra.")
                                           .arg(m_what, QString::fromUtf8(m_file), *found, damage),
                                       m_what, QString::fromUtf8(m_file));
            file = QFile::encodeName(*found);
        }
    }
    // Bound now: a missing function shows here, not in the middle of writing a file.
    if (!handle)
        handle = ::dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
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
