#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace tallyra::test {

// The instant the studio's wall clock shows `time` on `day`, in the zone the test runs in. A fixed
// clock set this way stays on that studio day in every zone from UTC−12 to UTC+14, where no single
// UTC instant does.
inline QDateTime atStudioTime(QDate day, QTime time)
{
    return QDateTime(day, time, Qt::LocalTime).toUTC();
}

} // namespace tallyra::test
