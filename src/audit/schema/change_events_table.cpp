/*
 * Builds the change_events table description from the column list in the header and hands out one
 * shared instance of it, alone or in a list.
 */
#include "audit/schema/change_events_table.h"

namespace tallyra {

namespace {
using Row = ChangeEventRow;
using Values = ChangeEventsCompanion;
} // namespace

// Asks for the five columns that have neither a database default nor room for null. The id numbers
// itself, actor falls back to 'system', and the payloads and flow run id may stay unset.
ChangeEventsCompanion ChangeEventsCompanion::insert(QString timestamp, QString entityType, qint64 entityId,
                                                    QString eventType, QString humanDescription)
{
    ChangeEventsCompanion values;
    values.timestamp = std::move(timestamp);
    values.entityType = std::move(entityType);
    values.entityId = entityId;
    values.eventType = std::move(eventType);
    values.humanDescription = std::move(humanDescription);
    return values;
}

ChangeEventsTable::ChangeEventsTable()
    : Table(QStringLiteral("change_events"), QStringLiteral("ChangeEventRow"), QStringLiteral("ChangeEventsCompanion"),
            {TALLYRA_CHANGE_EVENT_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
}

const ChangeEventsTable& changeEventsTable()
{
    // Built on the first call, and thread-safe as a local static.
    static const ChangeEventsTable table;
    return table;
}

const db::TableList& auditTables()
{
    static const db::TableList tables = {&changeEventsTable()};
    return tables;
}

} // namespace tallyra
