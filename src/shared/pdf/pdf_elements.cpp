#include "shared/pdf/pdf_elements.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QHash>
#include <QTextOption>

#include <cmath>
#include <deque>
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

// What the open MeasureScope knows of each style measured on this thread.
thread_local MeasureScope::Cache* t_measures = nullptr;

struct StyleMeasures {
    qreal size;
    bool bold;
    QHash<QString, qreal> advances{};
    std::optional<qreal> lineHeight{};
    std::optional<qreal> ascent{};
    // A line's glyphs as shaped once, placed from its baseline.
    QHash<QString, QList<QGlyphRun>> shaped{};
};

// The height the layout gives one line of a font.
qreal measuredLineHeight(QPainter& painter, const QFont& font)
{
    painter.save();
    painter.setFont(font);
    const qreal height = painter.boundingRect(QRectF(0, 0, 1e6, 1e6), QStringLiteral("x"), wrapping(Text::Align::start)).height();
    painter.restore();
    return height;
}

} // namespace

struct MeasureScope::Cache {
    std::deque<StyleMeasures> styles;

    StyleMeasures& of(const TextStyle& style)
    {
        for (StyleMeasures& known : styles) {
            if (known.size == style.size && known.bold == style.bold)
                return known;
        }
        return styles.emplace_back(StyleMeasures{style.size, style.bold});
    }
};

MeasureScope::MeasureScope() : m_cache(std::make_unique<Cache>()), m_outer(t_measures)
{
    t_measures = m_cache.get();
}

MeasureScope::~MeasureScope()
{
    t_measures = m_outer;
}

namespace {

// The width a text takes on one line.
qreal advanceOf(const QPainter& painter, const TextStyle& style, const QString& text)
{
    if (!t_measures)
        return QFontMetricsF(styledFont(painter, style), painter.device()).horizontalAdvance(text);
    StyleMeasures& measures = t_measures->of(style);
    const auto known = measures.advances.constFind(text);
    if (known != measures.advances.constEnd())
        return *known;
    const qreal advance = QFontMetricsF(styledFont(painter, style), painter.device()).horizontalAdvance(text);
    measures.advances.insert(text, advance);
    return advance;
}

// Whether a line of that width fits inside `inner` with room to spare (a line at the very edge
// goes through the layout, which decides whether it wraps).
bool fitsIn(qreal advance, qreal inner)
{
    return advance <= inner - 0.5;
}

// The width a plain line takes, when it fits inside `inner` with room to spare.
std::optional<qreal> fittingWidth(const QPainter& painter, const TextStyle& style, const QString& text, qreal inner)
{
    const qreal advance = advanceOf(painter, style, text);
    if (!fitsIn(advance, inner))
        return std::nullopt;
    return advance;
}

// The style a text kept on one line is drawn in: its own, or the largest size (in tenths of a
// point) at which it fits, and the width it then takes. Glyph widths do not scale exactly with the
// size, so the size found by proportion is checked and lowered until the text fits.
std::pair<TextStyle, qreal> shrunkToFit(const QPainter& painter, const TextStyle& style, const QString& text,
                                        qreal inner)
{
    const qreal full = advanceOf(painter, style, text);
    if (fitsIn(full, inner) || full <= 0)
        return {style, full};
    // Not kept per size: the sizes of overlong texts are as many as their widths. A point is the
    // least: a place narrower than that takes the text at that size.
    TextStyle fitted = style;
    fitted.size = qMax<qreal>(1, std::floor(style.size * (inner - 0.5) / full * 10) / 10);
    const auto measured = [&] {
        return QFontMetricsF(styledFont(painter, fitted), painter.device()).horizontalAdvance(text);
    };
    qreal advance = measured();
    while (!fitsIn(advance, inner) && fitted.size > 1) {
        fitted.size = qMax<qreal>(1, fitted.size - 0.1);
        advance = measured();
    }
    return {fitted, advance};
}

// The height the layout gives one line of a style, measured once per font.
qreal lineHeight(QPainter& painter, const TextStyle& style)
{
    if (t_measures) {
        StyleMeasures& measures = t_measures->of(style);
        if (!measures.lineHeight)
            measures.lineHeight = measuredLineHeight(painter, styledFont(painter, style));
        return *measures.lineHeight;
    }
    const QFont font = styledFont(painter, style);
    thread_local QHash<QString, qreal> heights;
    const QString key = font.key() + QLatin1Char('@') + QString::number(painter.device()->logicalDpiY());
    const auto known = heights.constFind(key);
    if (known != heights.constEnd())
        return *known;
    const qreal height = measuredLineHeight(painter, font);
    heights.insert(key, height);
    return height;
}

// The glyphs of a one-line text as the painter would shape them, from the baseline at 0;
// none without an open MeasureScope.
const QList<QGlyphRun>* shapedLine(const QPainter& painter, const TextStyle& style, const QFont& font,
                                   const QString& text)
{
    if (!t_measures)
        return nullptr;
    StyleMeasures& measures = t_measures->of(style);
    auto known = measures.shaped.find(text);
    if (known == measures.shaped.end()) {
        QTextLayout layout(text, font, painter.device());
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        QList<QGlyphRun> runs = layout.glyphRuns();
        const qreal baseline = line.ascent();
        for (QGlyphRun& run : runs) {
            QList<QPointF> positions = run.positions();
            for (QPointF& position : positions)
                position.ry() -= baseline;
            run.setPositions(positions);
        }
        known = measures.shaped.insert(text, std::move(runs));
    }
    return &*known;
}

qreal ascentOf(const QPainter& painter, const TextStyle& style, const QFont& font)
{
    if (t_measures) {
        StyleMeasures& measures = t_measures->of(style);
        if (!measures.ascent)
            measures.ascent = QFontMetricsF(font, painter.device()).ascent();
        return *measures.ascent;
    }
    return QFontMetricsF(font, painter.device()).ascent();
}

} // namespace

