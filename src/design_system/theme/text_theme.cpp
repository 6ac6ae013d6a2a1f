/*
 * Defines the type scale and turns its styles into fonts. buildBrivantTextTheme() fills one style
 * per role from a table, scaled by interface size, and TextStyle::toFont() converts a style to a
 * QFont on demand. textRoleName() supplies the names by which the style sheet and the widgets'
 * properties meet. Sizes stay in pixels until pixelsToPoints() converts them.
 */
#include "design_system/theme/text_theme.h"

#include "design_system/theme/brivant_fonts.h"

namespace tallyra {

QString textRoleName(TextRole role)
{
    switch (role) {
    case TextRole::displayLarge:
        return QStringLiteral("displayLarge");
    case TextRole::displayMedium:
        return QStringLiteral("displayMedium");
    case TextRole::displaySmall:
        return QStringLiteral("displaySmall");
    case TextRole::headlineLarge:
        return QStringLiteral("headlineLarge");
    case TextRole::headlineMedium:
        return QStringLiteral("headlineMedium");
    case TextRole::headlineSmall:
        return QStringLiteral("headlineSmall");
    case TextRole::titleLarge:
        return QStringLiteral("titleLarge");
    case TextRole::titleMedium:
        return QStringLiteral("titleMedium");
    case TextRole::titleSmall:
        return QStringLiteral("titleSmall");
    case TextRole::bodyLarge:
        return QStringLiteral("bodyLarge");
    case TextRole::bodyMedium:
        return QStringLiteral("bodyMedium");
    case TextRole::bodySmall:
        return QStringLiteral("bodySmall");
    case TextRole::labelLarge:
        return QStringLiteral("labelLarge");
    case TextRole::labelMedium:
        return QStringLiteral("labelMedium");
    case TextRole::labelSmall:
        return QStringLiteral("labelSmall");
    }
    // Reached only by a value outside the enum, since the switch covers the named roles.
    return QStringLiteral("bodyMedium");
}

// A point is 1/72 inch and a logical pixel 1/96, so 13 px become 9.75 pt.
double pixelsToPoints(double pixels)
{
    return pixels * 72.0 / 96.0;
}

QFont TextStyle::toFont() const
{
    // Starts from the application's default font, which keeps its family when the style names
    // none. Line height and tabularFigures are not carried over, as nothing here sets them on the
    // QFont.
    QFont font;
    if (!family.isEmpty())
        font.setFamilies({family});
    font.setPointSizeF(pixelsToPoints(size));
    font.setWeight(static_cast<QFont::Weight>(weight));
    // Absolute spacing is in pixels, so unlike the size it is not converted.
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

double textScaleOf(InterfaceSize size)
{
    switch (size) {
    case InterfaceSize::small:
        return 0.92;
    case InterfaceSize::medium:
        return 1.0;
    case InterfaceSize::large:
        return 1.18;
    }
    return 1.0;
}

TextTheme buildBrivantTextTheme(Brightness /*brightness*/, InterfaceSize size)
{
    const QString family = brivantFontFamily();
    TextTheme theme;
    // The display styles keep the 2021 Material sizes, unscaled.
    theme.style(TextRole::displayLarge) = {family, 57, 400, -0.25, 64.0 / 57.0, false};
    // Heights are multiples of the size: 52 / 45 gives a 52 px line for 45 px text.
    theme.style(TextRole::displayMedium) = {family, 45, 400, 0, 52.0 / 45.0, false};
    theme.style(TextRole::displaySmall) = {family, 36, 400, 0, 44.0 / 36.0, false};

    struct Row {
        TextRole role;
        double size;
        int weight;
        double letterSpacing;
        std::optional<double> height;
    };
    // Sizes at medium, before scaling. A role missing here would keep the default TextStyle, with
    // no family and 14 px.
    const Row rows[] = {
        {TextRole::headlineLarge, 26, 500, -0.39, std::nullopt},
        {TextRole::headlineMedium, 22, 500, -0.22, std::nullopt},
        {TextRole::headlineSmall, 20, 500, -0.2, std::nullopt},
        {TextRole::titleLarge, 18, 500, -0.09, std::nullopt},
        {TextRole::titleMedium, 16, 500, 0, std::nullopt},
        {TextRole::titleSmall, 14, 500, 0, std::nullopt},
        {TextRole::bodyLarge, 15, 400, 0, 1.4},
        {TextRole::bodyMedium, 13, 400, 0, 1.4},
        {TextRole::bodySmall, 12, 400, 0, 1.4},
        {TextRole::labelLarge, 13, 500, 0, std::nullopt},
        {TextRole::labelMedium, 12, 400, 0, std::nullopt},
        {TextRole::labelSmall, 10, 500, 0.4, std::nullopt},
    };
    // Scales the size alone: labelSmall at large is 10 × 1.18 = 11.8 px, while its letter spacing
    // stays at 0.4 px. Height, being a multiple, follows the size by itself.
    const double scale = textScaleOf(size);
    for (const Row& row : rows)
        theme.style(row.role) = {family, row.size * scale, row.weight, row.letterSpacing, row.height, true};
    return theme;
}

} // namespace tallyra
