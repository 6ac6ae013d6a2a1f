#pragma once

#include <QColor>
#include <QPixmap>

namespace tallyra {

// The glyphs of the terms screens, on the design system's 24-unit grid in one colour.
enum class TermsGlyph { document, warning, update };

QPixmap renderTermsGlyph(TermsGlyph glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace tallyra
