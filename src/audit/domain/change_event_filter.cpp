/*
 * Builds trail filters from instants or from calendar days, both as a half-open range in which a
 * missing bound stays open.
 */
#include "audit/domain/change_event_filter.h"

#include "shared/domain/local_day_range.h"

namespace tallyra {

ChangeEventFilter ChangeEventFilter::between(std::optional<ChangeEventEntityType> entityType,
                                             std::optional<QDateTime> from, std::optional<QDateTime> to)
{
    ChangeEventFilter filter;
    filter.entityType = entityType;
    filter.from = std::move(from);
    // One millisecond more turns the inclusive end into an exclusive one: 10:00:00.000 becomes
    // 10:00:00.001.
    if (to)
        filter.until = to->toUTC().addMSecs(1);
    return filter;
}

ChangeEventFilter ChangeEventFilter::days(std::optional<ChangeEventEntityType> entityType,
                                          std::optional<QDate> firstDay, std::optional<QDate> lastDay)
{
    ChangeEventFilter filter;
    filter.entityType = entityType;
    if (firstDay)
        filter.from = localDayStartUtc(*firstDay);
    // For a last day of 2025-03-31 the bound is the start of 2025-04-01.
    if (lastDay)
        filter.until = localDayStartUtc(lastDay->addDays(1));
    return filter;
}

} // namespace tallyra
