#include "app/shell/shell_colors.h"

#include <QPalette>
#include <QWidget>

namespace tallyra {

namespace {
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}
} // namespace

ShellColors ShellColors::of(const QWidget* widget)
{
    const QPalette palette = widget->palette();
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    const bool dark = window.lightnessF() < 0.5;
    ShellColors colors;
    colors.surface = palette.color(QPalette::Base);
    colors.surfaceSunken = mix(window, text, dark ? 0.06 : 0.04);
    colors.onSurface = text;
    colors.onSurfaceVariant = mix(text, window, 0.25);
    colors.textMuted = palette.color(QPalette::PlaceholderText);
    colors.hairline = mix(window, text, 0.16);
    colors.info = palette.color(QPalette::Highlight);
    colors.infoContainer = mix(window, colors.info, dark ? 0.28 : 0.14);
    colors.error = dark ? QColor(0xF2, 0xB8, 0xB5) : QColor(0xB3, 0x26, 0x1E);
    colors.scrim = QColor(0, 0, 0, dark ? 140 : 90);
    return colors;
}

} // namespace tallyra
