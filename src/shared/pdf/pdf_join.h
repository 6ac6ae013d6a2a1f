#pragma once

#include <QByteArray>

#include <vector>

class QIODevice;

namespace tallyra::pdf {

// Writes one PDF with the pages of `parts` in order. Each part is a whole PDF as QPdfWriter writes
// it (one cross-reference table, a page tree of its own); the first part gives the document's
// information and catalogue. Objects keep their bytes, renumbered; streams are copied untouched.
// Throws PdfWriteError when a part cannot be read or the device refuses the bytes.
void joinPdfs(const std::vector<QByteArray>& parts, QIODevice* device);

} // namespace tallyra::pdf
