/*
 * Turns an optional clock into the studio's current day and that day's cut-off, using the system
 * time without a clock.
 */
#include "reports/presentation/report_cut_off.h"

#include "platform/clock.h"
#include "platform/studio_day.h"
#include "reports/domain/report_period.h"

namespace tallyra {

QDate studioToday(const Clock* clock)
{
    return clock ? studioToday(*clock) : studioDayOf(QDateTime::currentDateTimeUtc());
}

QDateTime todaysCutOff(const Clock* clock)
{
    return AsOfDate::ofDay(studioToday(clock)).value();
}

} // namespace tallyra
