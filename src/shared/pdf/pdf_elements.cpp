#include "shared/pdf/pdf_elements.h"

#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QTextOption>

namespace tallyra::pdf {

namespace {

QFont styledFont(const QPainter& painter, const TextStyle& style)
{
    QFont font = painter.font();
    font.setPointSizeF(style.size);
    font.setBold(style.bold);
    return font;
}

int alignFlags(Text::Align align)
{
    switch (align) {
    case Text::Align::end:
        return Qt::AlignRight | Qt::AlignTop;
    case Text::Align::center:
        return Qt::AlignHCenter | Qt::AlignTop;
    case Text::Align::start:
        break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

// Lines break between words; a word wider than the whole line breaks inside (a narrow table
// column), instead of being cut off at the edge.
QTextOption wrapping(Text::Align align)
{
    QTextOption option(Qt::Alignment(alignFlags(align)));
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

Element::~Element() = default;

Text::Text(QString text, TextStyle style, Align align, QMarginsF padding)
    : m_text(std::move(text)), m_style(style), m_align(align), m_padding(padding)
{
}

qreal Text::height(QPainter& painter, qreal width) const
{
    painter.save();
    painter.setFont(styledFont(painter, m_style));
    const qreal inner = qMax<qreal>(0, width - m_padding.left() - m_padding.right());
    // An empty text still takes one line, so rows of blank cells keep their height.
    const QString measured = m_text.isEmpty() ? QStringLiteral(" ") : m_text;
    const QRectF bounds = painter.boundingRect(QRectF(0, 0, inner, 1e6), measured, wrapping(m_align));
    painter.restore();
    return bounds.height() + m_padding.top() + m_padding.bottom();
}

void Text::paint(QPainter& painter, const QRectF& area) const
{
    if (m_text.isEmpty())
        return;
    painter.save();
    painter.setFont(styledFont(painter, m_style));
    painter.setPen(m_style.color);
    painter.drawText(area.marginsRemoved(m_padding), m_text, wrapping(m_align));
    painter.restore();
}

Column::Column(std::vector<ElementPtr> children) : m_children(std::move(children)) {}

qreal Column::height(QPainter& painter, qreal width) const
{
    qreal total = 0;
    for (const ElementPtr& child : m_children)
        total += child->height(painter, width);
    return total;
}

void Column::paint(QPainter& painter, const QRectF& area) const
{
    qreal y = area.top();
    for (const ElementPtr& child : m_children) {
        const qreal h = child->height(painter, area.width());
        child->paint(painter, QRectF(area.left(), y, area.width(), h));
        y += h;
    }
}

Row::Row(std::vector<Cell> cells) : m_cells(std::move(cells)) {}

std::vector<qreal> Row::widths(qreal width) const
{
    qreal totalWeight = 0;
    qreal fixed = 0;
    for (const Cell& cell : m_cells) {
        if (cell.fixedWidth > 0)
            fixed += cell.fixedWidth;
        else
            totalWeight += qMax<qreal>(0, cell.weight);
    }
    const qreal shared = qMax<qreal>(0, width - fixed);
    std::vector<qreal> result;
    for (const Cell& cell : m_cells) {
        if (cell.fixedWidth > 0)
            result.push_back(cell.fixedWidth);
        else
            result.push_back(totalWeight > 0 ? shared * qMax<qreal>(0, cell.weight) / totalWeight : 0);
    }
    return result;
}

qreal Row::height(QPainter& painter, qreal width) const
{
    const std::vector<qreal> w = widths(width);
    qreal tallest = 0;
    for (size_t i = 0; i < m_cells.size(); ++i)
        tallest = qMax(tallest, m_cells[i].element->height(painter, w[i]));
    return tallest;
}

void Row::paint(QPainter& painter, const QRectF& area) const
{
    const std::vector<qreal> w = widths(area.width());
    qreal x = area.left();
    for (size_t i = 0; i < m_cells.size(); ++i) {
        m_cells[i].element->paint(painter, QRectF(x, area.top(), w[i], area.height()));
        x += w[i];
    }
}

Padded::Padded(ElementPtr child, QMarginsF margins) : m_child(std::move(child)), m_margins(margins) {}

qreal Padded::height(QPainter& painter, qreal width) const
{
    return m_child->height(painter, width - m_margins.left() - m_margins.right()) + m_margins.top()
        + m_margins.bottom();
}

void Padded::paint(QPainter& painter, const QRectF& area) const
{
    m_child->paint(painter, area.marginsRemoved(m_margins));
}

BoxStyle BoxStyle::lines(QColor color, qreal width, bool all)
{
    BoxStyle style;
    style.lineColor = color;
    style.lineWidth = width;
    style.lineBottom = true;
    style.lineTop = style.lineLeft = style.lineRight = all;
    return style;
}

Box::Box(ElementPtr child, BoxStyle style) : m_child(std::move(child)), m_style(std::move(style)) {}

qreal Box::height(QPainter& painter, qreal width) const
{
    const QMarginsF& p = m_style.padding;
    return m_child->height(painter, width - p.left() - p.right()) + p.top() + p.bottom();
}

void Box::paint(QPainter& painter, const QRectF& area) const
{
    painter.save();
    if (m_style.background.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_style.background);
        if (m_style.radius > 0)
            painter.drawRoundedRect(area, m_style.radius, m_style.radius);
        else
            painter.drawRect(area);
    }
    if (m_style.lineWidth > 0) {
        painter.setPen(QPen(m_style.lineColor, m_style.lineWidth));
        if (m_style.lineTop)
            painter.drawLine(area.topLeft(), area.topRight());
        if (m_style.lineBottom)
            painter.drawLine(area.bottomLeft(), area.bottomRight());
        if (m_style.lineLeft)
            painter.drawLine(area.topLeft(), area.bottomLeft());
        if (m_style.lineRight)
            painter.drawLine(area.topRight(), area.bottomRight());
    }
    painter.restore();
    m_child->paint(painter, area.marginsRemoved(m_style.padding));
}

void Rule::paint(QPainter& painter, const QRectF& area) const
{
    painter.save();
    painter.setPen(QPen(m_color, m_thickness));
    const qreal y = area.center().y();
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    painter.restore();
}

Picture::Picture(QImage image, qreal maxHeight) : m_image(std::move(image)), m_maxHeight(maxHeight) {}

QSizeF Picture::sizeFor(qreal width) const
{
    if (m_image.isNull() || m_image.height() == 0)
        return {};
    QSizeF size(m_image.width(), m_image.height());
    size.scale(QSizeF(width, m_maxHeight), Qt::KeepAspectRatio);
    return size;
}

qreal Picture::height(QPainter&, qreal width) const
{
    return sizeFor(width).height();
}

void Picture::paint(QPainter& painter, const QRectF& area) const
{
    if (!m_image.isNull())
        painter.drawImage(QRectF(area.topLeft(), sizeFor(area.width())), m_image);
}

} // namespace tallyra::pdf
