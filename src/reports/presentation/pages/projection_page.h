#pragma once

#include "reports/domain/report_results.h"
#include "reports/presentation/pages/report_screen.h"
#include "reports/presentation/widgets/report_sections_table.h"

#include <optional>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tallyra {

// "marzo 2026" for "2026-03"; any other code as it is.
QString projectionMonthLabel(const QString& code);

// "/reports/projection" ("Proyección de devengamiento"): the fees the recurring clients' active
// assignments should accrue over the next 1, 3, 6 or 12 months (3 at first), month by month with
// subtotals and a grand total; exported as PDF, CSV or XLSX. Each horizon's projection is kept for
// the run, so going back to one shows it at once.
// Children: "horizon1", "horizon3", "horizon6", "horizon12", "grandTotal", "grandTotalAmount",
// "projectionTable" (a ReportSectionsTable: per month a heading, its rows and "Subtotal"), and
// while a file is written "exportProgress" with "exportProgressText", "exportProgressBar" and
// "cancelExport" ("Cancelar").
class ProjectionPage final : public ReportScreen {
    Q_OBJECT
public:
    explicit ProjectionPage(ReportScreensDeps deps, QWidget* parent = nullptr);

    void setHorizon(int months);
    int horizon() const { return m_horizon; }
    const std::optional<ProjectionReport>& report() const { return m_report; }

protected:
    ExportWork exportWork(ReportFormat format) override;

private:
    QCoro::Task<void> load();
    QWidget* buildProjection(Money grandTotal, QList<ReportSectionRow> lines);
    void buildExportProgress(QHBoxLayout* row);
    void showExportProgress();

    int m_horizon = 3;
    std::optional<ProjectionReport> m_report;
    QButtonGroup* m_horizons = nullptr;
    QWidget* m_exportProgress = nullptr;
    QLabel* m_progressText = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_cancelExport = nullptr;
    QTimer* m_progressTimer = nullptr;
    std::shared_ptr<ExportProgress> m_progress;
};

} // namespace tallyra
