/*
 * Checks the conversions between date texts and QDateTime values that stand for a calendar day as
 * midnight UTC. Stored texts (YYYY-MM-DD) are read leniently, with months and days out of range
 * carried over, while display texts (DD-MM-YYYY) need fixed widths and a month and day within 1-12
 * and 1-31. Formatting goes the other way and takes the UTC day of whatever instant it gets.
 * Refusals are compared through their message text, and period labels fall back to the input
 * instead of failing.
 */
#include "shared/domain/date_functions.h"
#include "shared/domain/format_exception.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <QTimeZone>

namespace tallyra {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QDateTime utc(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::UTC);
}

// The message of the format error that parse throws, or "" when it succeeds.
template <typename Parse>
QString refusal(Parse parse, const QString& text)
{
    // Only FormatException becomes a message; an exception of another type passes through and
    // fails the calling test.
    try {
        parse(text);
    } catch (const FormatException& e) {
        return e.message();
    }
    return {};
}

TEST(DateFunctionsTest, ParseDateOnly)
{
    // A part out of range moves the date on or back. February 2024 has 29 days, so day 30 is 1
    // March; month 0 is December of the year before; day 0 of March is the last day of February.
    // One-digit months and days are accepted as well.
    const struct {
        const char* text;
        QDateTime expected;
    } cases[] = {
        {"2025-03-07", utc(2025, 3, 7)},
        {"2025-3-7", utc(2025, 3, 7)},
        {"2024-02-29", utc(2024, 2, 29)},
        {"2024-02-30", utc(2024, 3, 1)}, // carries over
        {"2024-13-01", utc(2025, 1, 1)},
        {"2024-00-01", utc(2023, 12, 1)},
        {"2024-03-00", utc(2024, 2, 29)},
        {"2025-01-32", utc(2025, 2, 1)},
        {"0987-06-05", utc(987, 6, 5)},
    };
    for (const auto& c : cases) {
        const QDateTime parsed = parseDateOnly(s(c.text));
        EXPECT_EQ(parsed, c.expected) << c.text;
        // QDateTime equality compares instants, so a local time for the same moment would pass the
        // line above. The time spec needs its own check.
        EXPECT_EQ(parsed.timeSpec(), Qt::UTC) << c.text;
        EXPECT_EQ(parsed.time(), QTime(0, 0)) << c.text;
    }
}

TEST(DateFunctionsTest, ParseDateOnlyRefusals)
{
    const auto parse = [](const QString& text) { return parseDateOnly(text); };
    EXPECT_EQ(refusal(parse, s("2025/03/07")), s("expected YYYY-MM-DD, got \"2025/03/07\""));
    EXPECT_EQ(refusal(parse, s("")), s("expected YYYY-MM-DD, got \"\""));
    EXPECT_EQ(refusal(parse, s("2025-03-07-01")), s("expected YYYY-MM-DD, got \"2025-03-07-01\""));
    // Non-numeric parts and numbers beyond any date are format errors too.
    const char* refused[] = {
        "2025-0a-07", "2025--07", "2025-03-", "２０２５-03-07", "2025-03-07T00:00", " 2025-03-07",
        "99999999999999999999-01-01", "9999999-01-01", "2025-01-999999999999",
    };
    for (const char* text : refused)
        EXPECT_FALSE(refusal(parse, s(text)).isEmpty()) << text;
    // A million separators or digits must end in the same kind of error, not in an overflow or a
    // wrong date.
    EXPECT_FALSE(refusal(parse, QString(1'000'000, QLatin1Char('-'))).isEmpty());
    EXPECT_FALSE(refusal(parse, QString(1'000'000, QLatin1Char('9')) + s("-01-01")).isEmpty());
    EXPECT_THROW(parseDateOnly(s("2025/03/07")), Error);
}

TEST(DateFunctionsTest, FormatForDisplayAndExport)
{
    EXPECT_EQ(formatDateForDisplay(utc(2025, 3, 7)), s("07-03-2025"));
    EXPECT_EQ(formatDateForExport(utc(2025, 3, 7)), s("07/03/2025"));
    EXPECT_EQ(formatDateForDisplay(utc(987, 12, 31)), s("31-12-0987"));
    EXPECT_EQ(formatDateForExport(utc(5, 1, 2)), s("02/01/0005"));
    // A local time of day is shown as its UTC day.
    const QDateTime lateInBuenosAires(QDate(2025, 3, 7), QTime(22, 30), QTimeZone(-3 * 3600));
    // 22:30 at UTC-3 is 01:30 UTC on the 8th. Below, 00:30 at UTC+1 is still 23:30 UTC on the 6th.
    EXPECT_EQ(formatDateForDisplay(lateInBuenosAires), s("08-03-2025"));
    const QDateTime earlyInMadrid(QDate(2025, 3, 7), QTime(0, 30), QTimeZone(3600));
    EXPECT_EQ(formatDateForExport(earlyInMadrid), s("06/03/2025"));
    // An invalid QDateTime gives an empty text.
    EXPECT_EQ(formatDateForDisplay(QDateTime()), QString());
}