Element::~Element() = default;

Text::Text(QString text, TextStyle style, Align align, QMarginsF padding, Fit fit)
    : m_text(std::move(text))
    , m_style(style)
    , m_align(align)
    , m_padding(padding)
    , m_fit(fit)
    , m_plain(plainLine(m_text))
{
}

namespace {

qreal textHeight(QPainter& painter, qreal width, const QString& text, const TextStyle& style, Text::Align align,
                 const QMarginsF& padding, bool plain, Text::Fit fit)
{
    const qreal inner = qMax<qreal>(0, width - padding.left() - padding.right());
    // An empty text still takes one line, so rows of blank cells keep their height.
    if (text.isEmpty() || fit == Text::Fit::shrink || (plain && fittingWidth(painter, style, text, inner)))
        return lineHeight(painter, style) + padding.top() + padding.bottom();
    painter.save();
    painter.setFont(styledFont(painter, style));
    const QRectF bounds = painter.boundingRect(QRectF(0, 0, inner, 1e6), text, wrapping(align));
    painter.restore();
    return bounds.height() + padding.top() + padding.bottom();
}

qreal lineStart(const QRectF& inner, Text::Align align, qreal advance)
{
    if (align == Text::Align::end)
        return inner.right() - advance;
    if (align == Text::Align::center)
        return inner.left() + (inner.width() - advance) / 2;
    return inner.left();
}

// One line whatever its width: smaller where it does not fit, on the baseline of its own size.
void paintOneLine(QPainter& painter, const QRectF& inner, const QString& text, const TextStyle& style,
                  Text::Align align, bool plain)
{
    const auto [drawn, advance] = shrunkToFit(painter, style, text, inner.width());
    const qreal ascent = ascentOf(painter, style, styledFont(painter, style));
    const QFont font = styledFont(painter, drawn);
    painter.setFont(font);
    painter.setPen(style.color);
    const QPointF baseline(lineStart(inner, align, advance), inner.top() + ascent);
    const QList<QGlyphRun>* runs = plain && drawn == style ? shapedLine(painter, style, font, text) : nullptr;
    if (runs) {
        for (const QGlyphRun& run : *runs)
            painter.drawGlyphRun(baseline, run);
    } else {
        painter.drawText(baseline, text);
    }
}

// Leaves the painter in the text's font and colour: every element sets what it draws with.
void paintText(QPainter& painter, const QRectF& area, const QString& text, const TextStyle& style, Text::Align align,
               const QMarginsF& padding, bool plain, Text::Fit fit)
{
    if (text.isEmpty())
        return;
    const QRectF inner = area.marginsRemoved(padding);
    if (fit == Text::Fit::shrink) {
        paintOneLine(painter, inner, text, style, align, plain);
        return;
    }
    // Below zero: the text goes through the layout.
    qreal advance = -1;
    if (plain)
        advance = fittingWidth(painter, style, text, inner.width()).value_or(-1);
    const QFont font = styledFont(painter, style);
    painter.setFont(font);
    painter.setPen(style.color);
    if (advance >= 0) {
        // One line: placed where the layout would put it, without laying it out.
        const QPointF baseline(lineStart(inner, align, advance), inner.top() + ascentOf(painter, style, font));
        if (const QList<QGlyphRun>* runs = shapedLine(painter, style, font, text)) {
            for (const QGlyphRun& run : *runs)
                painter.drawGlyphRun(baseline, run);
        } else {
            painter.drawText(baseline, text);
        }
    } else {
        painter.drawText(inner, text, wrapping(align));
    }
}

} // namespace

qreal Text::height(QPainter& painter, qreal width) const
{
    return textHeight(painter, width, m_text, m_style, m_align, m_padding, m_plain, m_fit);
}

