#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace tallyra {

// The glyphs only the flow screens use, drawn by the design system's icons in one colour (the
// others come from the design system and the messaging and support screens).
enum class FlowGlyph { playCircle, play, sparkles, flask, moreVert, dragHandle };

QPixmap renderFlowGlyph(FlowGlyph glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon makeFlowIcon(FlowGlyph glyph, const QColor& color);

} // namespace tallyra
