#pragma once

#include <QColor>
#include <QImage>
#include <QMarginsF>
#include <QString>

#include <memory>
#include <vector>

class QPainter;
class QRectF;

namespace tallyra::pdf {

// Measures are PDF points (1/72 inch); the document paints on a 72-dpi device.

struct TextStyle {
    qreal size = 9;
    bool bold = false;
    QColor color = QColor(0, 0, 0);

    bool operator==(const TextStyle&) const = default;
};

// While one is open on a thread, texts measured on that thread keep their widths and line
// heights per style (a report repeats the same names and amounts thousands of times). The
// writer opens one per document: the document's font and device stay the same meanwhile.
class MeasureScope {
public:
    MeasureScope();
    ~MeasureScope();
    MeasureScope(const MeasureScope&) = delete;
    MeasureScope& operator=(const MeasureScope&) = delete;

    struct Cache;

private:
    std::unique_ptr<Cache> m_cache;
    Cache* m_outer;
};

// A block of a page: it knows its height for a width and paints itself into a rectangle.
// Elements are immutable and shared.
class Element {
public:
    virtual ~Element();
    // `painter` is active on the document, with the document's font.
    virtual qreal height(QPainter& painter, qreal width) const = 0;
    virtual void paint(QPainter& painter, const QRectF& area) const = 0;
    // What a page that continues this element's table starts with (its header row); none for
    // elements outside a table.
    virtual std::shared_ptr<const Element> continuationHeader() const { return nullptr; }
};
using ElementPtr = std::shared_ptr<const Element>;

// A text in the document's font family, wrapped at word boundaries, inside its padding.
class Text final : public Element {
public:
    enum class Align { start, end, center };
    // How a text wider than its place is drawn: wrapped onto more lines, or kept on its one line
    // in a smaller size (an amount, which a break would make unreadable); the line keeps the
    // height and baseline of the text's own size.
    enum class Fit { wrap, shrink };

    Text(QString text, TextStyle style, Align align = Align::start, QMarginsF padding = {}, Fit fit = Fit::wrap);

    const QString& text() const { return m_text; }
    const TextStyle& style() const { return m_style; }
    Align align() const { return m_align; }
    const QMarginsF& padding() const { return m_padding; }
    Fit fit() const { return m_fit; }

