#include "reports/application/report_services.h"

namespace tallyra {

QCoro::Task<BalanceReport> BalancesReportService::balancesAsOf(QDateTime asOf, ReportFilters filters)
{
    const bool debtors = filters.debtorsOnly;
    const bool creditors = filters.creditorsOnly;
    auto read = m_reports->balancesAsOfWithFilters(std::move(asOf), std::move(filters));
    BalanceReport report = co_await std::move(read);
    if (debtors || creditors) {
        report.rows.removeIf([debtors](const BalanceSnapshot& row) {
            return debtors ? !row.isDebtor() : !row.isCreditor();
        });
    }
    co_return report;
}

QCoro::Task<MonthlySummary> MonthlySummaryService::generate(ReportMonth month)
{
    const ReportMonth previous = month.previous();
    const ReportFilters thisMonth{MonthRange::single(month)};
    const ReportFilters previousMonth{MonthRange::single(previous)};
    // The month's last millisecond in UTC.
    const QDateTime closing = month.next().firstInstantUtc().addMSecs(-1);
    // Tasks start when created: the five reads are queued on the worker before the first await.
    auto collected = m_reports->collectionsByMonth(thisMonth);
    auto accrued = m_reports->accrualsByMonth(thisMonth);
    auto balances = m_reports->balancesAsOf(closing);
    auto previousCollected = m_reports->collectionsByMonth(previousMonth);
    auto previousAccrued = m_reports->accrualsByMonth(previousMonth);
    const MonthlyReport collectedReport = co_await std::move(collected);
    const MonthlyReport accruedReport = co_await std::move(accrued);
    const BalanceReport balanceReport = co_await std::move(balances);
    const MonthlyReport previousCollectedReport = co_await std::move(previousCollected);
    const MonthlyReport previousAccruedReport = co_await std::move(previousAccrued);
    MonthlySummary summary{month};
    summary.collected = collectedReport.total;
    summary.accrued = accruedReport.total;
    summary.totalDebt = balanceReport.totalDebt();
    summary.debtorsCount = balanceReport.debtorsCount();
    summary.topDebtors = balanceReport.topDebtors(5);
    summary.previousCollected = previousCollectedReport.total;
    summary.previousAccrued = previousAccruedReport.total;
    co_return summary;
}

} // namespace tallyra
