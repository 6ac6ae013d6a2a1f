/*
 * Produces the built-in colours for two palettes in two brightnesses. valuesFor() picks one of
 * four compact tables, and buildSchemeAndTokens() expands it into a full scheme and a token set,
 * adding what depends on brightness alone: accent text, line colours, containers and the info
 * colour. Scheme and tokens are filled from the same values, so a status colour and its scheme
 * role agree.
 */
#include "design_system/theme/scheme_and_tokens.h"

namespace tallyra {

namespace {

// Takes 0xRRGGBB literals: QColor::fromRgb() ignores the alpha byte, which they leave at zero, and
// starts opaque. The opacity is then set separately.
QColor rgb(QRgb value, double opacity = 1.0)
{
    QColor color = QColor::fromRgb(value);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// Built during static initialisation, so buildSchemeAndTokens() should not be called from a global
// initialiser in another source file, which may run first.
const QColor kWhite = rgb(0xFFFFFF);
const QColor kBlack = rgb(0x000000);
const QColor kTransparent = rgb(0x000000, 0.0);

// The colours that differ between the four tables; the rest is shared or follows from these.
struct PaletteValues {
    // Fields of type QRgb become opaque colours through rgb(). Those of type QColor may already
    // carry an opacity, as surfaceSunken does in the dark tables.
    QRgb primary;
    QRgb secondary;
    QRgb error;
    double errorContainerOpacity;
    QRgb surface;
    QRgb onSurface;
    QRgb tertiary;
    QColor surfaceContainerLowest;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QRgb onSurfaceVariant;
    QRgb inverseSurface;
    QRgb onInverseSurface;
    QRgb inversePrimary;
    QRgb textMuted;
    QRgb warning;
    QColor surfaceSunken;
};

// The tables are positional: their order must follow the fields of PaletteValues. Two swapped
// colours of the same type still compile, so insert a new field at the same place in all four.
PaletteValues valuesFor(Brightness brightness, ThemePalette palette)
{
    const bool dark = brightness == Brightness::dark;
    if (palette == ThemePalette::warm) {
        if (!dark)
            return {0x0EA5E9, 0x0284C7, 0xC0392B, 0.08, 0xFAFAF7, 0x16202E, 0x15803D, kWhite, kWhite,
                    rgb(0xF2F2EE), 0x5A6675, 0x1B2029, 0xECEEF2, 0x38BDF8, 0x98A2B3, 0xB45309, rgb(0xF2F2EE)};
        return {0x38BDF8, 0x0EA5E9, 0xF08A7B, 0.1, 0x14181F, 0xECEEF2, 0x6BCB8E, rgb(0x14181F), rgb(0x1B2029),
                rgb(0x1B2029), 0xA0AAB8, 0xFAFAF7, 0x16202E, 0x0EA5E9, 0x6B7382, 0xFBBF24, rgb(0xFFFFFF, 0.03)};
    }
    if (!dark)
        return {0x0EA5E9, 0x0284C7, 0xDC2626, 0.08, 0xFAFBFC, 0x0F172A, 0x059669, kWhite, kWhite,
                rgb(0xF1F3F5), 0x475569, 0x1B2029, 0xECEEF2, 0x38BDF8, 0x94A3B8, 0xD97706, rgb(0xF1F3F5)};
    return {0x38BDF8, 0x0EA5E9, 0xF87171, 0.1, 0x0B1220, 0xF1F5F9, 0x34D399, rgb(0x0B1220), rgb(0x111A2E),
            rgb(0x111A2E), 0x94A3B8, 0xFAFBFC, 0x0F172A, 0x0EA5E9, 0x64748B, 0xFBBF24, rgb(0xFFFFFF, 0.03)};
}

} // namespace

SchemeAndTokens buildSchemeAndTokens(Brightness brightness, ThemePalette palette)
{
    const bool dark = brightness == Brightness::dark;
    const PaletteValues v = valuesFor(brightness, palette);
    const QColor onAccent = dark ? kBlack : kWhite;
    const QColor lineBase = dark ? kWhite : rgb(0x0F172A);
    // Lines are a translucent tint, not a fixed grey, so they take on the surface beneath: white
    // in dark, a dark blue in light, at 12% for borders and 6% for hairlines.
    const auto line = [&](double opacity) {
        QColor color = lineBase;
        color.setAlphaF(static_cast<float>(opacity));
        return color;
    };
    const QColor container = dark ? rgb(0x38BDF8, 0.14) : rgb(0xE0F2FE);
    const QColor onContainer = dark ? rgb(0x38BDF8) : rgb(0x0284C7);

    ColorScheme s;
    s.brightness = brightness;
    s.primary = rgb(v.primary);
    s.onPrimary = onAccent;
    s.secondary = rgb(v.secondary);
    s.onSecondary = kWhite;
    s.error = rgb(v.error);
    s.onError = onAccent;
    s.surface = rgb(v.surface);
    s.onSurface = rgb(v.onSurface);
    s.primaryContainer = container;
    s.secondaryContainer = container;
    s.onPrimaryContainer = onContainer;
    s.onSecondaryContainer = onContainer;
    s.tertiary = rgb(v.tertiary);
    s.onTertiary = onAccent;
    s.tertiaryContainer = rgb(v.tertiary, 0.1);
    s.onTertiaryContainer = rgb(v.tertiary);
    // The error table value is reused at low opacity, 0.08 in light and 0.1 in dark, so container
    // and text share a hue.
    s.errorContainer = rgb(v.error, v.errorContainerOpacity);
    s.onErrorContainer = rgb(v.error);
    s.surfaceContainerLowest = v.surfaceContainerLowest;
    // The tables hold three container steps for five roles: Low shares the middle step and Highest
    // shares High.
    s.surfaceContainerLow = v.surfaceContainer;
    s.surfaceContainer = v.surfaceContainer;
    s.surfaceContainerHigh = v.surfaceContainerHigh;
    s.surfaceContainerHighest = v.surfaceContainerHigh;
    s.onSurfaceVariant = rgb(v.onSurfaceVariant);
    s.outline = line(0.12);
    s.outlineVariant = line(0.06);
    s.shadow = kBlack;
    s.scrim = kBlack;
    s.inverseSurface = rgb(v.inverseSurface);
    s.onInverseSurface = rgb(v.onInverseSurface);
    s.inversePrimary = rgb(v.inversePrimary);
    s.surfaceTint = kTransparent;

    BrivantTokens t;
    t.hairline = line(0.06);
    t.border = line(0.12);
    t.textMuted = rgb(v.textMuted);
    // Success is the tertiary colour, the same mapping fromScheme() uses.
    t.success = rgb(v.tertiary);
    t.successContainer = rgb(v.tertiary, 0.1);
    t.warning = rgb(v.warning);
    t.warningContainer = rgb(v.warning, 0.1);
    t.info = dark ? rgb(0x0EA5E9) : rgb(0x0284C7);
    t.infoContainer = container;
    t.dangerContainer = s.errorContainer;
    t.surfaceSunken = v.surfaceSunken;
    return {s, t};
}

} // namespace tallyra
