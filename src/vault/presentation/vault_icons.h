#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tallyra {

// The vault's glyphs, drawn by the design system's icons in one colour.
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
