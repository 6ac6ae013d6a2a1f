#pragma once

#include <QString>

#include <memory>

class QWidget;

namespace tallyra {

class HeldFolderLock;

// One program per data folder: two engines on one database file would send every flow message
// twice. The lock is held on the product folder itself for the whole run, so no entry removed or
// replaced inside it lets a second program in. Only a running program holds it: the kernel drops
// the lock of a program that ended, however it ended.
class DataFolderLock {
public:
    // The held lock, or none while another running program holds the folder or when no lock can
    // be held there (then `unavailable` says why, and the cause is logged): without the lock
    // nothing would stop a second program on the same database. The folder is created when missing.
    static std::unique_ptr<DataFolderLock> claim(const QString& productDir, QString* unavailable = nullptr);
    ~DataFolderLock();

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
    explicit DataFolderLock(std::unique_ptr<HeldFolderLock> lock);

    std::unique_ptr<HeldFolderLock> m_lock;
};

} // namespace tallyra
