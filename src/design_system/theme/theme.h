#pragma once

#include "design_system/theme/brivant_tokens.h"
#include "design_system/theme/color_scheme.h"
#include "design_system/theme/text_theme.h"
#include "design_system/theme/theme_choices.h"

#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>

#include <optional>

class QApplication;

namespace tallyra {

// How much tighter (negative) or looser (positive) controls sit, in Material density units
// (one unit is 4 logical pixels of control height).
struct VisualDensity {
    double horizontal = 0;
    double vertical = 0;
    bool operator==(const VisualDensity&) const = default;
};

// (−2, −2) for small, (−1, −1) for medium, (3, 3) for large.
VisualDensity densityOf(InterfaceSize size);

// One complete look: colour scheme, design tokens, type scale and density, and what Qt needs of
// them (a palette, an application style sheet and the base font). Screens style themselves from
// Theme::current(); the style sheet's selectors (see styling.h) cover the common cases.
class Theme {
public:
    // `extension` is the token set; a theme built without one derives its tokens from the scheme.
    Theme(ColorScheme scheme, TextTheme textTheme, VisualDensity density,
          std::optional<BrivantTokens> extension);

    Brightness brightness() const { return m_scheme.brightness; }
    const ColorScheme& scheme() const { return m_scheme; }
    const std::optional<BrivantTokens>& extension() const { return m_extension; }
    // The token set of the theme, or tokens derived from its scheme when it carries none.
    BrivantTokens tokens() const;
    const TextTheme& textTheme() const { return m_textTheme; }
    QFont font(TextRole role) const { return m_textTheme.font(role); }
    VisualDensity density() const { return m_density; }

    // bodyMedium, the default text style of every widget.
    QFont baseFont() const;
    QPalette palette() const;
    QString styleSheet() const;

    // Makes this theme the application's at once: style, palette, base font and style sheet,
    // then Theme::current() and the changed() signal of ThemeSignals.
    void apply(QApplication& app) const;

    // The theme last applied (the warm light medium theme before any).
    static const Theme& current();

private:
    ColorScheme m_scheme;
    TextTheme m_textTheme;
    VisualDensity m_density;
    std::optional<BrivantTokens> m_extension;
};

// The complete theme of a palette in a brightness at an interface size.
Theme buildBrivantTheme(Brightness brightness, ThemePalette palette, InterfaceSize size);

// Announces every applied theme, for widgets that paint or cache colours themselves.
class ThemeSignals final : public QObject {
    Q_OBJECT
public:
    static ThemeSignals* instance();

Q_SIGNALS:
    void changed();

private:
    ThemeSignals() = default;
};

// The colour CSS of the style sheet: "#AARRGGBB".
QString cssColor(const QColor& color);

} // namespace tallyra
