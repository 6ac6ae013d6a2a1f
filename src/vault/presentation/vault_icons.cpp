/*
 * Draws the vault's glyphs through the design system: the enum value becomes a symbol name, which
 * goes on with the colour to designPixmap or designIcon. Callers use the enum only, so a symbol
 * can be exchanged in one place.
 */
#include "vault/presentation/vault_icons.h"

#include "design_system/components/design_icon.h"

namespace tallyra {

namespace {

// The Material Symbol each glyph of the vault's screens is.
QString glyphName(VaultIcon vaultIcon)
{
    switch (vaultIcon) {
    case VaultIcon::lock:
        return QStringLiteral("lock");
    case VaultIcon::lockOpen:
        return QStringLiteral("lock_open");
    case VaultIcon::visibility:
        return QStringLiteral("visibility");
    case VaultIcon::visibilityOff:
        return QStringLiteral("visibility_off");
    case VaultIcon::copy:
        return QStringLiteral("content_copy");
    case VaultIcon::edit:
        return QStringLiteral("edit");
    case VaultIcon::bin:
        return QStringLiteral("delete");
    case VaultIcon::add:
        return QStringLiteral("add");
    case VaultIcon::warning:
        return QStringLiteral("warning");
    case VaultIcon::chevronRight:
        return QStringLiteral("chevron_right");
    case VaultIcon::password:
        return QStringLiteral("password");
    case VaultIcon::lockReset:
        return QStringLiteral("lock_reset");
    case VaultIcon::deleteForever:
        return QStringLiteral("delete_forever");
    }
    // The switch has no default, so a compiler can warn when a new enumerator lacks its case. Only
    // a value outside the enumerators gets here, and it gives an empty name.
    return {};
}

} // namespace

QPixmap vaultPixmap(VaultIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    return designPixmap(glyphName(icon), size, color, devicePixelRatio);
}

QIcon vaultIcon(VaultIcon icon, const QColor& color)
{
    return designIcon(glyphName(icon), color);
}

} // namespace tallyra
