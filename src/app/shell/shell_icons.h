#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tallyra {

// The glyphs of the rail, the palette and the router's own pages (Material Symbols).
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
    business,
    tune,
    category,
    history,
    autoAwesome,
    palette,
    backup,
    lock,
    description,
    accountBalance,
    supportAgent,
};

// The glyph for a Material icon name ("tune", "lock_outlined", …); an unknown name gives the gear.
ShellIcon shellIconNamed(const QString& name);

QPixmap renderShellIcon(ShellIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon makeShellIcon(ShellIcon icon, const QColor& color);

} // namespace tallyra
