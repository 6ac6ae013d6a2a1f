#pragma once

#include <QString>

#include <memory>

namespace tallyra {

// An exclusive lock on a folder that the kernel gives up when its holder ends, however it ends: a
// program killed, or a restarted one that got the same process id, leaves nothing held. It is
// taken on the folder's own descriptor, not on a file inside it: a name inside can be removed or
// replaced by anything that may write the folder, and a lock on what stood there would then keep
// nobody out. Nothing is created, and nothing is removed when it is let go.
class HeldFolderLock {
public:
    enum class Outcome {
        held,
        // A running process holds it.
        heldElsewhere,
        // The folder cannot be opened or its file system keeps no locks; `error` says why.
        unavailable,
    };
    struct Attempt {
        Outcome outcome = Outcome::unavailable;
        std::unique_ptr<HeldFolderLock> lock; // set when held
        QString error;
    };

    // `folder` must exist. A link at its name is followed, as the files inside are reached.
    static Attempt acquire(const QString& folder);

    // Lets the lock go.
    ~HeldFolderLock();
    HeldFolderLock(const HeldFolderLock&) = delete;
    HeldFolderLock& operator=(const HeldFolderLock&) = delete;

private:
    explicit HeldFolderLock(int fd);

    int m_fd;
};

} // namespace tallyra
