/*
 * Locks a folder with flock on a descriptor that the HeldFolderLock then owns, so the lock lasts
 * as long as that object. acquire() does not wait for another holder and reports failures in the
 * Attempt.
 */
#include "platform/held_folder_lock.h"

#include "platform/system_error_text.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tallyra {

namespace {

HeldFolderLock::Attempt unavailable(const QString& folder, int error)
{
    HeldFolderLock::Attempt attempt;
    attempt.error = QStringLiteral("\"%1\": %2").arg(folder, systemErrorText(error));
    return attempt;
}

} // namespace

HeldFolderLock::HeldFolderLock(int fd) : m_fd(fd) {}

HeldFolderLock::~HeldFolderLock()
{
    ::close(m_fd);
}

HeldFolderLock::Attempt HeldFolderLock::acquire(const QString& folder)
{
    // Not inherited by a started program, which would keep the folder held after this one ends.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return unavailable(folder, errno);
    // The lock belongs to this one open of the folder, so a second acquire() in the same process
    // is also told heldElsewhere.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, as close may change errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            Attempt attempt;
            attempt.outcome = Outcome::heldElsewhere;
            return attempt;
        }
        return unavailable(folder, error);
    }
    Attempt attempt;
    attempt.outcome = Outcome::held;
    attempt.lock.reset(new HeldFolderLock(fd));
    return attempt;
}

} // namespace tallyra
