#pragma once

#include "reports/domain/report_results.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace tallyra {

// The aging brackets ("Mora"): n increasing day boundaries make n + 1 brackets, 0 to b0,
// b0 + 1 to b1, …, and an open one above the last.
class AgingReportService {
public:
    // The clients owing money at a cut-off with their days since the latest fee accrual.
    using Loader = std::function<QCoro::Task<QList<AgingEntry>>(QDateTime asOf, QList<int> boundaries)>;

    // Throws ReportFilterInvalidError unless the boundaries are above 0 and strictly increasing.
    AgingReportService(Loader loader, QList<int> boundaries);
    // The brackets the aging report shows, by day boundary: 30, 60 and 90.
    static QList<int> studioBoundaries() { return {30, 60, 90}; }

    QCoro::Task<AgingReport> generate(QDateTime asOf);
    // Every bracket is present, also when empty; entries keep the loader's order.
    static AgingReport buildReport(const QDateTime& asOf, const QList<int>& boundaries,
                                   const QList<AgingEntry>& entries);
    static void validateBoundaries(const QList<int>& boundaries);

private:
    Loader m_loader;
    QList<int> m_boundaries;
};

} // namespace tallyra
