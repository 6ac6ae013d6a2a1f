#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace tallyra {

// An exclusive lock on a file that the kernel gives up when its holder ends, however it ends:
// a program killed, or a restarted one that got the same process id, leaves nothing held. The
// file is created 0600; the holder's process id is written in it for people who look. Anything
// else at its name (a folder, a FIFO, a link) is no lock: it is moved aside and a file made.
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
        // What stood at the lock's name and was moved aside first (a folder, a FIFO, a link), for
        // the log.
        QStringList setAside;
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
