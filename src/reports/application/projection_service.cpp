/*
 * Builds the fee projection: the months to cover are worked out here from the clock, and the
 * reader turns that list into the report's rows.
 */
#include "reports/application/projection_service.h"

#include "platform/clock.h"
#include "platform/studio_day.h"
#include "reports/domain/projection_reader.h"

namespace tallyra {

ProjectionService::ProjectionService(std::shared_ptr<ProjectionReader> reader, std::shared_ptr<const Clock> clock)
    : m_reader(std::move(reader)), m_clock(std::move(clock))
{
}

ReportMonth ProjectionService::currentMonth() const
{
    return ReportMonth::fromDate(studioToday(*m_clock));
}

QCoro::Task<ProjectionReport> ProjectionService::generate(int horizon)
{
    ProjectionReport report;
    report.horizonMonths = horizon;
    QList<ReportMonth> months;
    ReportMonth month = currentMonth();
    // Stepping before appending leaves the current month out: from 2026-11, a horizon of 3 gives
    // 2026-12, 2027-01 and 2027-02. Zero or less gives an empty list, which still goes to the
    // reader.
    for (int j = 0; j < horizon; ++j) {
        month = month.next();
        months.append(month);
    }
    auto reading = m_reader->projectedFees(std::move(months));
    report.rows = co_await std::move(reading);
    co_return report;
}

} // namespace tallyra
