#pragma once

#include "reports/domain/report_period.h"
#include "reports/domain/report_results.h"
#include "shared/application/cached_future.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tallyra {

// The fee projection of each horizon, computed at its first read and kept (with its failure)
// while nothing it was made from changes: `follow` drops a kept result when its data changes,
// and a new month drops them all. Another horizon computes and keeps its own.
class ProjectionReports {
public:
    using Generate = std::function<QCoro::Task<ProjectionReport>(int horizon)>;
    // Set up on each kept result as it is made, so that a change to its data drops it.
    using Follow = std::function<void(CachedFutureBase& kept)>;
    // The studio's current month, the one the projection starts after.
    using CurrentMonth = std::function<ReportMonth()>;

    explicit ProjectionReports(Generate generate, Follow follow = {}, CurrentMonth month = {})
        : m_generate(std::move(generate)), m_follow(std::move(follow)), m_month(std::move(month))
    {
    }

    CachedFuture<ProjectionReport>& forHorizon(int horizon);

private:
    Generate m_generate;
    Follow m_follow;
    CurrentMonth m_month;
    std::optional<ReportMonth> m_keptIn;
    std::map<int, std::unique_ptr<CachedFuture<ProjectionReport>>> m_members;
};

} // namespace tallyra
