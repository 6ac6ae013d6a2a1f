/*
 * Answers the balances, monthly and monthly close reports by asking the repository for rows and
 * shaping what comes back. The balances and monthly services make one read per call and add little
 * to it, while the close starts three reads and combines them into one summary. The services hold
 * nothing but the shared repository, so calls share no state here.
 */
#include "reports/application/report_services.h"

namespace tallyra {

namespace {
// The monthly close lists its five largest debtors.
constexpr int kMonthlySummaryDebtors = 5;
} // namespace

QCoro::Task<BalanceReport> BalancesReportService::balancesAsOf(QDateTime asOf, ReportFilters filters)
{
    // The flags are copied first because the filters are moved into the read on the next statement
    // and can't be relied on afterwards.
    const bool debtors = filters.debtorsOnly;
    const bool creditors = filters.creditorsOnly;
    auto read = m_reports->balancesAsOfWithFilters(std::move(asOf), std::move(filters));
    BalanceReport report = co_await std::move(read);
    if (debtors || creditors) {
        // Removal keeps the order of the remaining rows. A zero balance is neither debtor nor
        // creditor, so either flag drops it.
        report.rows.removeIf([debtors](const BalanceSnapshot& row) {
            return debtors ? !row.isDebtor() : !row.isCreditor();
        });
    }
    co_return report;
}

QCoro::Task<BalanceReport> BalancesReportService::topDebtorsAsOf(QDateTime asOf, int limit)
{
    auto read = m_reports->topDebtorsAsOf(std::move(asOf), limit);
    BalanceReport report = co_await std::move(read);
    co_return report;
}

QCoro::Task<MonthlyReport> MonthlyReportService::byMonth(ReportKind kind, ReportFilters filters)
{
    auto reading = kind == ReportKind::collections ? m_reports->collectionsByMonth(std::move(filters))
                                                   : m_reports->accrualsByMonth(std::move(filters));
    MonthlyReport report = co_await std::move(reading);
    co_return report;
}

QCoro::Task<MonthlySummary> MonthlySummaryService::generate(ReportMonth month)
{
    // For 2026-01 the range read is 2025-12 to 2026-01, and the balances are cut at 2026-01-31
    // 23:59:59.999 UTC, one millisecond before February starts.
    const ReportMonth previous = month.previous();
    // One read per kind for both months: each read scans the ledger once, whatever its range.
    const ReportFilters bothMonths{MonthRange(previous, month)};
    // The month's last millisecond in UTC.
    const QDateTime closing = month.next().firstInstantUtc().addMSecs(-1);
    // Tasks start when created: the three reads are queued on the worker before the first await.
    auto collected = m_reports->collectionsByMonth(bothMonths);
    auto accrued = m_reports->accrualsByMonth(bothMonths);
    auto balances = m_reports->topDebtorsAsOf(closing, kMonthlySummaryDebtors);
    const MonthlyReport collectedReport = co_await std::move(collected);
    const MonthlyReport accruedReport = co_await std::move(accrued);
    const BalanceReport balanceReport = co_await std::move(balances);
    // Both months come out of the same report, so the bucket is picked by month and not by
    // position; a month without a bucket counts as zero.
    const auto totalOf = [](const MonthlyReport& report, const ReportMonth& wanted) {
        for (const MonthBucket& bucket : report.buckets) {
            if (bucket.month == wanted)
                return bucket.total;
        }
        return Money(0);
    };
    MonthlySummary summary{month};
    summary.collected = totalOf(collectedReport, month);
    summary.accrued = totalOf(accruedReport, month);
    // When the read fills in `whole`, the debt and the count cover every client, although the rows
    // hold five debtors at most.
    summary.totalDebt = balanceReport.totalDebt();
    summary.debtorsCount = balanceReport.debtorsCount();
    summary.topDebtors = balanceReport.topDebtors(kMonthlySummaryDebtors);
    summary.previousCollected = totalOf(collectedReport, previous);
    summary.previousAccrued = totalOf(accruedReport, previous);
    co_return summary;
}

} // namespace tallyra
