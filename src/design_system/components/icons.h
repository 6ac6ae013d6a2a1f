#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <functional>

class QPainter;

namespace tallyra {

// The few glyphs the shared components draw, painted on a 24-unit grid in one colour.
enum class BrivantIcon {
    inbox,
    searchOff,
    errorOutline,
    checkCircle,
    lightMode,
    darkMode,
    brightnessAuto,
    close,
    arrowBack,
    search,
    filterOff,
    cloudOff,
    group,
    subdirectoryArrowRight,
    linkOff,
    person,
    compareArrows,
    add,
    edit,
    deleteOutline,
    visibilityOff,
    priceTag,
    history,
    repeat,
    bolt,
    work,
    link,
    lock,
    cable,
    calendar,
};

// The glyph on a 24 × 24 grid with the painter's transform, in `color` (other icon sets draw
// the glyphs they share with this one through it).
void paintIconGlyph(QPainter& painter, BrivantIcon icon, const QColor& color);

// Paints one glyph on the 24-unit grid in a colour.
using GlyphPainter = std::function<void(QPainter& painter, const QColor& color)>;
// Any such glyph at `size` logical pixels, sharp at `devicePixelRatio` (areas with glyphs of their own).
QPixmap renderGlyph(const GlyphPainter& paint, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon makeGlyphIcon(const GlyphPainter& paint, const QColor& color);

// The glyph at `size` logical pixels in `color`, sharp at `devicePixelRatio`.
QPixmap renderIcon(BrivantIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon makeIcon(BrivantIcon icon, const QColor& color);

// Any icon used as a mask and filled with one colour (a caller's icon in a component's colour).
QPixmap tintedPixmap(const QIcon& icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace tallyra
