#pragma once

#include "reports/domain/report_filters.h"
#include "reports/domain/report_results.h"

#include <QCoro/QCoroTask>

namespace tallyra {

// The reads of the ledger that the reports are made of. Nothing here writes; each read sees the
// committed state of its moment.
class ReportsRepository {
public:
    virtual ~ReportsRepository() = default;

    // Payments net of their reversals, as positive amounts, by the UTC month of the movement.
    virtual QCoro::Task<MonthlyReport> collectionsByMonth(ReportFilters filters) = 0;
    // Fee accruals net of their reversals, by the accrual's period.
    virtual QCoro::Task<MonthlyReport> accrualsByMonth(ReportFilters filters) = 0;
    // Every client with a categoría and its balance at the cut-off (inclusive), by name.
    virtual QCoro::Task<BalanceReport> balancesAsOf(QDateTime asOf) = 0;
    // The same, for the clients that pass the client, kind and categoría filters.
    virtual QCoro::Task<BalanceReport> balancesAsOfWithFilters(QDateTime asOf, ReportFilters filters) = 0;
    // The clients owing at the cut-off (inclusive), largest balance first and equal balances by
    // name, at most `limit` of them (the rows of balancesAsOf's topDebtors), with the total debt
    // and the number of debtors of every client.
    virtual QCoro::Task<BalanceReport> topDebtorsAsOf(QDateTime asOf, int limit) = 0;
    // Clients owing money at the cut-off with the days since their latest fee accrual, largest debt first.
    virtual QCoro::Task<QList<AgingEntry>> aging(QDateTime asOf) = 0;
};

} // namespace tallyra
