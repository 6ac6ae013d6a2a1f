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
class AsOfDate {
public:
    explicit AsOfDate(QDateTime value) : m_value(value.toUTC()) {}
    // The last millisecond of the local calendar day of the instant, in UTC: the day the user
    // means by "al dd/MM/yyyy".
    static AsOfDate endOfDay(const QDateTime& instant);

    const QDateTime& value() const { return m_value; }
    // The local calendar day the cut-off stands for.
    QDate localDay() const { return m_value.toLocalTime().date(); }

    bool operator==(const AsOfDate& other) const { return m_value == other.m_value; }
    // "AsOfDate(<ISO instant>)".
    QString toString() const;

private:
    QDateTime m_value;
};

// "dd/MM/yyyy" of the local calendar day of an instant (cut-offs, generation dates).
QString localDayText(const QDateTime& instant);
// "yyyy-MM-dd" of the local calendar day of an instant (file names, audit filters).
QString localDayIso(const QDateTime& instant);

} // namespace tallyra
