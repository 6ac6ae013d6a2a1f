#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>

namespace tallyra {

// An audit instant: UTC, microsecond precision (stored texts may carry six fraction digits,
// which QDateTime cannot hold).
using AuditTime = std::chrono::sys_time<std::chrono::microseconds>;

AuditTime auditTimeOf(const QDateTime& instant);
AuditTime auditTimeFromMicroseconds(qint64 microsecondsSinceEpoch);
// The instant as a UTC QDateTime; the microseconds below the millisecond are dropped.
QDateTime toDateTime(AuditTime time);
// "YYYY-MM-DDTHH:MM:SS.mmm", three more digits only when the microseconds are not zero, "Z".
QString isoTextOf(AuditTime time);
// An ISO-8601 date-time ("T" or a blank between date and time, an optional fraction of up to
// nine digits, "Z", an offset or no zone = local time). Throws FormatException.
AuditTime parseIsoInstant(const QString& text);

} // namespace tallyra
