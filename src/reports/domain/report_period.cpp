/*
 * Does the calendar arithmetic of the reports: stepping and ordering months, checking ranges, and
 * turning days into cut-off instants and back. Months and cut-offs are handled in UTC; local time
 * comes in only when an instant is mapped to its day and when a file date is made.
 */
#include "reports/domain/report_period.h"

#include "core/error.h"
#include "shared/domain/iso_time.h"
#include "shared/domain/local_day_range.h"

#include <QTimeZone>

namespace tallyra {

QString ReportMonth::code() const
{
    return QStringLiteral("%1-%2").arg(m_year, 4, 10, QLatin1Char('0')).arg(m_month, 2, 10, QLatin1Char('0'));
}

ReportMonth ReportMonth::next() const
{
    return m_month == 12 ? ReportMonth(m_year + 1, 1) : ReportMonth(m_year, m_month + 1);
}

ReportMonth ReportMonth::previous() const
{
    return m_month == 1 ? ReportMonth(m_year - 1, 12) : ReportMonth(m_year, m_month - 1);
}

QDateTime ReportMonth::firstInstantUtc() const
{
    return QDateTime(QDate(m_year, m_month, 1), QTime(0, 0), QTimeZone::utc());
}

int ReportMonth::compareTo(const ReportMonth& other) const
{
    if (m_year != other.m_year)
        return m_year < other.m_year ? -1 : 1;
    if (m_month != other.m_month)
        return m_month < other.m_month ? -1 : 1;
    return 0;
}

MonthRange::MonthRange(ReportMonth from, ReportMonth to)
    : m_from(from), m_to(to)
{
    // Checked on construction, so `months()` has at least one month to return.
    if (from > to)
        throw ArgumentError(QStringLiteral("from (") + from.code() + QStringLiteral(") must be <= to (") + to.code()
                            + QStringLiteral(")"));
}

QList<ReportMonth> MonthRange::months() const
{
    QList<ReportMonth> months;
    // Stepping with `next()` carries the range over the year end: 2025-12 to 2026-02 gives three
    // months.
    for (ReportMonth month = m_from; month <= m_to; month = month.next())
        months.append(month);
    return months;
}

QString MonthRange::toString() const
{
    return QStringLiteral("[") + m_from.code() + QStringLiteral("..") + m_to.code() + QStringLiteral("]");
}

AsOfDate AsOfDate::ofDay(const QDate& day)
{
    return AsOfDate(calendarDayEndValue(day));
}

AsOfDate AsOfDate::endOfDay(const QDateTime& instant)
{
    // The local day is taken before the cut-off is built: at UTC-3, 2026-03-01 01:00 UTC still
    // falls on 28 February, so the cut-off is that day's.
    return ofDay(instant.toLocalTime().date());
}

QString AsOfDate::toString() const
{
    return QStringLiteral("AsOfDate(") + isoUtcText(m_value) + QStringLiteral(")");
}

QString cutOffDayText(const QDateTime& cutOff)
{
    return AsOfDate::cutOffDay(cutOff).toString(QStringLiteral("dd/MM/yyyy"));
}

QString cutOffDayIso(const QDateTime& cutOff)
{
    return AsOfDate::cutOffDay(cutOff).toString(QStringLiteral("yyyy-MM-dd"));
}

QDateTime cutOffFileDate(const QDateTime& cutOff)
{
    // The day is read in UTC but its start is taken in local time, so the file date keeps the
    // cut-off's day in zones behind UTC too.
    return AsOfDate::cutOffDay(cutOff).startOfDay();
}

} // namespace tallyra
