#include "shared/domain/iso_time.h"

#include <QTimeZone>

namespace tallyra {

namespace {
QString millisecondText(const QDateTime& utc)
{
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}
} // namespace

QString isoUtcText(const QDateTime& instant)
{
    // QDateTime holds milliseconds only, so the microsecond digits never appear here.
    return millisecondText(instant.toUTC()) + QLatin1Char('Z');
}

QString isoUtcTextFromMicroseconds(qint64 microsecondsSinceEpoch)
{
    // Floor division keeps instants before 1970 on the right millisecond.
    qint64 millis = microsecondsSinceEpoch / 1000;
    qint64 micros = microsecondsSinceEpoch % 1000;
    if (micros < 0) {
        micros += 1000;
        millis -= 1;
    }
    QString text = millisecondText(QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc()));
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

} // namespace tallyra
