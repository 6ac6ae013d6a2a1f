#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace tallyra {

// The most a logo file may weigh: a report header's image needs far less.
inline constexpr qint64 kLogoFileCap = 5 * 1000 * 1000;
// The longest side a stored logo keeps: sharp in a printed header, and decoded in milliseconds.
inline constexpr int kLogoStoredSide = 1000;

// The stored logo cannot go into a document; the message is the sentence the user reads.
TALLYRA_DECLARE_ERROR(StoredLogoUnreadable, Error)

// Reads the stored copy of the studio's logo at `path`. It lives in a user folder, where anything
// may take its place: it is read as a picked file is (a regular file within kLogoFileCap, never
// waiting on what stands there). It blocks: run it on the program's work pool. Raises
// PickedFileError.
QByteArray readStoredLogo(const QString& path);

// The image in `bytes` (the file at `path`), at most `bound` large in its own proportions. It is
// sized before it is decoded: one too large to decode is refused, a larger one is decoded down to
// `bound`. `fullSize` and `format` take the image's own size and format ("png", "jpeg"). It
// blocks: run it on the program's work pool. Raises PickedFileError.
QImage decodeLogo(const QString& path, const QByteArray& bytes, QSize bound, QSize* fullSize = nullptr,
                  QByteArray* format = nullptr);

} // namespace tallyra
