#pragma once

#include "db/table/table.h"

#include <QString>

#include <optional>

namespace tallyra {

// One logged HTTP call.
struct ApiLogRow {
    qint64 id = 0;
    qint64 timestamp = 0; // call start, Unix milliseconds
    QString source;
    QString method;
    QString url;
    std::optional<QString> requestBody;
    std::optional<qint64> responseStatus; // absent when the call got no answer
    std::optional<QString> responseBody;
    std::optional<qint64> durationMs;
    std::optional<QString> error;
    bool operator==(const ApiLogRow&) const = default;
};

struct ApiLogsCompanion {
    db::Value<qint64> id;
    db::Value<qint64> timestamp;
    db::Value<QString> source;
    db::Value<QString> method;
    db::Value<QString> url;
    db::Value<std::optional<QString>> requestBody;
    db::Value<std::optional<qint64>> responseStatus;
    db::Value<std::optional<QString>> responseBody;
    db::Value<std::optional<qint64>> durationMs;
    db::Value<std::optional<QString>> error;

    static ApiLogsCompanion insert(qint64 timestamp, QString source, QString method, QString url);
};

class ApiLogsTable final : public db::Table<ApiLogRow, ApiLogsCompanion> {
public:
    ApiLogsTable();
};

const ApiLogsTable& apiLogsTable();

} // namespace tallyra
