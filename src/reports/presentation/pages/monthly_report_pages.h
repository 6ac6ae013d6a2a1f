#pragma once

#include "documents/domain/document_types.h"
#include "reports/domain/report_filters.h"
#include "reports/domain/report_results.h"
#include "reports/presentation/pages/report_page_shell.h"

namespace tallyra {

class ReportFilterBar;

// What tells the collections page from the accruals page.
struct MonthlyPageKind {
    ReportKind kind;
    QString objectName;
    QString title;       // also the workbook's title
    QString amountLabel; // the amount column of the preview, the CSV and the workbook
    DocumentKind documentKind;
    QString auditKind;
    QString emptyTitle;
};
const MonthlyPageKind& collectionsPageKind();
const MonthlyPageKind& accrualsPageKind();

// The month rows of a preview ("YYYY-MM" and the month's total) and the "Total" row.
QList<QStringList> monthlyRows(const MonthlyReport& report);

// A monthly report's screen: the filter bar without the debtor chips, started on the previous
// and the current local month; a month per row and the total; exported as
// "<prefix>_<first month>__<last month>". A range without movements shows the empty state.
// Children: the shell's, the filter bar, "reportPreviewTable" or "reportEmptyState".
class MonthlyReportPage : public ReportPageShell {
    Q_OBJECT
public:
    const ReportFilters& filters() const { return m_filters; }
    void setFilters(ReportFilters filters);
    ReportFilterBar* filterBar() const { return m_bar; }
    const std::optional<MonthlyReport>& report() const { return m_report; }

protected:
    MonthlyReportPage(const MonthlyPageKind& kind, ReportScreensDeps deps, QWidget* parent);
    QWidget* buildDataBody(QWidget* parent) override;
    ExportWrite exportWrite(ReportFormat format) override;

private:
    void load();

    const MonthlyPageKind& m_kind;
    ReportFilters m_filters;
    std::optional<MonthlyReport> m_report;
    ReportFilterBar* m_bar;
};

// "/reports/collections" ("Cobrado por mes").
class CollectionsPage final : public MonthlyReportPage {
    Q_OBJECT
public:
    explicit CollectionsPage(ReportScreensDeps deps, QWidget* parent = nullptr);
};

// "/reports/accruals" ("Devengado por mes").
class AccrualsPage final : public MonthlyReportPage {
    Q_OBJECT
public:
    explicit AccrualsPage(ReportScreensDeps deps, QWidget* parent = nullptr);
};

} // namespace tallyra
