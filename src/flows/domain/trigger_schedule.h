#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace tallyra {

// The day of every month on which a flow runs. A closed family of four kinds; a fixed day is
// 1..28, the end of the month is covered by the three end-of-month kinds.
class TriggerSchedule {
public:
    enum class Kind {
        monthlyOnDay,        // {"kind": "monthly", "day": d}
        monthlyLastDay,      // {"kind": "monthly_last"}
        monthlyEndMinus1Day, // {"kind": "monthly_end_minus_1"}
        monthlyEndMinus2Day, // {"kind": "monthly_end_minus_2"}
    };

    // Throws InvalidTriggerDayException outside 1..28.
    static TriggerSchedule monthlyOnDay(int day);
    static TriggerSchedule monthlyLastDay() { return TriggerSchedule(Kind::monthlyLastDay, 0); }
    static TriggerSchedule monthlyEndMinus1Day() { return TriggerSchedule(Kind::monthlyEndMinus1Day, 0); }
    static TriggerSchedule monthlyEndMinus2Day() { return TriggerSchedule(Kind::monthlyEndMinus2Day, 0); }

    // Throws InvalidTriggerJsonException or InvalidTriggerDayException.
    static TriggerSchedule fromJson(const nlohmann::ordered_json& object);
    nlohmann::ordered_json toJson() const;

    Kind kind() const { return m_kind; }
    // The fixed day of monthlyOnDay; 0 for the end-of-month kinds.
    int day() const { return m_day; }
    bool isEndOfMonth() const { return m_kind != Kind::monthlyOnDay; }

    // The first trigger instant strictly after `after` (taken in UTC): always 00:00 UTC of the
    // trigger's day.
    QDateTime nextOccurrenceAfter(const QDateTime& after) const;

    // The date on which the trigger falls in the month of `date`: day d for monthlyOnDay, the
    // month's last day minus the offset for the end-of-month kinds.
    QDate resolveDateForMonth(const QDate& date) const;

    // "MonthlyOnDay(day=5)", "MonthlyLastDay()", "MonthlyEndMinus1Day()", "MonthlyEndMinus2Day()".
    QString toString() const;

    bool operator==(const TriggerSchedule&) const = default;

private:
    TriggerSchedule(Kind kind, int day) : m_kind(kind), m_day(day) {}

    Kind m_kind;
    int m_day;
};

size_t qHash(const TriggerSchedule& trigger, size_t seed = 0) noexcept;

} // namespace tallyra
