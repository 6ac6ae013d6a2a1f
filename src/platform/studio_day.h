#pragma once

#include "platform/clock.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

namespace tallyra {

// The studio's calendar day of an instant: its date where the studio works, i.e. in the machine's
// own time zone. Every date taken from the clock becomes a day through here, never through the
// instant's UTC date (from 21:00 on, that is already tomorrow in Argentina).
inline QDate studioDayOf(const QDateTime& instant)
{
    return instant.toLocalTime().date();
}

// That day in the stored form of a calendar day (00:00 UTC of it), as a date field gives it.
inline QDateTime studioDayValueOf(const QDateTime& instant)
{
    return QDateTime(studioDayOf(instant), QTime(0, 0), QTimeZone::utc());
}

// Today in the studio, by the program's clock.
inline QDate studioToday(const Clock& clock)
{
    return studioDayOf(clock.nowUtc());
}

} // namespace tallyra
