#pragma once

#include <QColor>
#include <QPixmap>

namespace tallyra {

// The glyphs of the account screens (terms, update dialogs), drawn by the design system's icons
// in one colour.
enum class TermsGlyph { document, warning, update, backup, systemUpdate };

QPixmap renderTermsGlyph(TermsGlyph glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace tallyra
