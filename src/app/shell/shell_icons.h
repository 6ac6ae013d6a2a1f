#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tallyra {

// The line glyphs of the rail, the palette and the router's own pages, drawn on a 24-unit grid.
enum class ShellIcon {
    peopleAlt,
    priceChange,
    folder,
    assessment,
    settings,
    search,
    chevronLeft,
    chevronRight,
    personAddAlt,
    person,
    chat,
    keyboardReturn,
    close,
    home,
    errorOutline,
    arrowBack,
};

QPixmap renderShellIcon(ShellIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon makeShellIcon(ShellIcon icon, const QColor& color);

} // namespace tallyra
