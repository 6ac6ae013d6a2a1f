#include "platform/held_file_lock.h"

#include "platform/private_files.h"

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
    QStringList setAside;
    const auto refuse = [&](const QString& cause) {
        Attempt attempt = unavailable(path, cause);
        attempt.setAside = setAside;
        return attempt;
    };
    for (int round = 0; round < 8; ++round) {
        // Never waiting on what stands there: a FIFO answers at once.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0600);
        const int openError = errno;
        struct stat opened {};
        const bool regular =
            fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid();
        if (!regular) {
            if (fd >= 0)
                ::close(fd);
            if (fd < 0 && openError != ELOOP && openError != EISDIR)
                return refuse(errnoText(openError));
            // A link, a folder or a FIFO at the lock's name is no lock of this program's, and a lock
            // taken through a link would lock some other file: it is moved aside (a link's target
            // stays as it is) and the lock is made.
            QString error;
            const QString note = setAsideUnlessOwnFile(path, &error);
            if (note.isEmpty())
                return refuse(error.isEmpty() ? QStringLiteral("not a regular file of this user") : error);
            setAside.append(note);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                Attempt attempt;
                attempt.outcome = Outcome::heldElsewhere;
                attempt.setAside = setAside;
                return attempt;
            }
            return refuse(errnoText(error));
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
        attempt.setAside = setAside;
        return attempt;
    }
    return refuse(QStringLiteral("the file kept being replaced"));
}

} // namespace tallyra
