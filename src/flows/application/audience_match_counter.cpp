/*
 * Counts an audience's members by resolving it at the current UTC time and taking the size of the
 * resulting id list.
 */
#include "flows/application/audience_match_counter.h"

#include "flows/application/audience_resolver.h"
#include "platform/clock.h"

namespace tallyra {

AudienceMatchCounter::AudienceMatchCounter(std::shared_ptr<AudienceResolver> resolver,
                                           std::shared_ptr<const Clock> clock)
    : m_resolver(std::move(resolver)), m_clock(std::move(clock))
{
}

QCoro::Task<qint64> AudienceMatchCounter::count(db::Executor& executor, Audience audience)
{
    auto resolving = m_resolver->resolve(executor, std::move(audience), m_clock->nowUtc(), AudienceDetail::idsOnly);
    const ResolvedAudience resolved = co_await std::move(resolving);
    // An idsOnly resolve leaves members empty, so the count has to come from memberIds.
    co_return resolved.memberIds.size();
}

} // namespace tallyra
