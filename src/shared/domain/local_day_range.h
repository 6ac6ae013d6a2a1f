#pragma once

#include <QDate>
#include <QDateTime>

#include <optional>

namespace tallyra {

// The date inputs hand out calendar days in the stored convention (UTC midnight of the day the
// user means, or 23:59:59 UTC of it for an upper bound). Filters over real instants (audit
// times, API call times) need the local day's true limits instead; these turn one into the other.

// The stored value of a calendar day: 00:00:00 UTC of that day.
QDateTime calendarDayValue(const QDate& day);
// The upper bound of a range ending on that day: 23:59:59 UTC of it.
QDateTime calendarDayEndValue(const QDate& day);

// The first instant of the local calendar day, in UTC (a day that starts after a DST gap starts
// at its first existing time).
QDateTime localDayStartUtc(const QDate& day);
// The last millisecond of the local calendar day, in UTC, so a "<=" test takes in the whole
// last second.
QDateTime localDayEndUtc(const QDate& day);

struct UtcInstantBounds {
    std::optional<QDateTime> from; // inclusive
    std::optional<QDateTime> to;   // inclusive, the last millisecond of the day
};

// The instants covered by a range of the date inputs: each bound's UTC date is read as the
// local day the user picked. An absent bound stays absent.
UtcInstantBounds dayBoundsToUtcInstants(const std::optional<QDateTime>& lowerDay,
                                        const std::optional<QDateTime>& upperDay);

} // namespace tallyra