    qreal height(QPainter& painter, qreal width) const override;
    void paint(QPainter& painter, const QRectF& area) const override;

private:
    QString m_text;
    TextStyle m_style;
    Align m_align;
    QMarginsF m_padding;
    Fit m_fit;
    bool m_plain; // one line without a layout when it fits
};

// Empty space of a fixed height.
class Gap final : public Element {
public:
    explicit Gap(qreal height) : m_height(height) {}
    qreal size() const { return m_height; }
    qreal height(QPainter&, qreal) const override { return m_height; }
    void paint(QPainter&, const QRectF&) const override {}

private:
    qreal m_height;
};

// Children one under the other, each as wide as the column.
class Column final : public Element {
public:
    explicit Column(std::vector<ElementPtr> children);
    const std::vector<ElementPtr>& children() const { return m_children; }
    qreal height(QPainter& painter, qreal width) const override;
    void paint(QPainter& painter, const QRectF& area) const override;

private:
    std::vector<ElementPtr> m_children;
};

// Children side by side, sharing the width by their weights; as high as the highest.
class Row final : public Element {
public:
    struct Cell {
        ElementPtr element;
        qreal weight = 1;
        qreal fixedWidth = 0; // above 0: this width, whatever the weights
    };
    explicit Row(std::vector<Cell> cells);
    const std::vector<Cell>& cells() const { return m_cells; }
    qreal height(QPainter& painter, qreal width) const override;
    void paint(QPainter& painter, const QRectF& area) const override;

private:
    std::vector<qreal> widths(qreal width) const;
    std::vector<Cell> m_cells;
};

// Cells side by side, sharing the width as a Row does, each framed on every side by the same
// thin lines over an optional fill: a grid table's row, drawn in one pass (its lines in one
// stroke) instead of a box per cell.
class GridRow final : public Element {
public:
    GridRow(std::vector<Row::Cell> cells, QColor lineColor, qreal lineWidth, QColor background = QColor(0, 0, 0, 0));
    const std::vector<Row::Cell>& cells() const { return m_cells; }
    qreal height(QPainter& painter, qreal width) const override;
    void paint(QPainter& painter, const QRectF& area) const override;

private:
    std::vector<Row::Cell> m_cells;
    QColor m_lineColor;
    qreal m_lineWidth;
    QColor m_background;
};

// A grid row of texts only, in one style (a long table's plain rows): what every row shares (its
// columns, style, padding, lines and the header a page that continues the table repeats) is held
// once by the table, so a row costs little more than its texts. Drawn as a GridRow of Text cells.
class TextGridRow final : public Element {
public:
    struct Table {
        std::vector<Row::Cell> columns; // widths only: their elements are not used
        std::vector<Text::Align> aligns; // one per column
        std::vector<Text::Fit> fits; // one per column; a column without one wraps
        TextStyle style;
        QMarginsF padding;
        QColor lineColor;
        qreal lineWidth = 0;
        ElementPtr header;
    };
    // Missing texts are empty cells; extra ones are dropped.
    TextGridRow(std::shared_ptr<const Table> table, std::vector<QString> texts);
    const std::vector<QString>& texts() const { return m_texts; }
    qreal height(QPainter& painter, qreal width) const override;
    void paint(QPainter& painter, const QRectF& area) const override;
    ElementPtr continuationHeader() const override;

private:
    bool plain(size_t cell) const;
    Text::Fit fitOf(size_t cell) const;
    std::shared_ptr<const Table> m_table;
    std::vector<QString> m_texts;
    quint32 m_plain = 0; // bit i: cell i is one plain line
};

// A child with space around it.
class Padded final : public Element {
public:
    Padded(ElementPtr child, QMarginsF margins);
    const ElementPtr& child() const { return m_child; }
    const QMarginsF& margins() const { return m_margins; }
    qreal height(QPainter& painter, qreal width) const override;
    void paint(QPainter& painter, const QRectF& area) const override;

private:
    ElementPtr m_child;
    QMarginsF m_margins;
};

// How a box is drawn around its child: a fill (rounded when a radius is given) and lines on the
// sides asked for.
struct BoxStyle {
    QColor background = QColor(0, 0, 0, 0);
    qreal radius = 0;
    QMarginsF padding{};
    QColor lineColor = QColor(0, 0, 0, 0);
    qreal lineWidth = 0;
    bool lineTop = false;
    bool lineBottom = false;
    bool lineLeft = false;
    bool lineRight = false;

    static BoxStyle lines(QColor color, qreal width, bool all);
};

class Box final : public Element {
public:
    Box(ElementPtr child, BoxStyle style);
    const ElementPtr& child() const { return m_child; }
    const BoxStyle& style() const { return m_style; }
    qreal height(QPainter& painter, qreal width) const override;
    void paint(QPainter& painter, const QRectF& area) const override;

private:
    ElementPtr m_child;
    BoxStyle m_style;
};

// A horizontal line across the width, in the middle of its height.
class Rule final : public Element {
public:
    Rule(qreal thickness, QColor color, qreal height) : m_thickness(thickness), m_color(color), m_height(height) {}
    qreal height(QPainter&, qreal) const override { return m_height; }
    void paint(QPainter& painter, const QRectF& area) const override;

private:
    qreal m_thickness;
    QColor m_color;
    qreal m_height;
};

// A picture scaled to fit a height (and the width), kept in proportion, at the start of the line.
class Picture final : public Element {
public:
    Picture(QImage image, qreal maxHeight);
    qreal height(QPainter& painter, qreal width) const override;
    void paint(QPainter& painter, const QRectF& area) const override;

private:
    QSizeF sizeFor(qreal width) const;
    QImage m_image;
    qreal m_maxHeight;
};

// A row of a table that may start a page: that page repeats the table's header row above it.
class Continued final : public Element {
public:
    Continued(ElementPtr child, ElementPtr header) : m_child(std::move(child)), m_header(std::move(header)) {}
    qreal height(QPainter& painter, qreal width) const override { return m_child->height(painter, width); }
    void paint(QPainter& painter, const QRectF& area) const override { m_child->paint(painter, area); }
    ElementPtr continuationHeader() const override { return m_header; }

private:
    ElementPtr m_child;
    ElementPtr m_header;
};

} // namespace tallyra::pdf
