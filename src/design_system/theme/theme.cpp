/*
 * Assembles a theme from colours, type scale and density, and installs it in the application.
 * buildBrivantTheme() gathers the parts, palette() and styleSheet() translate them for Qt, and
 * apply() stores a copy as the current theme, hands the results to QApplication and then emits
 * changed(). The current theme is one process-wide object, created on first request if nothing was
 * applied.
 */
#include "design_system/theme/theme.h"

#include "design_system/theme/brivant_style.h"
#include "design_system/theme/scheme_and_tokens.h"
#include "design_system/theme/system_brightness.h"

#include <QApplication>

#include <memory>

namespace tallyra {

namespace {

// Owns the current theme. Assigning a new one destroys the old, so a reference from
// Theme::current() should not be kept across an apply().
std::unique_ptr<Theme>& currentTheme()
{
    static std::unique_ptr<Theme> theme;
    return theme;
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace

// The vertical value sets the height of input fields in the style sheet: 4 px for each unit.
VisualDensity densityOf(InterfaceSize size)
{
    switch (size) {
    case InterfaceSize::small:
        return {-2, -2};
    case InterfaceSize::medium:
        return {-1, -1};
    case InterfaceSize::large:
        return {3, 3};
    }
    return {-1, -1};
}

Theme::Theme(ColorScheme scheme, TextTheme textTheme, VisualDensity density, std::optional<BrivantTokens> extension)
    : m_scheme(std::move(scheme))
    , m_textTheme(std::move(textTheme))
    , m_density(density)
    , m_extension(std::move(extension))
{
}

BrivantTokens Theme::tokens() const
{
    return m_extension ? *m_extension : BrivantTokens::fromScheme(m_scheme);
}

QFont Theme::baseFont() const
{
    return font(TextRole::bodyMedium);
}

QPalette Theme::palette() const
{
    const ColorScheme& s = m_scheme;
    const BrivantTokens t = tokens();
    // The same fallback as in styleSheet(), so that widgets painted from the palette match those
    // painted by the sheet.
    const QColor field = orElse(s.surfaceContainer, s.surface);
    QPalette p;
    p.setColor(QPalette::Window, s.surface);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, field);
    p.setColor(QPalette::AlternateBase, orElse(s.surfaceContainerHigh, s.surface));
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::PlaceholderText, orElse(s.onSurfaceVariant, s.onSurface));
    p.setColor(QPalette::Button, field);
    p.setColor(QPalette::ButtonText, s.onSurface);
    p.setColor(QPalette::BrightText, s.onError);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::LinkVisited, s.secondary);
    p.setColor(QPalette::ToolTipBase, orElse(s.inverseSurface, s.onSurface));
    p.setColor(QPalette::ToolTipText, orElse(s.onInverseSurface, s.surface));
    // Fusion draws frames and bevels from these; keep them as quiet as the hairlines.
    p.setColor(QPalette::Light, field);
    p.setColor(QPalette::Midlight, orElse(s.surfaceContainerHigh, s.surface));
    p.setColor(QPalette::Mid, t.border);
    p.setColor(QPalette::Dark, orElse(s.onSurfaceVariant, s.onSurface));
    p.setColor(QPalette::Shadow, s.shadow);
    const QColor disabledText = withOpacity(s.onSurface, 0.38);
    // setColor() without a group writes all colour groups, so the disabled colours must come after
    // the general ones or they would be overwritten.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, withOpacity(s.onSurface, 0.12));
    return p;
}

void Theme::apply(QApplication& app) const
{
    // Must come before setPalette(): afterwards the window colour would be the theme's own and no
    // longer tell the platform's preference.
    rememberSystemBrightness();
    // The style is installed once per process and QApplication owns it; later themes change just
    // palette, font and sheet.
    static bool styled = false;
    if (!styled) {
        app.setStyle(new BrivantStyle);
        styled = true;
    }
    // Replaced before the palette and sheet are set, so that widgets reacting to those changes
    // already read the new theme from current().
    currentTheme() = std::make_unique<Theme>(*this);
    app.setPalette(palette());
    app.setFont(baseFont());
    app.setStyleSheet(styleSheet());
    Q_EMIT ThemeSignals::instance()->changed();
}

const Theme& Theme::current()
{
    auto& theme = currentTheme();
    if (!theme)
        theme = std::make_unique<Theme>(buildBrivantTheme(Brightness::light, ThemePalette::warm, InterfaceSize::medium));
    return *theme;
}

Theme buildBrivantTheme(Brightness brightness, ThemePalette palette, InterfaceSize size)
{
    SchemeAndTokens colours = buildSchemeAndTokens(brightness, palette);
    return Theme(std::move(colours.scheme), buildBrivantTextTheme(brightness, size), densityOf(size),
                 std::move(colours.tokens));
}

ThemeSignals* ThemeSignals::instance()
{
    // Created on first use and never deleted, so the hub outlives the widgets connected to it.
    static ThemeSignals* const hub = new ThemeSignals;
    return hub;
}

// Qt puts the alpha first, unlike web CSS: an opaque 0x0EA5E9 becomes "#ff0ea5e9".
QString cssColor(const QColor& color)
{
    return color.name(QColor::HexArgb);
}

} // namespace tallyra
