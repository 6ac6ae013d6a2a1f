/*
 * Converts audit instants to and from QDateTime and ISO text. Every conversion goes through one
 * signed count of microseconds since the Unix epoch, negative before 1970. Going to QDateTime
 * loses the digits below the millisecond, so text that must keep them has to come from isoTextOf.
 */
#include "audit/domain/audit_time.h"

#include "shared/domain/format_exception.h"
#include "shared/domain/iso_time.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace tallyra {

namespace {
constexpr qint64 kUnixEpochJulianDay = 2440588;
constexpr qint64 kMicrosPerSecond = 1000000;
} // namespace

AuditTime auditTimeOf(const QDateTime& instant)
{
    return auditTimeFromMicroseconds(instant.toMSecsSinceEpoch() * 1000);
}

AuditTime auditTimeFromMicroseconds(qint64 microsecondsSinceEpoch)
{
    return AuditTime(std::chrono::microseconds(microsecondsSinceEpoch));
}

QDateTime toDateTime(AuditTime time)
{
    const qint64 micros = time.time_since_epoch().count();
    // Floor, so instants before 1970 keep their millisecond.
    qint64 millis = micros / 1000;
    // Division truncates towards zero, so -1 microsecond gives 0 and is corrected to -1
    // millisecond, while -1000 leaves no remainder and stays at -1.
    if (micros % 1000 < 0)
        millis -= 1;
    return QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc());
}

QString isoTextOf(AuditTime time)
{
    return isoUtcTextFromMicroseconds(time.time_since_epoch().count());
}

AuditTime parseIsoInstant(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    const auto fail = [&text]() -> AuditTime {
        throw FormatException(QStringLiteral("Invalid date format: ") + text);
    };
    if (!match.hasMatch())
        return fail();
    // Groups that did not match read as 0, so "10:30" without seconds becomes 10:30:00. The
    // pattern checks digit counts only; a 30 February or an hour 25 is caught by isValid below.
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return fail();
    // Only the first six fraction digits count: the trail keeps microseconds.
    const qint64 fraction = match.captured(7).leftJustified(6, QLatin1Char('0')).left(6).toLongLong();

    const QString zone = match.captured(8);
    qint64 seconds = 0;
    if (zone.isEmpty()) {
        seconds = QDateTime(date, time, Qt::LocalTime).toSecsSinceEpoch();
    } else {
        seconds = (date.toJulianDay() - kUnixEpochJulianDay) * 86400 + time.msecsSinceStartOfDay() / 1000;
        // A single character is "Z", which needs no shift. For "-03:00" the digits give 10800
        // seconds, which are added because local time is behind UTC: 10:00 becomes 13:00.
        if (zone.size() > 1) {
            const QString digits = QString(zone).remove(QLatin1Char(':'));
            const int hours = digits.mid(1, 2).toInt();
            const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
            const qint64 offset = (hours * 60 + minutes) * 60;
            seconds += zone.startsWith(QLatin1Char('-')) ? offset : -offset;
        }
    }
    return auditTimeFromMicroseconds(seconds * kMicrosPerSecond + fraction);
}

} // namespace tallyra
