/*
 * Builds the UTC-dated values of calendar days and works out the real instants at which such days
 * start and end in the system's time zone.
 */
#include "shared/domain/local_day_range.h"

namespace tallyra {

QDateTime calendarDayValue(const QDate& day)
{
    return QDateTime(day, QTime(0, 0), Qt::UTC);
}

QDateTime calendarDayEndValue(const QDate& day)
{
    return QDateTime(day, QTime(23, 59, 59), Qt::UTC);
}

QDateTime localDayStartUtc(const QDate& day)
{
    return day.startOfDay(Qt::LocalTime).toUTC();
}

QDateTime localDayEndUtc(const QDate& day)
{
    // Stepping back from the next day's start keeps days of 23 or 25 hours right.
    return day.addDays(1).startOfDay(Qt::LocalTime).toUTC().addMSecs(-1);
}

UtcInstantBounds dayBoundsToUtcInstants(const std::optional<QDateTime>& lowerDay,
                                        const std::optional<QDateTime>& upperDay)
{
    UtcInstantBounds bounds;
    // An invalid value counts as absent. The date is read in UTC because west of it local time
    // would give the day before.
    if (lowerDay && lowerDay->isValid())
        bounds.from = localDayStartUtc(lowerDay->toUTC().date());
    if (upperDay && upperDay->isValid())
        bounds.to = localDayEndUtc(upperDay->toUTC().date());
    return bounds;
}

} // namespace tallyra