TEST(DateFunctionsTest, ParseDateFromDisplay)
{
    EXPECT_EQ(parseDateFromDisplay(s("07-03-2025")), utc(2025, 3, 7));
    EXPECT_EQ(parseDateFromDisplay(s("07-03-2025")).timeSpec(), Qt::UTC);
    // Day 31 is within 1-31, so it is not refused although April has 30 days; it carries over to 1
    // May.
    EXPECT_EQ(parseDateFromDisplay(s("31-04-2025")), utc(2025, 5, 1));
    EXPECT_EQ(parseDateFromDisplay(s("29-02-2023")), utc(2023, 3, 1));
    EXPECT_EQ(parseDateFromDisplay(s("01-01-0987")), utc(987, 1, 1));

    const auto parse = [](const QString& text) { return parseDateFromDisplay(text); };
    // The messages show the order of the checks: widths, then digits, then month, then day. The
    // emoji takes two UTF-16 units, so "😀-03-2025" has the right widths and is refused only as
    // non-numeric.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"7-3-2025", "expected DD-MM-YYYY, got \"7-3-2025\""},
        {"07/03/2025", "expected DD-MM-YYYY, got \"07/03/2025\""},
        {"07-03-25", "expected DD-MM-YYYY, got \"07-03-25\""},
        {"", "expected DD-MM-YYYY, got \"\""},
        {"07-13-2025", "invalid month 13 in \"07-13-2025\""},
        {"07-00-2025", "invalid month 0 in \"07-00-2025\""},
        {"00-03-2025", "invalid day 0 in \"00-03-2025\""},
        {"32-03-2025", "invalid day 32 in \"32-03-2025\""},
        {"00-13-2025", "invalid month 13 in \"00-13-2025\""}, // month before day
        {"0a-03-2025", "non-numeric components in \"0a-03-2025\""},
        {"07-03-２０２５", "non-numeric components in \"07-03-２０２５\""},
        {"😀-03-2025", "non-numeric components in \"😀-03-2025\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(parse, s(c.text)), s(c.message)) << c.text;
    EXPECT_FALSE(refusal(parse, QString(1'000'000, QLatin1Char('1'))).isEmpty());
}

TEST(DateFunctionsTest, RoundTrips)
{
    for (const QDateTime& day : {utc(2025, 3, 7), utc(2000, 1, 1), utc(2024, 2, 29), utc(2099, 12, 31), utc(987, 6, 5)}) {
        EXPECT_EQ(parseDateFromDisplay(formatDateForDisplay(day)), day);
        // yyyy pads the year to four digits, so 987 is stored as "0987" and reads back as the same
        // year.
        const QString stored = day.date().toString(QStringLiteral("yyyy-MM-dd"));
        EXPECT_EQ(parseDateOnly(stored), day) << stored.toStdString();
        EXPECT_EQ(formatDateForDisplay(parseDateOnly(stored)), formatDateForDisplay(day));
    }
}

TEST(DateFunctionsTest, YearZeroExists)
{
    // Stored years count 0 before 1, so 0000 is the year before 0001.
    const QDateTime yearZero = parseDateOnly(s("0000-03-01"));
    // QDate has no year 0: one year before its year 1 is its year -1. The text "0000" must
    // therefore land on -1, and formatting must turn it back into "0000".
    EXPECT_EQ(yearZero, parseDateOnly(s("0001-03-01")).addYears(-1));
    EXPECT_EQ(formatDateForDisplay(yearZero), s("01-03-0000"));
    EXPECT_EQ(parseDateFromDisplay(s("01-03-0000")), yearZero);
    EXPECT_EQ(parseDateOnly(s("0001-01-00")), parseDateOnly(s("0000-12-31")));
}

TEST(DateFunctionsTest, FormatPeriodLabel)
{
    // Only the month part has to be a number from 1 to 12, with one or two digits; the year is
    // copied unread, as "abcd-05" shows. Text that does not fit is returned unchanged.
    const struct {
        const char* period;
        const char* label;
    } cases[] = {
        {"2025-03", "marzo de 2025"},
        {"2025-01", "enero de 2025"},
        {"2025-12", "diciembre de 2025"},
        {"2025-9", "septiembre de 2025"},
        {"abcd-05", "mayo de abcd"},
        {"2025-13", "2025-13"},
        {"2025-00", "2025-00"},
        {"2025", "2025"},
        {"2025-03-01", "2025-03-01"},
        {"2025-ab", "2025-ab"},
        {"", ""},
        {"2025-０３", "2025-０３"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatPeriodLabel(s(c.period)), s(c.label)) << c.period;
    const QString huge = s("2025-") + QString(1'000'000, QLatin1Char('1'));
    EXPECT_EQ(formatPeriodLabel(huge), huge);
}

} // namespace
} // namespace tallyra

// Defined outside namespace tallyra, so the two functions are brought in by using declarations.
TEST(DateFunctionsTest, DateOnlyTextIsTheUtcCalendarDayAndReadsBack)
{
    using tallyra::formatDateOnly;
    using tallyra::parseDateOnly;
    EXPECT_EQ(formatDateOnly(QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC)), QStringLiteral("2024-03-05"));
    // 22:30 in Buenos Aires is already the next UTC day.
    EXPECT_EQ(formatDateOnly(QDateTime(QDate(2024, 3, 5), QTime(22, 30), QTimeZone("America/Argentina/Buenos_Aires"))),
              QStringLiteral("2024-03-06"));
    EXPECT_EQ(formatDateOnly(parseDateOnly(QStringLiteral("0987-12-31"))), QStringLiteral("0987-12-31"));
}
