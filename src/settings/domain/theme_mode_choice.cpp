/*
 * Converts the theme mode to and from its stored code. Both directions share codeOf, and the
 * lenient reader wraps the strict one, so they accept the same codes and differ only on unknown
 * text.
 */
#include "settings/domain/theme_mode_choice.h"

#include "shared/domain/format_exception.h"

namespace tallyra {

QString codeOf(ThemeModeChoice value)
{
    switch (value) {
    case ThemeModeChoice::system:
        return QStringLiteral("system");
    case ThemeModeChoice::light:
        return QStringLiteral("light");
    case ThemeModeChoice::dark:
        return QStringLiteral("dark");
    }
    return QStringLiteral("system");
}

ThemeModeChoice themeModeFromCode(QStringView code)
{
    // Matching is case-sensitive: "dark" gives dark, while "Dark" or an empty code throws. A new
    // mode must also join this list.
    for (const ThemeModeChoice value : {ThemeModeChoice::system, ThemeModeChoice::light, ThemeModeChoice::dark}) {
        if (code == codeOf(value))
            return value;
    }
    throw FormatException(QStringLiteral("Invalid theme mode: ") + code.toString());
}

ThemeModeChoice themeModeFromCodeOrSystem(QStringView code)
{
    try {
        return themeModeFromCode(code);
    } catch (const FormatException&) {
        return ThemeModeChoice::system;
    }
}

} // namespace tallyra
