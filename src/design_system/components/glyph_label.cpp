/*
 * Paints a square glyph through a QIcon inside a QLabel that holds no pixmap. The size hints
 * therefore come from `m_size` and the margins, and paintEvent() places and draws the icon itself.
 */
#include "design_system/components/glyph_label.h"

#include <QPainter>
#include <QStyle>

namespace tallyra {

GlyphLabel::GlyphLabel(Glyph glyph, int size, const QColor& color, QWidget* parent)
    : QLabel(parent)
    , m_glyph(glyph)
    , m_size(size)
    , m_color(color)
    , m_icon(glyphIcon(glyph, color))
{
}

void GlyphLabel::setGlyph(Glyph glyph, const QColor& color)
{
    if (glyph == m_glyph && color == m_color)
        return;
    m_glyph = glyph;
    m_color = color;
    m_icon = glyphIcon(glyph, color);
    // A repaint is enough: the size is fixed at construction, so the layout has nothing to
    // recompute.
    update();
}

QSize GlyphLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return QSize(m_size + margins.left() + margins.right(), m_size + margins.top() + margins.bottom());
}

QSize GlyphLabel::minimumSizeHint() const
{
    return sizeHint();
}

void GlyphLabel::paintEvent(QPaintEvent* event)
{
    // The frame and a style sheet's background and border, as a label draws them.
    QFrame::paintEvent(event);
    QPainter painter(this);
    // Swaps left and right in a right-to-left layout and marks the result absolute, so
    // alignedRect() does not swap them back.
    const Qt::Alignment alignment = QStyle::visualAlignment(layoutDirection(), this->alignment());
    const QRect area = QStyle::alignedRect(layoutDirection(), alignment, QSize(m_size, m_size), contentsRect());
    m_icon.paint(&painter, area, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

} // namespace tallyra
