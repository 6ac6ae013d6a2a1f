#pragma once

#include "reports/presentation/widgets/report_preview.h"

#include <QColor>
#include <QFrame>

#include <optional>

class QGridLayout;

namespace tallyra {

// One cell of a short table: its text, bold or not, in an optional colour.
struct ReportGridCell {
    QString text;
    bool bold = false;
    std::optional<QColor> color{};
};

// A short table laid out whole, without scrolling of its own (a few rows inside a scrolling
// page: the monthly close's tables, a projection month): headings in bold on an optional band,
// then the rows, each optionally on a band; numeric columns right-aligned.
// Children: "gridHeading" labels, "gridCell" labels (property "row", "column").
class ReportGridTable final : public QFrame {
    Q_OBJECT
public:
    ReportGridTable(QList<ReportTableColumn> columns, std::optional<QColor> headingBand = std::nullopt,
                    QWidget* parent = nullptr);
    void addRow(const QList<ReportGridCell>& cells, std::optional<QColor> band = std::nullopt);
    // The text of a cell (row from 0, headings excluded); empty when there is none.
    QString cellText(int row, int column) const;
    int rowCount() const { return m_rows; }

private:
    QWidget* bandOf(int gridRow, const QColor& color);

    QList<ReportTableColumn> m_columns;
    QGridLayout* m_grid;
    int m_rows = 0;
};

} // namespace tallyra
