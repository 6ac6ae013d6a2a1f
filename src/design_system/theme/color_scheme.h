#pragma once

#include <QColor>

namespace tallyra {

enum class Brightness { light, dark };

// The standard colour roles of a Material-style scheme. A role that a scheme does not carry
// holds an invalid QColor ("absent"); readers use orElse() for their documented fallback.
struct ColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    QColor inverseSurface;
    QColor onInverseSurface;
    QColor inversePrimary;
    QColor surfaceTint;

    bool operator==(const ColorScheme&) const = default;
};

// `color` when the scheme carries it, otherwise `fallback`.
inline QColor orElse(const QColor& color, const QColor& fallback)
{
    return color.isValid() ? color : fallback;
}

} // namespace tallyra
