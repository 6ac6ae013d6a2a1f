#pragma once

#include "documents/domain/document_writer.h"

#include <QByteArray>
#include <QString>

namespace tallyra {

// Writes the whole file under a temporary name beside it and renames it over `path` only once
// complete, so a failed write never leaves half a file under the real name. Throws
// DocumentsException with the file system's reason.
void writeDocumentFile(const QString& path, const QByteArray& bytes);

// Removes the file the resolver reserved when nothing was written into it (an export that
// failed). Gives whether it removed one.
bool releaseUnwrittenReservation(const QString& path);

// The two functions above behind the writer port.
class AtomicDocumentWriter final : public DocumentWriter {
public:
    void write(const QString& path, const QByteArray& bytes) const override;
    bool releaseUnwrittenReservation(const QString& path) const override;
};

} // namespace tallyra
