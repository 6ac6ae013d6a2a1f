#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tallyra {

// The glyphs of the support screens, drawn by the design system's icons in one colour.
enum class SupportGlyph { bug, question, lightBulb, receipt, info, mail, send, addComment, refresh };

QPixmap renderSupportGlyph(SupportGlyph glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon makeSupportIcon(SupportGlyph glyph, const QColor& color);

} // namespace tallyra
