#include "shared/pdf/pdf_elements.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QHash>
#include <QTextOption>

#include <optional>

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

// Latin-1 without line breaks, tabs or letters a font may join: drawn from the document's own font on one line, so its
// height is the font's line and its width the metrics' advance (no text layout needed).
bool plainLine(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u > 0xFF || u < 0x20 || (u >= 0x7F && u < 0xA0))
            return false;
        // Text drawn by position would join "fi", "fl", "ff"… into one glyph; the layout does not.
        if (u == u'f' && i + 1 < text.size() && QStringView(u"fijlt").contains(text[i + 1]))
            return false;
    }
    return !text.isEmpty();
}

// The width a plain line takes, when it fits inside `inner` with room to spare (a line at the
// very edge goes through the layout, which decides whether it wraps).
std::optional<qreal> fittingWidth(const QPainter& painter, const QFont& font, const QString& text, qreal inner)
{
    if (!plainLine(text))
        return std::nullopt;
    const qreal advance = QFontMetricsF(font, painter.device()).horizontalAdvance(text);
    if (advance > inner - 0.5)
        return std::nullopt;
    return advance;
}

// The height the layout gives one line of a font, measured once per font.
qreal lineHeight(QPainter& painter, const QFont& font)
{
    thread_local QHash<QString, qreal> heights;
    const QString key = font.key() + QLatin1Char('@') + QString::number(painter.device()->logicalDpiY());
    const auto known = heights.constFind(key);
    if (known != heights.constEnd())
        return *known;
    painter.save();
    painter.setFont(font);
    const qreal height = painter.boundingRect(QRectF(0, 0, 1e6, 1e6), QStringLiteral("x"), wrapping(Text::Align::start)).height();
    painter.restore();
    heights.insert(key, height);
    return height;
}

} // namespace

Element::~Element() = default;

Text::Text(QString text, TextStyle style, Align align, QMarginsF padding)
    : m_text(std::move(text)), m_style(style), m_align(align), m_padding(padding)
{
}

qreal Text::height(QPainter& painter, qreal width) const
{
    const QFont font = styledFont(painter, m_style);
    const qreal inner = qMax<qreal>(0, width - m_padding.left() - m_padding.right());
    // An empty text still takes one line, so rows of blank cells keep their height.
    if (m_text.isEmpty() || fittingWidth(painter, font, m_text, inner))
        return lineHeight(painter, font) + m_padding.top() + m_padding.bottom();
    painter.save();
    painter.setFont(font);
    const QRectF bounds = painter.boundingRect(QRectF(0, 0, inner, 1e6), m_text, wrapping(m_align));
    painter.restore();
    return bounds.height() + m_padding.top() + m_padding.bottom();
}

void Text::paint(QPainter& painter, const QRectF& area) const
{
    if (m_text.isEmpty())
        return;
    const QFont font = styledFont(painter, m_style);
    const QRectF inner = area.marginsRemoved(m_padding);
    painter.save();
    painter.setFont(font);
    painter.setPen(m_style.color);
    if (const std::optional<qreal> advance = fittingWidth(painter, font, m_text, inner.width())) {
        // One line: placed where the layout would put it, without laying it out.
        qreal x = inner.left();
        if (m_align == Align::end)
            x = inner.right() - *advance;
        else if (m_align == Align::center)
            x = inner.left() + (inner.width() - *advance) / 2;
        painter.drawText(QPointF(x, inner.top() + QFontMetricsF(font, painter.device()).ascent()), m_text);
    } else {
        painter.drawText(inner, m_text, wrapping(m_align));
    }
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
