#pragma once

#include <QString>

#include <memory>

class QLockFile;
class QWidget;

namespace tallyra {

// One program per data folder: two engines on one database file would send every flow message
// twice. The lock is a file in the product folder held for the whole run; a lock left by a
// program that died (its process is gone) is taken over at once.
class DataFolderLock {
public:
    // The held lock, or none while another running program holds the folder.
    static std::unique_ptr<QLockFile> claim(const QString& productDir);

    // "tallyra.lock" in the "runtime" folder of the product folder.
    static QString lockPath(const QString& productDir);

    // What a second start tells the user before it ends.
    static QString alreadyRunningTitle();
    static QString alreadyRunningMessage();

    // Shows the message in a modal dialog and returns when it is closed.
    static void showAlreadyRunning(QWidget* parent = nullptr);
};

} // namespace tallyra
