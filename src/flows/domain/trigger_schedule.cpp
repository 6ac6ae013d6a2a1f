/*
 * Works out on which UTC day a monthly trigger falls and converts the trigger to and from its
 * stored JSON. A value is a kind plus a day, and the day has meaning only for the fixed-day kind.
 * The next instant is searched month by month, starting from the month of the given instant. The
 * end-of-month kinds share one path, which subtracts an offset from the month's length, so leap
 * years need no case of their own.
 */
#include "flows/domain/trigger_schedule.h"

#include "flows/domain/errors.h"

#include <QHashFunctions>

#include <nlohmann/json.hpp>

#include <limits>

namespace tallyra {

namespace {

using Json = nlohmann::ordered_json;

// The shortest month has 28 days, so a day up to this limit exists in every month and no month has
// to be skipped.
constexpr int kMaxFixedDay = 28;

QDateTime utcMidnight(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::UTC);
}

// Month after (year, month), December rolling over to January.
void stepMonth(int& year, int& month)
{
    if (++month > 12) {
        month = 1;
        ++year;
    }
}

int lastDayOfMonth(int year, int month)
{
    return QDate(year, month, 1).daysInMonth();
}

// Days to go back from the month's last day: in a 30-day month the end-of-month kinds fall on 30,
// 29 and 28.
int endOffset(TriggerSchedule::Kind kind)
{
    switch (kind) {
    case TriggerSchedule::Kind::monthlyEndMinus1Day:
        return 1;
    case TriggerSchedule::Kind::monthlyEndMinus2Day:
        return 2;
    case TriggerSchedule::Kind::monthlyLastDay:
    case TriggerSchedule::Kind::monthlyOnDay:
        break;
    }
    return 0;
}

} // namespace

TriggerSchedule TriggerSchedule::monthlyOnDay(int day)
{
    if (day < 1 || day > kMaxFixedDay)
        throw InvalidTriggerDayException(day);
    return TriggerSchedule(Kind::monthlyOnDay, day);
}

TriggerSchedule TriggerSchedule::fromJson(const Json& object)
{
    const auto kind = object.is_object() ? object.find("kind") : object.end();
    if (kind == object.end() || !kind->is_string())
        throw InvalidTriggerJsonException(QStringLiteral("missing kind"));
    const std::string& name = kind->get_ref<const std::string&>();
    if (name == "monthly") {
        const auto day = object.find("day");
        if (day == object.end() || !day->is_number_integer())
            throw InvalidTriggerJsonException(QStringLiteral("monthly: missing or non-int day"));
        // A value beyond the qint64 range would turn negative in the conversion below, so it is
        // refused here and reported as the largest qint64.
        if (day->is_number_unsigned() && day->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            throw InvalidTriggerDayException(std::numeric_limits<qint64>::max());
        const qint64 value = day->get<std::int64_t>();
        // Tested on the 64-bit value, before the cast to int: 4294967301 would narrow to 5 and
        // pass as a valid day.
        if (value < 1 || value > kMaxFixedDay)
            throw InvalidTriggerDayException(value);
        return monthlyOnDay(int(value));
    }
    if (name == "monthly_last")
        return monthlyLastDay();
    if (name == "monthly_end_minus_1")
        return monthlyEndMinus1Day();
    if (name == "monthly_end_minus_2")
        return monthlyEndMinus2Day();
    throw InvalidTriggerJsonException(QStringLiteral("unknown kind: ") + QString::fromStdString(name));
}

Json TriggerSchedule::toJson() const
{
    Json json = Json::object();
    switch (m_kind) {
    case Kind::monthlyOnDay:
        json["kind"] = "monthly";
        json["day"] = m_day;
        break;
    case Kind::monthlyLastDay:
        json["kind"] = "monthly_last";
        break;
    case Kind::monthlyEndMinus1Day:
        json["kind"] = "monthly_end_minus_1";
        break;
    case Kind::monthlyEndMinus2Day:
        json["kind"] = "monthly_end_minus_2";
        break;
    }
    return json;
}

QDateTime TriggerSchedule::nextOccurrenceAfter(const QDateTime& after) const
{
    // The month comes from the UTC date: 23:30 on 31 January at UTC-3 is already February here.
    const QDateTime utc = after.toUTC();
    int year = utc.date().year();
    int month = utc.date().month();
    if (m_kind == Kind::monthlyOnDay) {
        // Checked again: the day is what the run's dates are built from.
        if (m_day < 1 || m_day > kMaxFixedDay)
            throw InvalidTriggerDayException(m_day);
        const QDateTime candidate = utcMidnight(year, month, m_day);
        // Strictly later: with day 5, exactly 00:00 on the 5th gives the 5th of the next month, so
        // passing a result back in moves on.
        if (candidate > utc)
            return candidate;
        stepMonth(year, month);
        return utcMidnight(year, month, m_day);
    }
    const int offset = endOffset(m_kind);
    // Ends by the second pass, as next month's candidate is later than any instant of this month.
    // For monthlyEndMinus2Day and 27 February 2023, the candidate 26 February is past and 29 March
    // is returned.
    while (true) {
        const QDateTime candidate = utcMidnight(year, month, lastDayOfMonth(year, month) - offset);
        if (candidate > utc)
            return candidate;
        stepMonth(year, month);
    }
}

QDate TriggerSchedule::resolveDateForMonth(const QDate& date) const
{
    if (m_kind == Kind::monthlyOnDay)
        return QDate(date.year(), date.month(), m_day);
    return QDate(date.year(), date.month(), lastDayOfMonth(date.year(), date.month()) - endOffset(m_kind));
}

QString TriggerSchedule::toString() const
{
    switch (m_kind) {
    case Kind::monthlyOnDay:
        return QStringLiteral("MonthlyOnDay(day=%1)").arg(m_day);
    case Kind::monthlyLastDay:
        return QStringLiteral("MonthlyLastDay()");
    case Kind::monthlyEndMinus1Day:
        return QStringLiteral("MonthlyEndMinus1Day()");
    case Kind::monthlyEndMinus2Day:
        return QStringLiteral("MonthlyEndMinus2Day()");
    }
    return {};
}

// Hashes the two members that operator== compares, so equal triggers hash alike.
size_t qHash(const TriggerSchedule& trigger, size_t seed) noexcept
{
    return qHashMulti(seed, static_cast<int>(trigger.kind()), trigger.day());
}

} // namespace tallyra
