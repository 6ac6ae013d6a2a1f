#pragma once

#include <QString>

#include <memory>

namespace tallyra {

// An exclusive lock on a file that the kernel gives up when its holder ends, however it ends:
// a program killed, or a restarted one that got the same process id, leaves nothing held. The
// file is created 0600; the holder's process id is written in it for people who look.
class HeldFileLock {
public:
    enum class Outcome {
        held,
        // A running process holds it.
        heldElsewhere,
        // The file cannot be opened or the file system keeps no locks; `error` says why.
        unavailable,
    };
    struct Attempt {
        Outcome outcome = Outcome::unavailable;
        std::unique_ptr<HeldFileLock> lock; // set when held
        QString error;
    };

    static Attempt acquire(const QString& path);

    // Removes the file, then lets the lock go.
    ~HeldFileLock();
    HeldFileLock(const HeldFileLock&) = delete;
    HeldFileLock& operator=(const HeldFileLock&) = delete;

    const QString& path() const { return m_path; }

private:
    HeldFileLock(QString path, int fd);

    QString m_path;
    int m_fd;
};

} // namespace tallyra
