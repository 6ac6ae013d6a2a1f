#pragma once

#include <QByteArray>
#include <QString>

namespace tallyra {

// What stood at a name that was not a file to read.
enum class FileKind {
    folder,
    fifo,
    device,
    socket,
    link,
    // A regular file of another user, where only the user's own will do.
    othersFile,
    other,
};

// The kind of what a stat call reported as `mode` (never a regular file).
FileKind fileKindOf(unsigned mode);
// "una tubería (FIFO)", as the messages to the user name it.
QString fileKindText(FileKind kind);
// "a FIFO", as the log names it.
QString fileKindLogText(FileKind kind);

// How a bounded read treats the file at its name.
struct BoundedReadRules {
    // A file the user picked is what its link points at; the program's own files are never
    // reached through one.
    enum class Links { follow, refuse };
    Links links = Links::refuse;
    // Only a file of this user is read.
    bool ownFilesOnly = false;
    // A file larger than this is refused.
    qint64 cap = 0;
    // At most this many bytes are read; cap + 1 tells a file that grew past the cap meanwhile.
    qint64 limit = 0;
};

// What a bounded read found. Nothing is thrown: each caller names the refusal in its own words.
struct BoundedRead {
    enum class Outcome {
        read,
        // Something else than a regular file (of this user) stood there: `kind`.
        notAFile,
        // Over the cap (`size`), found before the read or while it went on (`grew`).
        tooLarge,
        // It could not be looked at or opened: `error`.
        unopened,
        // The read failed: `error`.
        unreadable,
    };
    Outcome outcome = Outcome::unopened;
    QByteArray bytes;
    FileKind kind = FileKind::other;
    qint64 size = -1;
    bool grew = false;
    int error = 0;
};

// Reads the regular file at `path` within `rules`. It blocks: run it on the program's work pool.
// What stands at the name is looked at before it is opened (opening a device may act on it) and
// what was opened is looked at again; the open never waits (a FIFO or a device answers at once).
BoundedRead readBoundedFile(const QString& path, const BoundedReadRules& rules);

} // namespace tallyra
