/*
 * Gathers the current theme's colours into one plain value for widgets that paint themselves, and
 * paints a rounded card with them.
 */
#include "app/shell/shell_colors.h"

#include "design_system/theme/theme.h"

#include <QPainter>
#include <QWidget>

namespace tallyra {

// The widget is not consulted: every caller gets the colours of the one current theme. The result
// is a copy, so it doesn't change with a later theme.
ShellColors ShellColors::of(const QWidget*)
{
    const Theme& theme = Theme::current();
    const ColorScheme& scheme = theme.scheme();
    const BrivantTokens tokens = theme.tokens();
    ShellColors colors;
    colors.surface = scheme.surface;
    colors.surfaceSunken = tokens.surfaceSunken;
    colors.onSurface = scheme.onSurface;
    colors.onSurfaceVariant = scheme.onSurfaceVariant;
    colors.textMuted = tokens.textMuted;
    colors.hairline = tokens.hairline;
    colors.info = tokens.info;
    colors.infoContainer = tokens.infoContainer;
    colors.error = scheme.error;
    colors.scrim = scheme.scrim;
    // A dimmed window, not a black one.
    colors.scrim.setAlphaF(theme.brightness() == Brightness::dark ? 0.55 : 0.35);
    return colors;
}

HairlineCard::HairlineCard(const QString& objectName, qreal radius, QWidget* parent)
    : QWidget(parent), m_radius(radius)
{
    setObjectName(objectName);
}

void HairlineCard::paintEvent(QPaintEvent*)
{
    const ShellColors colors = ShellColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.hairline, 0.5));
    painter.setBrush(colors.surface);
    // The inset keeps the outline inside the widget: 300 by 200 is drawn as 299 by 199.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

} // namespace tallyra
