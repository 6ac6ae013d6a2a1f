#pragma once

#include <QDate>
#include <QDateTime>

namespace tallyra {

class Clock;

// Today's calendar day in the studio (the machine's local time), by the clock; the system clock
// without one.
QDate studioToday(const Clock* clock);
// The cut-off "al <today>": what a report page first loads with, the day its files print.
QDateTime todaysCutOff(const Clock* clock);

} // namespace tallyra
