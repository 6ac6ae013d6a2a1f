#pragma once

#include <QDateTime>
#include <QString>

namespace tallyra {

// ISO-8601 text of an instant in UTC: "YYYY-MM-DDTHH:MM:SS.mmm", three more digits of
// microseconds only when they are not zero, then "Z". Local times are converted first.
QString isoUtcText(const QDateTime& instant);

// The same text for an instant given in microseconds since the Unix epoch.
QString isoUtcTextFromMicroseconds(qint64 microsecondsSinceEpoch);

} // namespace tallyra
