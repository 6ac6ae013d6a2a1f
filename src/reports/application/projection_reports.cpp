/*
 * Keeps one cached projection per horizon, made when that horizon is first asked for. A change of
 * month is noticed only on a call, before the result is handed out.
 */
#include "reports/application/projection_reports.h"

namespace tallyra {

CachedFuture<ProjectionReport>& ProjectionReports::forHorizon(int horizon)
{
    if (m_month) {
        // What was kept last month projects from last month.
        const ReportMonth now = m_month();
        if (m_keptIn && *m_keptIn != now) {
            // Invalidated, not erased, so references returned earlier still point to live objects.
            for (const auto& [kept, member] : m_members)
                member->invalidate();
        }
        m_keptIn = now;
    }
    std::unique_ptr<CachedFuture<ProjectionReport>>& member = m_members[horizon];
    if (!member) {
        Generate generate = m_generate;
        member = std::make_unique<CachedFuture<ProjectionReport>>([generate, horizon] { return generate(horizon); });
        if (m_follow)
            m_follow(*member);
    }
    return *member;
}

} // namespace tallyra
