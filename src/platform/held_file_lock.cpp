#include "platform/held_file_lock.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallyra {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

HeldFileLock::Attempt unavailable(const QString& path, const QString& cause)
{
    HeldFileLock::Attempt attempt;
    attempt.outcome = HeldFileLock::Outcome::unavailable;
    attempt.error = QStringLiteral("\"%1\": %2").arg(path, cause);
    return attempt;
}

} // namespace

HeldFileLock::HeldFileLock(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}

HeldFileLock::~HeldFileLock()
{
    // Removed while still held, so no other program can take a file that is about to go.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}

HeldFileLock::Attempt HeldFileLock::acquire(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // A holder that ends removes the file: a lock taken on the file it removed is taken again
    // on the one now at the path.
    for (int round = 0; round < 8; ++round) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == ELOOP) {
            // A link at the lock's name is no lock of this program's, and taking its target would
            // lock some other file: the link goes (its target stays as it is) and the lock is made.
            struct stat found {};
            if (::lstat(name.constData(), &found) == 0 && S_ISLNK(found.st_mode)
                && (::unlink(name.constData()) == 0 || errno == ENOENT))
                continue;
            return unavailable(path, errnoText(ELOOP));
        }
        if (fd < 0)
            return unavailable(path, errnoText(errno));
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()) {
            ::close(fd);
            return unavailable(path, QStringLiteral("not a regular file of this user"));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                Attempt attempt;
                attempt.outcome = Outcome::heldElsewhere;
                return attempt;
            }
            return unavailable(path, errnoText(error));
        }
        struct stat atPath {};
        if (::lstat(name.constData(), &atPath) != 0 || atPath.st_ino != opened.st_ino
            || atPath.st_dev != opened.st_dev) {
            ::close(fd);
            continue;
        }
        // A file left by an earlier version may be readable by others.
        ::fchmod(fd, 0600);
        const QByteArray content = "pid=" + QByteArray::number(QCoreApplication::applicationPid()) + '\n';
        // The note is for people; the lock holds without it.
        [[maybe_unused]] const bool noted =
            ::ftruncate(fd, 0) == 0 && ::write(fd, content.constData(), size_t(content.size())) == content.size();
        Attempt attempt;
        attempt.outcome = Outcome::held;
        attempt.lock.reset(new HeldFileLock(path, fd));
        return attempt;
    }
    return unavailable(path, QStringLiteral("the file kept being replaced"));
}

} // namespace tallyra
