/*
 * Checks the UTC text form of instants: three decimals as a rule, six when the microseconds do not
 * end on a whole millisecond.
 */
#include "shared/domain/iso_time.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace tallyra {

TEST(IsoTimeTest, MillisecondsAlwaysMicrosecondsOnlyWhenPresent)
{
    const QDateTime utc(QDate(2024, 3, 5), QTime(14, 7, 9, 42), QTimeZone::utc());
    EXPECT_EQ(isoUtcText(utc), QStringLiteral("2024-03-05T14:07:09.042Z"));
    // A local time is written as the same instant in UTC.
    EXPECT_EQ(isoUtcText(utc.toTimeZone(QTimeZone(QByteArrayLiteral("America/Argentina/Buenos_Aires")))),
              QStringLiteral("2024-03-05T14:07:09.042Z"));
    EXPECT_EQ(isoUtcText(utc.toTimeZone(QTimeZone(-3 * 3600))), QStringLiteral("2024-03-05T14:07:09.042Z"));

    const qint64 micros = utc.toMSecsSinceEpoch() * 1000;
    struct Case {
        qint64 micros;
        const char* text;
    };
    // With 7 µs above 42 ms the fraction reads 042007. The value -1 lies before 1970, so it must
    // be rounded down to the previous second, whose fraction is then 999999, and not towards zero.
    const Case cases[] = {
        {micros, "2024-03-05T14:07:09.042Z"},
        {micros + 7, "2024-03-05T14:07:09.042007Z"},
        {micros + 999, "2024-03-05T14:07:09.042999Z"},
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999999Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isoUtcTextFromMicroseconds(c.micros), QString::fromUtf8(c.text)) << c.micros;
}

} // namespace tallyra
