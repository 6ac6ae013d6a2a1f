#pragma once

#include "design_system/theme/color_scheme.h"
#include "design_system/theme/theme_choices.h"

#include <QFont>
#include <QString>

#include <array>
#include <optional>

namespace tallyra {

// The type scale's roles, in the Material order.
enum class TextRole {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};
inline constexpr int kTextRoleCount = 15;

// "titleMedium" and so on: the name used by the style sheet's role selectors.
QString textRoleName(TextRole role);

// One style of the type scale. Sizes and letter spacing are in logical pixels; no colour of
// its own (the palette's text colours apply).
struct TextStyle {
    QString family;
    double size = 14;
    int weight = 400;
    double letterSpacing = 0;
    // Line height as a multiple of the size; none keeps the font's own.
    std::optional<double> height;
    // Asks for tabular figures (see brivant_fonts.h for how the toolkit gets them).
    bool tabularFigures = false;

    bool operator==(const TextStyle&) const = default;

    QFont toFont() const;
};

class TextTheme {
public:
    const TextStyle& style(TextRole role) const { return m_styles[static_cast<std::size_t>(role)]; }
    TextStyle& style(TextRole role) { return m_styles[static_cast<std::size_t>(role)]; }
    QFont font(TextRole role) const { return style(role).toFont(); }

    bool operator==(const TextTheme&) const = default;

private:
    std::array<TextStyle, kTextRoleCount> m_styles{};
};

// 0.92 for small, 1.0 for medium, 1.18 for large.
double textScaleOf(InterfaceSize size);

// The type scale for a brightness and an interface size. The brightness picks no colour here
// (text colours come from the palette); it stays in the signature so both themes are built alike.
TextTheme buildBrivantTextTheme(Brightness brightness, InterfaceSize size);

// Logical pixels to the points QFont takes (Qt's logical DPI is 96 on every platform we ship to).
double pixelsToPoints(double pixels);

} // namespace tallyra
