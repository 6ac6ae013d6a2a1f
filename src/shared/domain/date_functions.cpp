/*
 * Reads and writes calendar days as UTC midnights, and builds Spanish month and period labels.
 * Both date parsers split the text, read its parts as integers and pass them to one shared step,
 * which carries over surplus months and days and refuses dates too far from 1970. The writers
 * convert to UTC before taking the day, so a value held in another zone may show a different day
 * from its local one. The display and export forms share a formatter and differ in their
 * separator.
 */
#include "shared/domain/date_functions.h"

#include "core/error.h"
#include "shared/domain/format_exception.h"

#include <QStringList>

#include <limits>
#include <optional>

namespace tallyra {

namespace {

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A decimal integer: an optional sign and ASCII digits only, within 64 bits.
std::optional<qint64> readDecimal(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-'))) {
        negative = text.at(0) == QLatin1Char('-');
        i = 1;
    }
    // Catches the empty text and a lone sign, which would otherwise read as 0.
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tested before multiplying, since signed overflow is undefined. The magnitude stops at
        // the qint64 maximum, so negating it at the end cannot overflow, and the lowest qint64 is
        // refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    // C++ division truncates toward zero, so an inexact quotient of operands with different signs
    // is lowered by one: -1 / 12 gives 0, and the floor is -1.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Astronomical year numbering (year 0 exists) like the stored texts; QDate has no year 0.
int toQtYear(qint64 year)
{
    // Year 0 becomes -1 and year -1 becomes -2, while positive years stay as they are. fromQtYear
    // undoes this.
    return static_cast<int>(year <= 0 ? year - 1 : year);
}

qint64 fromQtYear(int year)
{
    return year < 0 ? qint64(year) + 1 : year;
}

// UTC midnight of year/month/day, months and days carrying over.
QDateTime utcMidnight(qint64 year, qint64 month, qint64 day, const QString& text)
{
    // About 273,790 years either side of 1970, as far as the stored dates ever reach.
    constexpr qint64 maxDaysFromEpoch = 100'000'000;
    constexpr qint64 epochJulianDay = 2440588;
    const auto outOfRange = [&text] { return FormatException(QStringLiteral("date out of range: ") + quoted(text)); };

    // Bounds first so that the arithmetic below cannot overflow.
    if (qAbs(year) > 1'000'000 || qAbs(month) > 12'000'000 || qAbs(day) > 2 * maxDaysFromEpoch)
        throw outOfRange();
    // Counting months from zero lets one floored division split them. Year 2024 with month 14
    // gives 24301, hence year 2025 and month 2; month 0 gives December of the year before.
    const qint64 months = year * 12 + (month - 1);
    const qint64 normalisedYear = floorDiv(months, 12);
    const int normalisedMonth = static_cast<int>(months - normalisedYear * 12) + 1;
    const QDate first(toQtYear(normalisedYear), normalisedMonth, 1);
    // Days are added to the first of the month, so a surplus carries over: 31 April is 1 April
    // plus 30 days, which is 1 May, and day 0 is the last day of the month before.
    const qint64 julianDay = first.toJulianDay() + (day - 1);
    if (!first.isValid() || qAbs(julianDay - epochJulianDay) > maxDaysFromEpoch)
        throw outOfRange();
    return QDateTime(QDate::fromJulianDay(julianDay), QTime(0, 0), Qt::UTC);
}

QString formatUtcDay(const QDateTime& dateTime, QChar separator)
{
    if (!dateTime.isValid())
        return {};
    const QDate date = dateTime.toUTC().date();
    const qint64 year = fromQtYear(date.year());
    // The sign is written apart so that the padding acts on the digits alone: year -5 reads -0005.
    const QString yearText = (year < 0 ? QStringLiteral("-") : QString())
        + QStringLiteral("%1").arg(qAbs(year), 4, 10, QLatin1Char('0'));
    return QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0')) + separator
        + QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0')) + separator + yearText;
}

// Indexed from zero, so a month is found at month - 1. Callers check for 1 to 12 first, as a plain
// array has no bounds check.
const QString monthNames[12] = {
    QStringLiteral("enero"),   QStringLiteral("febrero"), QStringLiteral("marzo"),      QStringLiteral("abril"),
    QStringLiteral("mayo"),    QStringLiteral("junio"),   QStringLiteral("julio"),      QStringLiteral("agosto"),
    QStringLiteral("septiembre"), QStringLiteral("octubre"), QStringLiteral("noviembre"), QStringLiteral("diciembre"),
};

} // namespace

QString spanishMonthName(int month)
{
    if (month < 1 || month > 12)
        throw ArgumentError(QStringLiteral("month must be 1 to 12, got %1").arg(month));
    return monthNames[month - 1];
}

QDateTime parseDateOnly(const QString& text)
{
    // A minus sign is also a separator, so a negative year yields a fourth part and is refused,
    // while a leading plus is accepted by readDecimal.
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 3)
        throw FormatException(QStringLiteral("expected YYYY-MM-DD, got ") + quoted(text));
    qint64 values[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::optional<qint64> value = readDecimal(parts.at(i));
        if (!value)
            throw FormatException(QStringLiteral("invalid number ") + quoted(parts.at(i)) + QStringLiteral(" in ")
                                  + quoted(text));
        values[i] = *value;
    }
    return utcMidnight(values[0], values[1], values[2], text);
}

QString formatDateOnly(const QDateTime& dateTime)
{
    const QDate day = dateTime.toUTC().date();
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString formatDateForDisplay(const QDateTime& dateTime)
{
    return formatUtcDay(dateTime, QLatin1Char('-'));
}

QDateTime parseDateFromDisplay(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('-'));
    // The widths are exact, so 1-2-2025 is refused here, unlike the unpadded parts that
    // parseDateOnly takes.
    if (parts.size() != 3 || parts.at(0).size() != 2 || parts.at(1).size() != 2 || parts.at(2).size() != 4)
        throw FormatException(QStringLiteral("expected DD-MM-YYYY, got ") + quoted(text));
    const std::optional<qint64> day = readDecimal(parts.at(0));
    const std::optional<qint64> month = readDecimal(parts.at(1));
    const std::optional<qint64> year = readDecimal(parts.at(2));
    if (!day || !month || !year)
        throw FormatException(QStringLiteral("non-numeric components in ") + quoted(text));
    if (*month < 1 || *month > 12)
        throw FormatException(QStringLiteral("invalid month %1 in ").arg(*month) + quoted(text));
    // The limit is 31 whatever the month; utcMidnight carries the rest, so 30-02-2025 becomes 2
    // March 2025.
    if (*day < 1 || *day > 31)
        throw FormatException(QStringLiteral("invalid day %1 in ").arg(*day) + quoted(text));
    return utcMidnight(*year, *month, *day, text);
}

QString formatDateForExport(const QDateTime& dateTime)
{
    return formatUtcDay(dateTime, QLatin1Char('/'));
}

QString formatPeriodLabel(const QString& period)
{
    const QStringList parts = period.split(QLatin1Char('-'));
    if (parts.size() != 2)
        return period;
    // The month may be unpadded, so 2025-3 also reads as marzo. The part before the dash is copied
    // as written, without being read as a number.
    const std::optional<qint64> month = readDecimal(parts.at(1));
    if (!month || *month < 1 || *month > 12)
        return period;
    return monthNames[*month - 1] + QStringLiteral(" de ") + parts.at(0);
}

// The month's range is left to the caller: 13 would be written as it is.
QString periodToString(int year, int month)
{
    return QString::number(year) + QLatin1Char('-') + QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
}

} // namespace tallyra
