#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tallyra {

// The vault's glyphs, drawn like the design system's (24-unit grid, round 2-unit strokes).
enum class VaultIcon {
    lock,
    lockOpen,
    visibility,
    visibilityOff,
    copy,
    edit,
    bin,
    add,
    warning,
    chevronRight,
    password,
    lockReset,
    deleteForever,
};

QPixmap vaultPixmap(VaultIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon vaultIcon(VaultIcon icon, const QColor& color);

} // namespace tallyra
