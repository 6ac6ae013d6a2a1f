#pragma once

#include <QString>
#include <QStringView>

namespace tallyra {

// The colour mode; stored as its code in app_preferences.theme_mode.
enum class ThemeModeChoice { system, light, dark };

constexpr ThemeModeChoice kDefaultThemeMode = ThemeModeChoice::system;

// "system", "light" or "dark".
QString codeOf(ThemeModeChoice value);
// The value with that code exactly; otherwise a FormatException "Invalid theme mode: <code>".
ThemeModeChoice themeModeFromCode(QStringView code);
// The same, with any unknown code read as system.
ThemeModeChoice themeModeFromCodeOrSystem(QStringView code);

} // namespace tallyra
