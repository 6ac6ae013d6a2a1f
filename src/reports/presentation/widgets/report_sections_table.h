#pragma once

#include "reports/presentation/widgets/report_preview.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QWidget>

#include <optional>

class QTableView;

namespace tallyra {

// One line of a sectioned report: a section's heading, an item, or a total; its texts (one per
// column), an optional icon before the first text and how far that text is indented, its band
// and text colours, and whether it is bold.
struct ReportSectionRow {
    enum class Kind { heading, item, total };
    Kind kind = Kind::item;
    QStringList cells{};
    QIcon icon{};
    int indent = 0;
    std::optional<QColor> band{};
    std::optional<QColor> text{};
    bool bold = false;
};

// The lines of a sectioned report as a model: thousands of lines cost one view, not a widget each.
class ReportSectionsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    // The band is painted once across the whole row by the table's delegate.
    enum Role { kindRole = Qt::UserRole + 1, indentRole, bandRole };
    ReportSectionsModel(QList<ReportTableColumn> columns, QList<ReportSectionRow> rows, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    const ReportSectionRow& row(int index) const { return m_rows[index]; }

private:
    QList<ReportTableColumn> m_columns;
    QList<ReportSectionRow> m_rows;
};

// Sections of a report (group headings, items, subtotals) in one table without grid lines or
// selection; numeric columns right-aligned; the column headings shown only when asked.
// Children: "reportSectionsTable" (the view).
class ReportSectionsTable final : public QWidget {
    Q_OBJECT
public:
    ReportSectionsTable(QList<ReportTableColumn> columns, QList<ReportSectionRow> rows, bool showHeadings,
                        QWidget* parent = nullptr);
    QTableView* view() const { return m_view; }
    const ReportSectionsModel* model() const { return m_model; }
    // "text|text|text" of every line of one kind, in order, gaps left out (what the tests read).
    QStringList linesOf(ReportSectionRow::Kind kind) const;

private:
    QTableView* m_view;
    ReportSectionsModel* m_model;
};

} // namespace tallyra