void Text::paint(QPainter& painter, const QRectF& area) const
{
    paintText(painter, area, m_text, m_style, m_align, m_padding, m_plain, m_fit);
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

namespace {

// The widths of cells side by side: fixed ones first, the rest shared by weight.
std::vector<qreal> cellWidths(const std::vector<Row::Cell>& cells, qreal width)
{
    qreal totalWeight = 0;
    qreal fixed = 0;
    for (const Row::Cell& cell : cells) {
        if (cell.fixedWidth > 0)
            fixed += cell.fixedWidth;
        else
            totalWeight += qMax<qreal>(0, cell.weight);
    }
    const qreal shared = qMax<qreal>(0, width - fixed);
    std::vector<qreal> result;
    result.reserve(cells.size());
    for (const Row::Cell& cell : cells) {
        if (cell.fixedWidth > 0)
            result.push_back(cell.fixedWidth);
        else
            result.push_back(totalWeight > 0 ? shared * qMax<qreal>(0, cell.weight) / totalWeight : 0);
    }
    return result;
}

qreal tallestCell(const std::vector<Row::Cell>& cells, QPainter& painter, qreal width)
{
    const std::vector<qreal> w = cellWidths(cells, width);
    qreal tallest = 0;
    for (size_t i = 0; i < cells.size(); ++i)
        tallest = qMax(tallest, cells[i].element->height(painter, w[i]));
    return tallest;
}

} // namespace

std::vector<qreal> Row::widths(qreal width) const
{
    return cellWidths(m_cells, width);
}

qreal Row::height(QPainter& painter, qreal width) const
{
    return tallestCell(m_cells, painter, width);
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

GridRow::GridRow(std::vector<Row::Cell> cells, QColor lineColor, qreal lineWidth, QColor background)
    : m_cells(std::move(cells)), m_lineColor(lineColor), m_lineWidth(lineWidth), m_background(background)
{
}

qreal GridRow::height(QPainter& painter, qreal width) const
{
    return tallestCell(m_cells, painter, width);
}

namespace {

// A grid row's fill and lines: the row's top and bottom, and a line at every cell's edge.
void paintGrid(QPainter& painter, const QRectF& area, const std::vector<qreal>& widths, QColor lineColor,
               qreal lineWidth, QColor background)
{
    if (background.alpha() > 0)
        painter.fillRect(area, background);
    if (lineWidth <= 0)
        return;
    std::vector<QLineF> lines{QLineF(area.topLeft(), area.topRight()), QLineF(area.bottomLeft(), area.bottomRight())};
    qreal x = area.left();
    lines.emplace_back(QPointF(x, area.top()), QPointF(x, area.bottom()));
    for (const qreal width : widths) {
        x += width;
        lines.emplace_back(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    painter.setPen(QPen(lineColor, lineWidth));
    painter.drawLines(lines.data(), int(lines.size()));
}

} // namespace

void GridRow::paint(QPainter& painter, const QRectF& area) const
{
    const std::vector<qreal> w = cellWidths(m_cells, area.width());
    paintGrid(painter, area, w, m_lineColor, m_lineWidth, m_background);
    qreal x = area.left();
    for (size_t i = 0; i < m_cells.size(); ++i) {
        m_cells[i].element->paint(painter, QRectF(x, area.top(), w[i], area.height()));
        x += w[i];
    }
}

TextGridRow::TextGridRow(std::shared_ptr<const Table> table, std::vector<QString> texts)
    : m_table(std::move(table)), m_texts(std::move(texts))
{
    m_texts.resize(m_table->columns.size());
    for (size_t i = 0; i < m_texts.size() && i < 32; ++i)
        if (plainLine(m_texts[i]))
            m_plain |= 1u << i;
}

bool TextGridRow::plain(size_t cell) const
{
    return cell < 32 ? (m_plain >> cell) & 1u : plainLine(m_texts[cell]);
}

Text::Fit TextGridRow::fitOf(size_t cell) const
{
    return cell < m_table->fits.size() ? m_table->fits[cell] : Text::Fit::wrap;
}

qreal TextGridRow::height(QPainter& painter, qreal width) const
{
    const std::vector<qreal> w = cellWidths(m_table->columns, width);
    qreal tallest = 0;
    for (size_t i = 0; i < m_texts.size(); ++i)
        tallest = qMax(tallest, textHeight(painter, w[i], m_texts[i], m_table->style, m_table->aligns[i],
                                           m_table->padding, plain(i), fitOf(i)));
    return tallest;
}

void TextGridRow::paint(QPainter& painter, const QRectF& area) const
{
    const std::vector<qreal> w = cellWidths(m_table->columns, area.width());
    paintGrid(painter, area, w, m_table->lineColor, m_table->lineWidth, QColor(0, 0, 0, 0));
    qreal x = area.left();
    for (size_t i = 0; i < m_texts.size(); ++i) {
        paintText(painter, QRectF(x, area.top(), w[i], area.height()), m_texts[i], m_table->style, m_table->aligns[i],
                  m_table->padding, plain(i), fitOf(i));
        x += w[i];
    }
}

ElementPtr TextGridRow::continuationHeader() const
{
    return m_table->header;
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
