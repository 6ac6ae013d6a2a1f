#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tallyra {

// One recorded HTTP call, as written and as the viewer reads it back.
struct ApiLogEntry {
    QDateTime timestamp; // start of the call, UTC, millisecond precision
    QString source;
    QString method;
    QString url;
    std::optional<QString> requestBody;
    std::optional<int> responseStatus; // none: the call failed before an answer
    std::optional<QString> responseBody;
    std::optional<qint64> durationMs;
    std::optional<QString> error;

    bool operator==(const ApiLogEntry&) const = default;
};

} // namespace tallyra
