/*
 * Sorts the loader's entries into day brackets and totals each one. The constructor checks the
 * boundaries once, so generate can await the loader and hand its rows straight to buildReport.
 * buildReport is static and does not check its boundaries, so a direct caller has to pass them
 * through validateBoundaries first.
 */
#include "reports/application/aging_report_service.h"

#include "reports/domain/report_errors.h"

namespace tallyra {

AgingReportService::AgingReportService(Loader loader, QList<int> boundaries)
    : m_loader(std::move(loader)), m_boundaries(std::move(boundaries))
{
    // Checks the member, because the parameter has already been moved from.
    validateBoundaries(m_boundaries);
}

QCoro::Task<AgingReport> AgingReportService::generate(QDateTime asOf)
{
    // Copied into the coroutine's frame: past the co_await nothing here reads the service's
    // members.
    const QList<int> boundaries = m_boundaries;
    auto load = m_loader(asOf, boundaries);
    const QList<AgingEntry> entries = co_await std::move(load);
    co_return buildReport(asOf, boundaries, entries);
}

AgingReport AgingReportService::buildReport(const QDateTime& asOf, const QList<int>& boundaries,
                                            const QList<AgingEntry>& entries)
{
    const qsizetype n = boundaries.size();
    QList<QList<AgingEntry>> lists(n + 1);
    for (const AgingEntry& entry : entries) {
        // Starts at the open bracket and takes the first boundary that is not below the days. With
        // 30, 60 and 90, 30 days gives index 0, 31 gives 1 and 91 stays at 3.
        qsizetype bracket = n;
        for (qsizetype i = 0; i < n; ++i) {
            if (boundaries[i] >= entry.daysOverdue) {
                bracket = i;
                break;
            }
        }
        lists[bracket].append(entry);
    }
    AgingReport report;
    report.asOf = asOf;
    for (qsizetype i = 0; i <= n; ++i) {
        AgingBucket bucket;
        // One day past the previous boundary, so brackets neither overlap nor leave a gap: 0 to
        // 30, 31 to 60, 61 to 90, then from 91 with maxDays left at its default.
        bucket.minDays = i == 0 ? 0 : boundaries[i - 1] + 1;
        if (i < n)
            bucket.maxDays = boundaries[i];
        bucket.entries = lists[i];
        for (const AgingEntry& entry : bucket.entries)
            bucket.total = bucket.total + Money(entry.outstandingCents);
        report.buckets.append(std::move(bucket));
    }
    return report;
}

void AgingReportService::validateBoundaries(const QList<int>& boundaries)
{
    // An empty list passes and leaves buildReport a single open bracket from 0.
    for (qsizetype i = 0; i < boundaries.size(); ++i) {
        if (boundaries[i] < 1)
            throw ReportFilterInvalidError(QStringLiteral("boundaries[%1]").arg(i),
                                           QStringLiteral("all boundaries must be > 0, got %1").arg(boundaries[i]));
        if (i > 0 && boundaries[i] <= boundaries[i - 1])
            throw ReportFilterInvalidError(QStringLiteral("boundaries"),
                                           QStringLiteral("boundaries must be strictly increasing: %1 at [%2] >= %3 at [%4]")
                                               .arg(boundaries[i - 1])
                                               .arg(i - 1)
                                               .arg(boundaries[i])
                                               .arg(i));
    }
}

} // namespace tallyra
