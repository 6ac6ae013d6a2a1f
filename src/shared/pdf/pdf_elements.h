#pragma once

#include <QColor>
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

// A block of a page: it knows its height for a width and paints itself into a rectangle.
// Elements are immutable and shared.
class Element {
public:
    virtual ~Element();
    // `painter` is active on the document, with the document's font.
    virtual qreal height(QPainter& painter, qreal width) const = 0;
    virtual void paint(QPainter& painter, const QRectF& area) const = 0;
};
using ElementPtr = std::shared_ptr<const Element>;

// A text in the document's font family, wrapped at word boundaries, inside its padding.
class Text final : public Element {
public:
    enum class Align { start, end };

    Text(QString text, TextStyle style, Align align = Align::start, QMarginsF padding = {});

    const QString& text() const { return m_text; }
    const TextStyle& style() const { return m_style; }
    Align align() const { return m_align; }
    const QMarginsF& padding() const { return m_padding; }

    qreal height(QPainter& painter, qreal width) const override;
    void paint(QPainter& painter, const QRectF& area) const override;

private:
    QString m_text;
    TextStyle m_style;
    Align m_align;
    QMarginsF m_padding;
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
    };
    explicit Row(std::vector<Cell> cells);
    const std::vector<Cell>& cells() const { return m_cells; }
    qreal height(QPainter& painter, qreal width) const override;
    void paint(QPainter& painter, const QRectF& area) const override;

private:
    std::vector<qreal> widths(qreal width) const;
    std::vector<Cell> m_cells;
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

} // namespace tallyra::pdf
