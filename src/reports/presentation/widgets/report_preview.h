#pragma once

#include "reports/export/report_exporter.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;
class QStackedLayout;
class QTableView;
class QToolButton;

namespace tallyra {

class Spinner;

// One column of a preview: its heading and whether it holds numbers (right-aligned).
struct ReportTableColumn {
    QString heading;
    bool numeric = false;
};

// The texts of a preview, already formatted: one list per row, one text per column.
class ReportRowsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    ReportRowsModel(QList<ReportTableColumn> columns, QList<QStringList> rows, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<ReportTableColumn> m_columns;
    QList<QStringList> m_rows;
};

// A report's rows under its filters: no sorting, no selection, scrolling sideways with its
// headings when wider than the screen. Children: "reportPreviewTable".
class ReportPreviewTable final : public QWidget {
    Q_OBJECT
public:
    ReportPreviewTable(QList<ReportTableColumn> columns, QList<QStringList> rows, QWidget* parent = nullptr);
    QTableView* view() const { return m_view; }
    const ReportRowsModel* model() const { return m_model; }

private:
    QTableView* m_view;
    ReportRowsModel* m_model;
};

// The header of a report table: the column's heading, its alignment and the bold label font.
QVariant reportColumnHeading(const QList<ReportTableColumn>& columns, int section, Qt::Orientation orientation, int role);

// How the export buttons look: outlined with their texts, or icons alone with the tooltips
// "Exportar PDF", "Exportar CSV" and "Exportar xlsx" (the app bars of some reports).
enum class ExportButtonsLook { labelled, icons };

// The three export buttons ("PDF", "CSV", "xlsx"); a missing action leaves its button disabled.
// While an export runs a small spinner takes the place of the whole row. A report with fewer
// formats shows only its own buttons.
// Children: "exportPdf", "exportCsv", "exportXlsx", "exportSpinner".
class ReportExportButtons final : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    explicit ReportExportButtons(QWidget* parent = nullptr);
    ReportExportButtons(const QList<ReportFormat>& formats, ExportButtonsLook look, QWidget* parent = nullptr);
    // Each given action enables its button.
    void setActions(Action pdf, Action csv, Action xlsx);
    void setExporting(bool exporting);
    bool isExporting() const;
    QPushButton* pdfButton() const { return m_pdf; }
    QPushButton* csvButton() const { return m_csv; }
    QPushButton* xlsxButton() const { return m_xlsx; }
    QPushButton* button(ReportFormat format) const;

private:
    QStackedLayout* m_stack;
    QPushButton* m_pdf;
    QPushButton* m_csv;
    QPushButton* m_xlsx;
    Action m_actions[3];
};

// The body of a report with nothing to show: an icon, the title and an optional message.
QWidget* reportEmptyState(const QIcon& icon, const QString& title, const QString& message = {},
                          QWidget* parent = nullptr);

// The back arrow of a report screen's app bar ("Volver").
QToolButton* reportBackButton(const QString& objectName, QWidget* parent);

// A centred text in the error colour (a failed load). Children: "reportErrorText".
QWidget* reportErrorText(const QString& text, QWidget* parent = nullptr);

} // namespace tallyra
