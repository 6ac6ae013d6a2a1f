#pragma once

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

// Gives an existing file or folder of this user mode 0600 (0700 for a folder). Best effort; a
// symbolic link is left alone, its target untouched.
void restrictToOwner(const QString& path);

// Flushes a written file, and the folder entry of a rename, to the disk.
bool syncFile(const QString& path);
bool syncFolder(const QString& folder);

} // namespace tallyra
