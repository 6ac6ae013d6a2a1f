/*
 * Reads a file of limited size in two looks: the name is checked with stat or lstat, then the
 * opened descriptor with fstat, because what stands at the name can change in between. Both looks
 * use the same kind and size checks, which write to the shared result only when they refuse. The
 * read then counts its own bytes, so the cap holds even when the file grows under it.
 */
#include "platform/bounded_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallyra {

FileKind fileKindOf(unsigned mode)
{
    if (S_ISDIR(mode))
        return FileKind::folder;
    if (S_ISFIFO(mode))
        return FileKind::fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileKind::device;
    if (S_ISSOCK(mode))
        return FileKind::socket;
    if (S_ISLNK(mode))
        return FileKind::link;
    // refusedKind passes a regular file here only when its owner is not this user.
    if (S_ISREG(mode))
        return FileKind::othersFile;
    return FileKind::other;
}

namespace {

struct KindNames {
    FileKind kind;
    const char* text;
    const char* logText;
};

// Each kind is named here once, for the user and for the log.
constexpr KindNames kKindNames[] = {
    {FileKind::folder, "una carpeta", "a folder"},
    {FileKind::fifo, "una tubería (FIFO)", "a FIFO"},
    {FileKind::device, "un dispositivo", "a device"},
    {FileKind::socket, "un socket", "a socket"},
    {FileKind::link, "un enlace simbólico", "a link"},
    {FileKind::othersFile, "un archivo de otro usuario", "another user's file"},
    {FileKind::other, "algo que no es un archivo común", "not a regular file"},
};

const KindNames& namesOf(FileKind kind)
{
    for (const KindNames& names : kKindNames)
        if (names.kind == kind)
            return names;
    // A kind without a row gets the last one, so the row for `other` must stay last.
    return kKindNames[std::size(kKindNames) - 1];
}

// Closes the descriptor however the read ends.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Why `info` is not a file to read, or nothing when it is one.
bool refusedKind(const struct stat& info, bool ownFilesOnly, BoundedRead& result)
{
    if (S_ISREG(info.st_mode) && (!ownFilesOnly || info.st_uid == ::geteuid()))
        return false;
    result.outcome = BoundedRead::Outcome::notAFile;
    result.kind = fileKindOf(info.st_mode);
    return true;
}

bool overCap(qint64 size, qint64 cap, BoundedRead& result)
{
    if (size <= cap)
        return false;
    result.outcome = BoundedRead::Outcome::tooLarge;
    result.size = size;
    return true;
}

BoundedRead failed(BoundedRead::Outcome outcome, int error)
{
    BoundedRead result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

} // namespace

QString fileKindText(FileKind kind)
{
    return QString::fromUtf8(namesOf(kind).text);
}

QString fileKindLogText(FileKind kind)
{
    return QString::fromUtf8(namesOf(kind).logText);
}

BoundedRead readBoundedFile(const QString& path, const BoundedReadRules& rules)
{
    const bool follow = rules.links == BoundedReadRules::Links::follow;
    const QByteArray name = QFile::encodeName(path);
    BoundedRead result;
    struct stat seen {};
    // stat looks at a link's target and lstat at the link itself, so with links refused a link
    // fails the regular-file check below.
    if ((follow ? ::stat(name.constData(), &seen) : ::lstat(name.constData(), &seen)) != 0)
        return failed(BoundedRead::Outcome::unopened, errno);
    if (refusedKind(seen, rules.ownFilesOnly, result) || overCap(seen.st_size, rules.cap, result))
        return result;

    // Checked again on what was opened, without waiting on a FIFO put there meanwhile nor, where
    // links are refused, following one put there.
    Descriptor file;
    file.fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (file.fd < 0) {
        const int error = errno;
        // O_NOFOLLOW makes open fail with ELOOP for a link at the name; it gets the same answer
        // the lstat check gives.
        if (error == ELOOP && !follow) {
            result.outcome = BoundedRead::Outcome::notAFile;
            result.kind = FileKind::link;
            return result;
        }
        return failed(BoundedRead::Outcome::unopened, error);
    }
    struct stat opened {};
    if (::fstat(file.fd, &opened) != 0)
        return failed(BoundedRead::Outcome::unopened, errno);
    if (refusedKind(opened, rules.ownFilesOnly, result) || overCap(opened.st_size, rules.cap, result))
        return result;
    // Regular files never block: the flag only served the open.
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);

    // With a cap of 100 and a limit of 101, wanted is 101: one byte past the cap is enough to show
    // growth. A limit at or below the cap ends the read there, still as `read`, with any further
    // bytes left out.
    const qint64 wanted = std::min(rules.limit, rules.cap + 1);
    QByteArray& bytes = result.bytes;
    // One byte more than the reported size spares the usual file a resize: 40 bytes get a buffer
    // of 41, and once 40 are in, the next read returns 0 and ends the loop. A regular file that
    // reports size 0, as many in /proc do, starts with one byte and grows to 4098 where wanted
    // allows.
    bytes.resize(qsizetype(std::min<qint64>(wanted, std::max<qint64>(opened.st_size, 0) + 1)));
    qint64 filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled >= wanted)
                break;
            bytes.resize(qsizetype(std::min<qint64>(wanted, filled * 2 + 4096)));
        }
        const ssize_t got = ::read(file.fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        // errno is copied before the descriptor's destructor closes the file; the bytes read so
        // far are dropped.
        if (got < 0)
            return failed(BoundedRead::Outcome::unreadable, errno);
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(qsizetype(filled));
    if (filled > rules.cap) {
        bytes.clear();
        result.outcome = BoundedRead::Outcome::tooLarge;
        result.size = filled;
        result.grew = true;
        return result;
    }
    result.outcome = BoundedRead::Outcome::read;
    return result;
}

} // namespace tallyra
