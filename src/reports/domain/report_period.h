#pragma once

#include <QDate>
#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <compare>

namespace tallyra {

// A calendar month of a report.
class ReportMonth {
public:
    constexpr ReportMonth(int year, int month) : m_year(year), m_month(month) {}
    // The month of the date as that date reads.
    static ReportMonth fromDate(const QDate& date) { return ReportMonth(date.year(), date.month()); }

    constexpr int year() const { return m_year; }
    constexpr int month() const { return m_month; }
    // "2026-03"; the year padded to four digits ("0999-03").
    QString code() const;
    ReportMonth next() const;
    ReportMonth previous() const;
    // The first instant of the month in UTC.
    QDateTime firstInstantUtc() const;

    int compareTo(const ReportMonth& other) const;
    constexpr bool operator==(const ReportMonth&) const = default;
    constexpr auto operator<=>(const ReportMonth&) const = default; // year, then month
    QString toString() const { return code(); }

private:
    int m_year;
    int m_month;
};

inline size_t qHash(const ReportMonth& month, size_t seed = 0) noexcept
{
    return ::qHash(month.year() * 16 + month.month(), seed);
}

// Months `from` to `to`, both included; `from` is never after `to`.
class MonthRange {
public:
    // Throws ArgumentError "from (<code>) must be <= to (<code>)".
    MonthRange(ReportMonth from, ReportMonth to);
    static MonthRange single(ReportMonth month) { return MonthRange(month, month); }

    const ReportMonth& from() const { return m_from; }
    const ReportMonth& to() const { return m_to; }
    QList<ReportMonth> months() const;

    bool operator==(const MonthRange&) const = default;
    // "[2026-01..2026-03]".
    QString toString() const;

private:
    ReportMonth m_from;
    ReportMonth m_to;
};

// The cut-off or date of a report: an instant in UTC.
//
// A cut-off "al D" is the studio's calendar day D. Ledger dates are stored as 00:00:00Z of their
// day, so the cut-off is D at 23:59:59 in that stored form: it takes in exactly the entries dated
// D or earlier, whatever the machine's time zone.
class AsOfDate {
public:
    explicit AsOfDate(QDateTime value) : m_value(value.toUTC()) {}
    // The cut-off of the calendar day.
    static AsOfDate ofDay(const QDate& day);
    // The cut-off of the studio's calendar day on which the instant falls (the local day).
    static AsOfDate endOfDay(const QDateTime& instant);

    const QDateTime& value() const { return m_value; }
    // The calendar day the cut-off stands for.
    QDate day() const { return cutOffDay(m_value); }

    bool operator==(const AsOfDate& other) const { return m_value == other.m_value; }
    // "AsOfDate(<ISO instant>)".
    QString toString() const;

    // The calendar day of a cut-off instant in the stored form (its UTC date).
    static QDate cutOffDay(const QDateTime& cutOff) { return cutOff.toUTC().date(); }

private:
    QDateTime m_value;
};

// "dd/MM/yyyy" of the calendar day a cut-off stands for ("Al 30/06/2023").
QString cutOffDayText(const QDateTime& cutOff);
// "yyyy-MM-dd" of that day (file names, audit filters).
QString cutOffDayIso(const QDateTime& cutOff);
// The start of that day in local time: the date a report's file is named and filed under.
QDateTime cutOffFileDate(const QDateTime& cutOff);

} // namespace tallyra
