#include "audit/domain/change_event_filter.h"

#include <QTimeZone>

namespace tallyra {

namespace {
QDateTime midnightUtc(const QDate& day)
{
    return QDateTime(day, QTime(0, 0), QTimeZone::utc());
}
} // namespace

ChangeEventFilter ChangeEventFilter::between(std::optional<ChangeEventEntityType> entityType,
                                             std::optional<QDateTime> from, std::optional<QDateTime> to)
{
    ChangeEventFilter filter;
    filter.entityType = entityType;
    filter.from = std::move(from);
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
        filter.from = midnightUtc(*firstDay);
    if (lastDay)
        filter.until = midnightUtc(lastDay->addDays(1));
    return filter;
}

} // namespace tallyra
