#pragma once

#include "reports/domain/reports_repository.h"

namespace tallyra::db {
class Executor;
}

namespace tallyra {

// The reports' reads over ledger_entry, clients and categorias: one grouped statement per
// report, its filters bound as parameters; empty months are filled in memory. Read-only, so it
// runs on the database it is given and never joins a caller's transaction.
class SqliteReportsRepository final : public ReportsRepository {
public:
    explicit SqliteReportsRepository(db::Executor& database);

    QCoro::Task<MonthlyReport> collectionsByMonth(ReportFilters filters) override;
    QCoro::Task<MonthlyReport> accrualsByMonth(ReportFilters filters) override;
    QCoro::Task<BalanceReport> balancesAsOf(QDateTime asOf) override;
    QCoro::Task<BalanceReport> balancesAsOfWithFilters(QDateTime asOf, ReportFilters filters) override;
    QCoro::Task<BalanceReport> topDebtorsAsOf(QDateTime asOf, int limit) override;
    QCoro::Task<QList<AgingEntry>> aging(QDateTime asOf) override;

    // The statements as run (also by the benchmark, which runs them bare for comparison).
    static QString monthlySql(ReportKind kind, const ReportFilters& filters);
    static QString balancesSql(const std::optional<ReportFilters>& filters);
    static QString topDebtorsSql();
    static QString agingSql();

private:
    QCoro::Task<MonthlyReport> monthly(ReportKind kind, ReportFilters filters);
    QCoro::Task<BalanceReport> balances(QDateTime asOf, std::optional<ReportFilters> filters);

    db::Executor* m_database;
};

} // namespace tallyra
