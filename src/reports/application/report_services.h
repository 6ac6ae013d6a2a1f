#pragma once

#include "reports/domain/reports_repository.h"

#include <memory>

namespace tallyra {

// The balances report and, through BalanceReport::topDebtors, the top debtors.
class BalancesReportService {
public:
    explicit BalancesReportService(std::shared_ptr<ReportsRepository> reports) : m_reports(std::move(reports)) {}

    // The store's rows kept in name order; debtorsOnly keeps balances above zero and wins over
    // creditorsOnly, which keeps those below zero.
    QCoro::Task<BalanceReport> balancesAsOf(QDateTime asOf, ReportFilters filters);
    // The largest debtors of every client, at most `limit`: the rows of balancesAsOf's
    // topDebtors(limit) without the filters, read on their own (ReportsRepository::topDebtorsAsOf).
    QCoro::Task<BalanceReport> topDebtorsAsOf(QDateTime asOf, int limit);

private:
    std::shared_ptr<ReportsRepository> m_reports;
};

// "Cobrado por mes" and "Devengado por mes".
class MonthlyReportService {
public:
    explicit MonthlyReportService(std::shared_ptr<ReportsRepository> reports)
        : m_reports(std::move(reports))
    {
    }

    QCoro::Task<MonthlyReport> byMonth(ReportKind kind, ReportFilters filters);

private:
    std::shared_ptr<ReportsRepository> m_reports;
};

// The monthly close ("Cierre Mensual") of one month, from five store reads in flight together.
class MonthlySummaryService {
public:
    explicit MonthlySummaryService(std::shared_ptr<ReportsRepository> reports) : m_reports(std::move(reports)) {}

    QCoro::Task<MonthlySummary> generate(ReportMonth month);

private:
    std::shared_ptr<ReportsRepository> m_reports;
};

} // namespace tallyra
