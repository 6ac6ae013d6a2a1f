/*
 * Packs items into rows greedily, at their size hints. arrange does the work for both
 * heightForWidth, which only measures, and setGeometry, which also places, so the height announced
 * matches the rows laid out. The layout owns its items until takeAt hands them back.
 */
#include "shared/presentation/flow_layout.h"

#include <QWidget>

namespace tallyra {

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent), m_hSpacing(horizontalSpacing), m_vSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt gives null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    // As Qt's own layouts do: an item added to a shown layout is placed at the next layout pass.
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // value() gives null for an index out of range, which is how Qt's loops over a layout find its
    // end.
    return m_items.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // Wide enough for the widest single item, as the others can wrap below it.
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One row of everything.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        // Hidden widgets take neither width nor spacing.
        if (item->isEmpty())
            continue;
        width += (width > 0 ? m_hSpacing : 0) + item->sizeHint().width();
        height = qMax(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    int index = 0;
    const int itemCount = int(m_items.size());
    while (index < itemCount) {
        // Collect one row.
        QList<QLayoutItem*> row;
        int rowWidth = 0;
        int rowHeight = 0;
        for (; index < itemCount; ++index) {
            QLayoutItem* item = m_items.at(index);
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            const int needed = rowWidth + (row.isEmpty() ? 0 : m_hSpacing) + hint.width();
            // The first item of a row is accepted even when wider than the area; otherwise the
            // loop would not advance. With width 100, spacing 8 and items of 40, two need 88 and
            // fit, while a third would need 136 and starts the next row.
            if (!row.isEmpty() && needed > area.width())
                break;
            rowWidth = needed;
            rowHeight = qMax(rowHeight, hint.height());
            row.append(item);
        }
        // Only empty items were left, so there is no row to add.
        if (row.isEmpty())
            break;
        if (apply) {
            // A row of 88 in an area of 100 starts 6 in; a row too wide starts at the left edge.
            int x = area.x() + (m_leftAligned ? 0 : qMax(0, (area.width() - rowWidth) / 2));
            for (QLayoutItem* item : row) {
                const QSize hint = item->sizeHint();
                item->setGeometry(QRect(QPoint(x, y + (rowHeight - hint.height()) / 2), hint));
                x += hint.width() + m_hSpacing;
            }
        }
        y += rowHeight + m_vSpacing;
    }
    // Takes off the spacing added after the last row.
    if (y > area.y())
        y -= m_vSpacing;
    // y started below the top margin, so the difference already includes it and only the bottom
    // one is added.
    return y - rect.y() + contentsMargins().bottom();
}

} // namespace tallyra
