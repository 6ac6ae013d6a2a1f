#pragma once

#include "reports/domain/report_period.h"
#include "reports/domain/report_results.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tallyra {

class Clock;
class ProjectionReader;

// The fees each recurring client is expected to be charged over the next months ("Proyección"),
// one per active assignment and month, from the assignment's own amount or the catalogue price
// in force on the month's first day, worked out by the reader in one statement. Reads no ledger data.
class ProjectionService {
public:
    ProjectionService(std::shared_ptr<ProjectionReader> reader, std::shared_ptr<const Clock> clock);

    // The months after the studio's current month, `horizon` of them.
    QCoro::Task<ProjectionReport> generate(int horizon);
    // The studio's current month.
    ReportMonth currentMonth() const;

private:
    std::shared_ptr<ProjectionReader> m_reader;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
