#pragma once

#include "reports/domain/report_results.h"
#include "shared/application/cached_future.h"

#include <functional>
#include <map>
#include <memory>

namespace tallyra {

// The fee projection of each horizon, computed at its first read and kept (with its failure)
// until the application ends; another horizon computes and keeps its own.
class ProjectionReports {
public:
    using Generate = std::function<QCoro::Task<ProjectionReport>(int horizon)>;

    explicit ProjectionReports(Generate generate) : m_generate(std::move(generate)) {}

    CachedFuture<ProjectionReport>& forHorizon(int horizon);

private:
    Generate m_generate;
    std::map<int, std::unique_ptr<CachedFuture<ProjectionReport>>> m_members;
};

} // namespace tallyra
