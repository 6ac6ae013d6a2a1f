#pragma once

#include "documents/domain/document_writer.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace tallyra {

// The hidden file beside `path` ("." + its name + ".part") that reserves the name while the
// document is written; the documents listing never shows it.
QString reservationPathFor(const QString& path);

enum class DocumentNameClaim {
    claimed,
    taken, // an export under way holds it, or something that is not a reservation of ours is there
};

// Reserves `path` for a document this program is about to write: its reservation is created
// exclusively, never through a symbolic link, and kept open and locked until the document is
// written or released. A reservation whose program is gone (nobody holds its lock: the program
// was killed) is removed and the name claimed again. Throws DocumentWriteError when the folder
// refuses the file (full, read-only, no permission).
DocumentNameClaim claimDocumentName(const QString& path);

// Writes the whole file through the descriptor of its reservation and renames that to `path` only
// once complete and on the disk (the folder synced after), so a failed or interrupted write never
// leaves a file, whole or partial, under the real name, and a link put at the reservation's name
// is never followed. A path not reserved by this program is claimed first. Throws
// DocumentWriteError with the system's cause and the folder; the reservation is then removed.
void writeDocumentFile(const QString& path, const QByteArray& bytes);

// Removes the reservation of a document that was not written (an export that failed). Gives
// whether it removed one; a written document is never touched.
bool releaseUnwrittenReservation(const QString& path);

namespace detail {
// The write(2) that puts a document's bytes on the disk. Tests put one that fails part-way
// (ENOSPC) to see what a full disk does; null restores the system's.
using DocumentWriteCall = ssize_t (*)(int fd, const void* data, size_t size);
void setDocumentWriteCall(DocumentWriteCall call);
} // namespace detail

// The two functions above behind the writer port.
class AtomicDocumentWriter final : public DocumentWriter {
public:
    void write(const QString& path, const QByteArray& bytes) const override;
    bool releaseUnwrittenReservation(const QString& path) const override;
};

} // namespace tallyra
