#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tallyra {

// The studio's books, backups, logs and queued reports are readable by the user alone: files
// the program creates are 0600 and folders 0700. Existing parent folders (Documents, the
// user's data home) are left as they are.

// Creates `path` and its missing parents, each new one 0700. False when it cannot; `error`
// then holds the cause, and `systemError` its errno.
bool makePrivateFolder(const QString& path, QString* error = nullptr, int* systemError = nullptr);

// Creates the folder `relative` ("logs", "backups/auto") inside `dataFolder`, the program's data
// folder, each missing one 0700, and takes from each what others may do. What stands at those names is the
// program's own: a symbolic link found there is removed (its target is left as it is) and a folder
// of the program's made in its place, so nothing written there goes through a link. Each link so
// replaced is added to `replaced` as "<path> -> <target>". False when it cannot (a file or another
// user's folder at one of the names); `error` then holds the cause.
bool makeOwnFolder(const QString& dataFolder, const QString& relative, QString* error = nullptr,
                   QStringList* replaced = nullptr);

// Creates `path` empty with mode 0600 when missing (an existing file is kept, its content
// untouched). False when it cannot, or when `path` is a symbolic link or not a regular file of
// this user (never followed); `error` then holds the cause.
bool createPrivateFile(const QString& path, QString* error = nullptr);

// Whether `path` is a folder of this user reached without a symbolic link, so what is written
// inside cannot be swapped by someone else. False with the cause in `error` otherwise.
bool isOwnFolder(const QString& path, QString* error = nullptr);

// Opens `path` for writing without following a symbolic link: a missing file is created
// exclusively (0600); an existing one must be a regular file of this user. `truncate` empties
// it, otherwise writes are appended. The descriptor, or -1 with the cause in `error`.
int openOwnFileForWriting(const QString& path, bool truncate, QString* error = nullptr);

// What reading one of the program's own files in its data folder found.
struct OwnFileRead {
    enum class Outcome {
        missing,
        read,
        // Something else stood at the name and was moved to "<name>.rejected".
        setAside,
        // It could not be read (nor, for something else at the name, moved away).
        failed,
    };
    Outcome outcome = Outcome::missing;
    QByteArray bytes;
    // For the log: what was set aside and where it went, or why the read failed.
    QString note;
};

// Reads the program's own file `path`, at most `cap` bytes, opened without following a link and
// without waiting (a FIFO or a device answers at once). Anything but a regular file of this user
// within `cap` (a folder, a FIFO, a device, a socket, a link, a larger file) is set aside.
OwnFileRead readOwnFile(const QString& path, qint64 cap);

// Moves what stands at `path` to "<path>.rejected" (an earlier one of that name goes) unless it is
// a regular file of this user or nothing; a link is moved, never followed. The note for the log
// ("... was a FIFO; moved to ..."), empty when nothing was moved; `error` when it had to go and
// could not.
QString setAsideUnlessOwnFile(const QString& path, QString* error = nullptr);

// Writes `bytes` as the whole of the program's own file `path`: beside it first, through the
// descriptor that created that file, synced, then renamed over `path`, so a crash never leaves half
// a file. Something else than a file at `path` (a folder) is set aside first, its note in
// `setAsideNote`. False with the cause in `error`.
bool writeOwnFile(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                  QString* setAsideNote = nullptr);

// Gives an existing file or folder of this user mode 0600 (0700 for a folder). Best effort; a
// symbolic link is left alone, its target untouched.
void restrictToOwner(const QString& path);

// Flushes a written file, and the folder entry of a rename, to the disk.
bool syncFile(const QString& path);
bool syncFolder(const QString& folder);

} // namespace tallyra
