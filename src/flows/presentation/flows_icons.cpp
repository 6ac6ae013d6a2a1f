/*
 * Maps each flow glyph to the name of a Material Symbol and has the design system draw it, as a
 * pixmap for a given size and pixel ratio or as an icon for widgets.
 */
#include "flows/presentation/flows_icons.h"

#include "design_system/components/design_icon.h"

namespace tallyra {

namespace {

// The Material Symbol each glyph of the flow screens is.
QString glyphName(FlowGlyph flowGlyph)
{
    switch (flowGlyph) {
    case FlowGlyph::playCircle:
        return QStringLiteral("play_circle");
    case FlowGlyph::play:
        return QStringLiteral("play_arrow-fill");
    case FlowGlyph::sparkles:
        return QStringLiteral("star_shine");
    case FlowGlyph::flask:
        return QStringLiteral("science");
    case FlowGlyph::moreVert:
        return QStringLiteral("more_vert");
    case FlowGlyph::dragHandle:
        return QStringLiteral("drag_indicator");
    }
    // Reached only by a value outside the enum; a new glyph needs its own case above.
    return {};
}

} // namespace

QPixmap renderFlowGlyph(FlowGlyph glyph, int size, const QColor& color, qreal devicePixelRatio)
{
    return designPixmap(glyphName(glyph), size, color, devicePixelRatio);
}

QIcon makeFlowIcon(FlowGlyph glyph, const QColor& color)
{
    return designIcon(glyphName(glyph), color);
}

} // namespace tallyra
