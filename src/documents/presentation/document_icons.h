#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tallyra {

// The glyphs only the documents screens draw (the shared ones come from the design system).
enum class DocumentIcon { pdfFile, tableFile, moreVert, folder, openInNew, visibility, chevronRight, person };

QPixmap renderDocumentIcon(DocumentIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon makeDocumentIcon(DocumentIcon icon, const QColor& color);

} // namespace tallyra
