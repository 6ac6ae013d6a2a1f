#pragma once

#include <QString>

#include <memory>

class QWidget;

namespace tallyra {

class HeldFileLock;

// One program per data folder: two engines on one database file would send every flow message
// twice. The lock is a file in the product folder held for the whole run. Only a running
// program holds it: the kernel drops the lock of a program that ended, however it ended, so a
// lock left behind (also one naming a process id that now belongs to another process, or to
// this very program) is taken over at once.
class DataFolderLock {
public:
    // The held lock, or none while another running program holds the folder or when no lock can
    // be held there (then `unavailable` says why, and the cause is logged): without the lock
    // nothing would stop a second program on the same database. What stood at the lock's name
    // (a folder, a FIFO, a link) is moved aside and logged.
    static std::unique_ptr<DataFolderLock> claim(const QString& productDir, QString* unavailable = nullptr);
    ~DataFolderLock();

    // "tallyra.lock" in the "runtime" folder of the product folder.
    static QString lockPath(const QString& productDir);

    // What a second start tells the user before it ends.
    static QString alreadyRunningTitle();
    static QString alreadyRunningMessage();

    // What a start tells the user when the data folder cannot be locked.
    static QString cannotLockTitle();
    static QString cannotLockMessage(const QString& productDir);

    // Show the message in a modal dialog and return when it is closed.
    static void showAlreadyRunning(QWidget* parent = nullptr);
    static void showCannotLock(const QString& productDir, QWidget* parent = nullptr);

private:
    explicit DataFolderLock(std::unique_ptr<HeldFileLock> lock);

    std::unique_ptr<HeldFileLock> m_lock;
};

} // namespace tallyra
