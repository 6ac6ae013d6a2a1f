/*
 * Defines the api_logs table from the column list in the header and hands out one shared instance.
 */
#include "settings/schema/api_logs_table.h"

namespace tallyra {

namespace {
using Row = ApiLogRow;
using Values = ApiLogsCompanion;
} // namespace

// Asks for the columns that are neither nullable nor the auto-increment id; the remaining slots
// keep their default state.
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
            {TALLYRA_API_LOG_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
}

const ApiLogsTable& apiLogsTable()
{
    static const ApiLogsTable table;
    return table;
}

} // namespace tallyra
