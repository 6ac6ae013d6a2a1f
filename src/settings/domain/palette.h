#pragma once

#include <QString>
#include <QStringView>

namespace tallyra {

// The colour palette; stored as its code in app_preferences.palette.
enum class Palette { cool, warm };

constexpr Palette kDefaultPalette = Palette::warm;

// "cool" or "warm".
QString codeOf(Palette value);
// "cool" gives cool; "warm" and any other text give warm.
Palette paletteFromStoredCode(QStringView code);

} // namespace tallyra
