#pragma once

#include "reports/domain/report_period.h"
#include "reports/domain/report_results.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace tallyra {

// The projected fees of the given months: one row per active assignment of a recurring client
// and month whose amount (the assignment's own, else the catalogue price in force on the month's
// first day for the client's categoría when the service depends on it) exists and is not zero;
// ordered by month code, client name and service name as text. An assignment is active in a month
// whose first day is on or after its start and before its end (exclusive).
class ProjectionReader {
public:
    virtual ~ProjectionReader() = default;
    virtual QCoro::Task<QList<ProjectionRow>> projectedFees(QList<ReportMonth> months) = 0;
};

} // namespace tallyra
