#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QString>

namespace tallyra {

// Why a file the user picked cannot be used. `sentence()` says it in Spanish without the file's
// name ("Es una tubería (FIFO), no un archivo."); `userText(hint)` puts the name first and what to
// choose instead after it.
class PickedFileError : public Error {
public:
    enum class Problem {
        missing,
        notAFile,
        denied,
        unopened,
        tooLarge,
        unreadable,
    };

    PickedFileError(const QString& path, Problem problem, QString sentence, QString detail, qint64 size = -1);
    QString typeName() const override { return QStringLiteral("PickedFileError"); }

    Problem problem() const { return m_problem; }
    // The chosen file's own name, without its folder.
    const QString& fileName() const { return m_fileName; }
    const QString& sentence() const { return m_sentence; }
    // The size found, for a file over its limit; -1 otherwise.
    qint64 size() const { return m_size; }
    // "«logo.png»: Es una tubería (FIFO), no un archivo. <hint>"
    QString userText(const QString& hint = {}) const;

private:
    Problem m_problem;
    QString m_fileName;
    QString m_sentence;
    qint64 m_size;
};

// A size as the messages about chosen files give it: "840 KB", "5 MB", "2 GB" (decimal comma).
QString pickedFileSizeText(qint64 bytes);

// Reads the whole of the file the user picked at `path`, at most `cap` bytes. It blocks: run it on
// the program's work pool. A link is followed (the user who picks one means its target) and what
// it points at is held to the same checks: the open never waits (a FIFO or a device answers at
// once), only a regular file is read, and a file over `cap` is refused before it is read (one that
// grows meanwhile is cut one byte past it, and refused). Raises PickedFileError.
QByteArray readPickedFile(const QString& path, qint64 cap);

// The same checks, reading only the first `headBytes` bytes: for a file that another reader (SQLite)
// opens after it. The bytes read (fewer when the file is shorter).
QByteArray readPickedFileHead(const QString& path, qint64 cap, qint64 headBytes);

} // namespace tallyra
