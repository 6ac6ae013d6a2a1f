#pragma once

#include "reports/domain/report_results.h"
#include "reports/presentation/pages/report_screen.h"

#include <optional>

class QLabel;

namespace tallyra {

// A change as a fraction shown as "↑ 25.0%" or "↓ 25.0%"; "Sin datos previos" without a previous amount.
QString variationText(std::optional<double> fraction);

// "/reports/monthly-summary" ("Cierre Mensual"): one month's five key figures, its five largest
// debtors at the close and the comparison with the month before; exported as PDF only. Opens on
// the month before the current one; "Anterior" and "Siguiente" move without limit.
// Children: "monthLabel", "previousMonth", "nextMonth", "kpiCard" ×5 (property "label"),
// "topDebtorsTable", "noDebtors", "comparisonTable" (ReportGridTable).
class MonthlySummaryPage final : public ReportScreen {
    Q_OBJECT
public:
    explicit MonthlySummaryPage(ReportScreensDeps deps, QWidget* parent = nullptr);

    void setMonth(ReportMonth month);
    const ReportMonth& month() const { return m_month; }
    const std::optional<MonthlySummary>& summary() const { return m_summary; }

protected:
    ExportWork exportWork(ReportFormat format) override;

private:
    QCoro::Task<void> load();
    QWidget* buildSummary(const MonthlySummary& summary);

    ReportMonth m_month;
    std::optional<MonthlySummary> m_summary;
    QLabel* m_monthLabel = nullptr;
};

} // namespace tallyra
