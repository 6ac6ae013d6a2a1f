#include "reports/application/projection_reports.h"

namespace tallyra {

CachedFuture<ProjectionReport>& ProjectionReports::forHorizon(int horizon)
{
    std::unique_ptr<CachedFuture<ProjectionReport>>& member = m_members[horizon];
    if (!member) {
        Generate generate = m_generate;
        member = std::make_unique<CachedFuture<ProjectionReport>>([generate, horizon] { return generate(horizon); });
    }
    return *member;
}

} // namespace tallyra
