#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tallyra {

// The few glyphs the shared components draw, in one colour.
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

// The Material Symbol the glyph is (see design_icon.h).
QString iconGlyph(BrivantIcon icon);

// The glyph at `size` logical pixels in `color`, sharp at `devicePixelRatio`.
QPixmap renderIcon(BrivantIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon makeIcon(BrivantIcon icon, const QColor& color);

// Any icon used as a mask and filled with one colour (a caller's icon in a component's colour).
QPixmap tintedPixmap(const QIcon& icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);

} // namespace tallyra
