/*
 * Holds the cached flows list and one cached count per distinct audience, created at the first
 * request and shared until the counts are dropped.
 */
#include "flows/presentation/flow_screens.h"

namespace tallyra {

FlowScreensState::FlowScreensState(FlowsLoader flows, AudienceCounter counter, QObject* parent)
    : QObject(parent)
    , m_flowsList(new CachedFuture<QList<Flow>>(std::move(flows), this))
    , m_counter(std::move(counter))
{
}

CachedFuture<qint64>& FlowScreensState::countFor(const Audience& audience)
{
    for (const auto& [held, count] : m_counts) {
        if (held == audience)
            return *count;
    }
    auto* count = new CachedFuture<qint64>([counter = m_counter, audience] { return counter(audience); }, this);
    m_counts.append({audience, count});
    return *count;
}

// Deletion waits for the event loop, so a reference from countFor() survives this call but must
// not be kept beyond it.
void FlowScreensState::dropCounts()
{
    // A counter still shown keeps its own until it asks again.
    for (const auto& entry : std::as_const(m_counts))
        entry.second->deleteLater();
    m_counts.clear();
}

} // namespace tallyra
