#pragma once

#include "documents/domain/document_writer.h"

#include <QByteArray>
#include <QString>

namespace tallyra {

// The hidden file beside `path` ("." + its name + ".part") that reserves the name while the
// document is written; the documents listing never shows it.
QString reservationPathFor(const QString& path);

// Writes the whole file into its reservation beside it and renames that to `path` only once
// complete and on the disk, so a failed or interrupted write never leaves a file, whole or
// partial, under the real name. Throws DocumentsException with the file system's reason.
void writeDocumentFile(const QString& path, const QByteArray& bytes);

// Removes the reservation of a document that was not written (an export that failed). Gives
// whether it removed one; a written document is never touched.
bool releaseUnwrittenReservation(const QString& path);

// The two functions above behind the writer port.
class AtomicDocumentWriter final : public DocumentWriter {
public:
    void write(const QString& path, const QByteArray& bytes) const override;
    bool releaseUnwrittenReservation(const QString& path) const override;
};

} // namespace tallyra
