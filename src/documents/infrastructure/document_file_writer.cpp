#include "documents/infrastructure/document_file_writer.h"

#include "documents/domain/document_types.h"
#include "platform/private_files.h"
#include "platform/system_error_text.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallyra {

namespace {

// The reservations this program holds: each stays open, and locked, from its claim until its
// document is written or released, so the kernel drops the lock when the program is gone and a
// later claim knows the file was abandoned.
struct Reservations {
    std::mutex mutex;
    QHash<QString, int> open; // document path → the reservation's descriptor
};

Reservations& reservations()
{
    static Reservations held;
    return held;
}

std::atomic<detail::DocumentWriteCall> g_writeCall{nullptr};

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

// The text form names the file alone: the folder may carry a client's name, and the text reaches
// logs and error reports. The user reads the folder in userText.
[[noreturn]] void failWriting(const QString& path, int code)
{
    throw DocumentWriteError(QStringLiteral("No se pudo escribir %1: %2 (errno %3)")
                                 .arg(QFileInfo(path).fileName(), systemErrorText(code))
                                 .arg(code),
                             folderOf(path), code);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` still names the file open as `fd` (and not a link or file put in its place).
bool stillNamed(int fd, const QByteArray& name)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && sameFile(held, named);
}

// Creates the reservation exclusively, never through a link, and locks it. The descriptor, or -1
// with errno set (EWOULDBLOCK: someone locked it first).
int createReservation(const QByteArray& name)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        errno = EWOULDBLOCK;
        return -1;
    }
    // Another failure means the file system keeps no locks: the reservation still works, but a
    // later program cannot tell that it was abandoned and leaves it.
    return fd;
}

enum class Abandoned { removed, absent, kept };

// Removes the reservation at `name` when it is a file of this user that no running program holds
// (the program that made it was killed). Anything else stays: a link, a folder, a held file.
Abandoned removeIfAbandoned(const QByteArray& name)
{
    struct stat seen {};
    if (::lstat(name.constData(), &seen) != 0)
        return errno == ENOENT ? Abandoned::absent : Abandoned::kept;
    if (!S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid())
        return Abandoned::kept;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Abandoned::kept;
    Abandoned outcome = Abandoned::kept;
    struct stat held {};
    if (::fstat(fd, &held) == 0 && sameFile(held, seen) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, name)
        && ::unlink(name.constData()) == 0)
        outcome = Abandoned::removed;
    ::close(fd);
    return outcome;
}

int takeReservation(const QString& path)
{
    Reservations& held = reservations();
    const std::lock_guard lock(held.mutex);
    const auto found = held.open.constFind(path);
    if (found == held.open.constEnd())
        return -1;
    const int fd = *found;
    held.open.erase(found);
    return fd;
}

ssize_t writeSome(int fd, const char* data, std::size_t size)
{
    const detail::DocumentWriteCall call = g_writeCall.load();
    return call ? call(fd, data, size) : ::write(fd, data, size);
}

} // namespace

QString reservationPathFor(const QString& path)
{
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
}

DocumentNameClaim claimDocumentName(const QString& path)
{
    Reservations& held = reservations();
    // One claim at a time in this program: between creating a reservation and locking it, another
    // claim must not take it for abandoned.
    const std::lock_guard lock(held.mutex);
    if (held.open.contains(path))
        return DocumentNameClaim::taken;
    const QByteArray name = QFile::encodeName(reservationPathFor(path));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = createReservation(name);
        if (fd >= 0) {
            held.open.insert(path, fd);
            return DocumentNameClaim::claimed;
        }
        const int code = errno;
        if (code == EWOULDBLOCK)
            return DocumentNameClaim::taken;
        if (code != EEXIST)
            failWriting(path, code);
        if (removeIfAbandoned(name) == Abandoned::kept)
            return DocumentNameClaim::taken;
    }
    return DocumentNameClaim::taken;
}

void writeDocumentFile(const QString& path, const QByteArray& bytes)
{
    // The bytes go into the reservation through the descriptor that created it: whatever is put
    // at its name meanwhile (a link to another file) is never opened.
    int fd = takeReservation(path);
    if (fd < 0) {
        if (claimDocumentName(path) == DocumentNameClaim::taken)
            failWriting(path, EEXIST);
        fd = takeReservation(path);
    }
    const QByteArray partName = QFile::encodeName(reservationPathFor(path));
    const auto giveUp = [&](int code) {
        if (stillNamed(fd, partName))
            ::unlink(partName.constData());
        ::close(fd);
        failWriting(path, code);
    };
    const char* data = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = writeSome(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            giveUp(written < 0 ? errno : ENOSPC);
        data += written;
        left -= std::size_t(written);
    }
    if (::fsync(fd) != 0)
        giveUp(errno);
    if (!stillNamed(fd, partName)) {
        // What took the reservation's place is not ours: it stays as it is, and so does its target.
        ::close(fd);
        throw DocumentWriteError(
            QStringLiteral("No se pudo escribir %1: su reserva fue reemplazada mientras se generaba")
                .arg(QFileInfo(path).fileName()),
            folderOf(path), 0, DocumentWriteError::Cause::replaced);
    }
    if (std::rename(partName.constData(), QFile::encodeName(path).constData()) != 0)
        giveUp(errno);
    // The new name survives a power cut only once its folder is on the disk.
    syncFolder(folderOf(path));
    ::close(fd);
}

bool releaseUnwrittenReservation(const QString& path)
{
    const QByteArray name = QFile::encodeName(reservationPathFor(path));
    const int fd = takeReservation(path);
    if (fd < 0)
        return removeIfAbandoned(name) == Abandoned::removed;
    const bool removed = stillNamed(fd, name) && ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

namespace detail {

void setDocumentWriteCall(DocumentWriteCall call)
{
    g_writeCall.store(call);
}

} // namespace detail

void AtomicDocumentWriter::write(const QString& path, const QByteArray& bytes) const
{
    writeDocumentFile(path, bytes);
}

bool AtomicDocumentWriter::releaseUnwrittenReservation(const QString& path) const
{
    return tallyra::releaseUnwrittenReservation(path);
}

} // namespace tallyra
