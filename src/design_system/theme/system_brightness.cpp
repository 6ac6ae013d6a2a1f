/*
 * Decides between light and dark from the platform's hint, or from the lightness of the
 * application palette's window colour when there is no hint. The palette is measured once and the
 * result kept, so the first call must come before a theme replaces the palette.
 */
#include "design_system/theme/system_brightness.h"

#include <QGuiApplication>
#include <QPalette>
#include <QStyleHints>

#include <optional>

namespace tallyra {

namespace {
std::optional<Brightness>& platformPaletteBrightness()
{
    static std::optional<Brightness> brightness;
    return brightness;
}
} // namespace

void rememberSystemBrightness()
{
    auto& remembered = platformPaletteBrightness();
    if (remembered)
        return;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255: a window of #202020 has 32 and counts as dark.
    remembered = window.lightness() < 128 ? Brightness::dark : Brightness::light;
}

Brightness systemBrightness()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return Brightness::dark;
    case Qt::ColorScheme::Light:
        return Brightness::light;
    default:
        // An unknown scheme falls through to the remembered palette.
        break;
    }
#endif
    rememberSystemBrightness();
    return *platformPaletteBrightness();
}

Brightness brightnessFor(ColorMode mode, Brightness system)
{
    switch (mode) {
    case ColorMode::light:
        return Brightness::light;
    case ColorMode::dark:
        return Brightness::dark;
    case ColorMode::system:
        return system;
    }
    return system;
}

} // namespace tallyra
