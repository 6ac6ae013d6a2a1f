#include "shared/pdf/pdf_elements.h"

#include <QPainter>
#include <QRectF>

namespace tallyra::pdf {

namespace {

constexpr int wrapFlags = Qt::TextWordWrap;

QFont styledFont(const QPainter& painter, const TextStyle& style)
{
    QFont font = painter.font();
    font.setPointSizeF(style.size);
    font.setBold(style.bold);
    return font;
}

int alignFlags(Text::Align align)
{
    return (align == Text::Align::end ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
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
    const QRectF bounds = painter.boundingRect(QRectF(0, 0, inner, 1e6), alignFlags(m_align) | wrapFlags, measured);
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
    painter.drawText(area.marginsRemoved(m_padding), alignFlags(m_align) | wrapFlags, m_text);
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
    for (const Cell& cell : m_cells)
        totalWeight += qMax<qreal>(0, cell.weight);
    std::vector<qreal> result;
    for (const Cell& cell : m_cells)
        result.push_back(totalWeight > 0 ? width * qMax<qreal>(0, cell.weight) / totalWeight : 0);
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

} // namespace tallyra::pdf
