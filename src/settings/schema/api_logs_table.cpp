#include "settings/schema/api_logs_table.h"

namespace tallyra {

namespace {
using Row = ApiLogRow;
using Values = ApiLogsCompanion;
} // namespace

ApiLogsCompanion ApiLogsCompanion::insert(qint64 timestamp, QString source, QString method, QString url)
{
    ApiLogsCompanion values;
    values.timestamp = timestamp;
    values.source = std::move(source);
    values.method = std::move(method);
    values.url = std::move(url);
    return values;
}

ApiLogsTable::ApiLogsTable()
    : Table(QStringLiteral("api_logs"), QStringLiteral("ApiLogRow"), QStringLiteral("ApiLogsCompanion"),
            {
                column<&Row::id, &Values::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
                column<&Row::timestamp, &Values::timestamp>(QStringLiteral("timestamp")),
                column<&Row::source, &Values::source>(QStringLiteral("source")),
                column<&Row::method, &Values::method>(QStringLiteral("method")),
                column<&Row::url, &Values::url>(QStringLiteral("url")),
                column<&Row::requestBody, &Values::requestBody>(QStringLiteral("request_body")),
                column<&Row::responseStatus, &Values::responseStatus>(QStringLiteral("response_status")),
                column<&Row::responseBody, &Values::responseBody>(QStringLiteral("response_body")),
                column<&Row::durationMs, &Values::durationMs>(QStringLiteral("duration_ms")),
                column<&Row::error, &Values::error>(QStringLiteral("error")),
            })
{
}

const ApiLogsTable& apiLogsTable()
{
    static const ApiLogsTable table;
    return table;
}

} // namespace tallyra
