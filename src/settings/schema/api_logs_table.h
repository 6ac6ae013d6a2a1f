/*
 * Describes the API log table through one column list that is expanded three times: into the row's
 * fields, the companion's slots and the column definitions passed by the table's constructor. A
 * column added to the list therefore reaches all three.
 */
#pragma once

#include "db/table/table.h"
#include "db/table/table_columns.h"

#include <QString>

#include <optional>

namespace tallyra {

// One logged HTTP call.
#define TALLYRA_API_LOG_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    /* call start, Unix milliseconds */ \
    X(qint64, timestamp, "timestamp", = 0, ) \
    X(QString, source, "source", , ) \
    X(QString, method, "method", , ) \
    X(QString, url, "url", , ) \
    X(std::optional<QString>, requestBody, "request_body", , ) \
    /* absent when the call got no answer */ \
    X(std::optional<qint64>, responseStatus, "response_status", , ) \
    X(std::optional<QString>, responseBody, "response_body", , ) \
    X(std::optional<qint64>, durationMs, "duration_ms", , ) \
    X(std::optional<QString>, error, "error", , )

// Nullable columns are optionals, so a missing body stays distinct from an empty one.
struct ApiLogRow {
    TALLYRA_API_LOG_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const ApiLogRow&) const = default;
};

struct ApiLogsCompanion {
    TALLYRA_API_LOG_COLUMNS(TALLYRA_VALUE_SLOT)
    static ApiLogsCompanion insert(qint64 timestamp, QString source, QString method, QString url);
};

class ApiLogsTable final : public db::Table<ApiLogRow, ApiLogsCompanion> {
public:
    ApiLogsTable();
};

// Returns the same object on each call, built on the first.
const ApiLogsTable& apiLogsTable();

} // namespace tallyra
