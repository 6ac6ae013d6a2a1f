/*
 * Converts palettes to stored codes and back; a code other than "cool" reads as warm.
 */
#include "settings/domain/palette.h"

namespace tallyra {

QString codeOf(Palette value)
{
    return value == Palette::cool ? QStringLiteral("cool") : QStringLiteral("warm");
}

Palette paletteFromStoredCode(QStringView code)
{
    return code == u"cool" ? Palette::cool : Palette::warm;
}

} // namespace tallyra
