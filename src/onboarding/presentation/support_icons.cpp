/*
 * Turns a SupportGlyph into a pixmap or an icon: both entry points map it to a symbol name through
 * the same switch and leave the drawing to the design system.
 */
#include "onboarding/presentation/support_icons.h"

#include "design_system/components/design_icon.h"

namespace tallyra {

namespace {

// The Material Symbol each glyph of the support screens is.
QString glyphName(SupportGlyph supportGlyph)
{
    switch (supportGlyph) {
    case SupportGlyph::bug:
        return QStringLiteral("bug_report");
    case SupportGlyph::question:
        return QStringLiteral("help");
    case SupportGlyph::lightBulb:
        return QStringLiteral("lightbulb");
    case SupportGlyph::receipt:
        return QStringLiteral("receipt_long");
    case SupportGlyph::info:
        return QStringLiteral("info");
    case SupportGlyph::mail:
        return QStringLiteral("mail");
    case SupportGlyph::send:
        return QStringLiteral("send");
    case SupportGlyph::addComment:
        return QStringLiteral("add_comment");
    case SupportGlyph::refresh:
        return QStringLiteral("refresh");
    }
    // Reached for a value outside the enumeration. The switch has no default, so a compiler that
    // warns about unhandled enumerators can point out a glyph added without a name.
    return {};
}

} // namespace

QPixmap renderSupportGlyph(SupportGlyph glyph, int size, const QColor& color, qreal devicePixelRatio)
{
    return designPixmap(glyphName(glyph), size, color, devicePixelRatio);
}

QIcon makeSupportIcon(SupportGlyph glyph, const QColor& color)
{
    return designIcon(glyphName(glyph), color);
}

} // namespace tallyra
