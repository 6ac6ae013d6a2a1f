#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace tallyra {

// The interface's icons: Material Symbols glyphs (outlined, weight 400) named by their file name
// ("inbox", "check_circle-fill"), the ones listed in design_system/resources/material_symbols.txt.
// An unknown name is a programming error: it is logged as critical, stops a debug build, and gives
// an empty pixmap.

// The glyph in `color` at `size` logical pixels, sharp at `devicePixelRatio` (cached).
QPixmap designPixmap(const QString& glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// The glyph in `color` at whatever size and pixel ratio it is drawn; the disabled and selected
// forms are the style's, as for any other icon.
QIcon designIcon(const QString& glyph, const QColor& color);

bool hasDesignGlyph(const QString& glyph);
// Every glyph in the resource, sorted.
QStringList designGlyphNames();

} // namespace tallyra
