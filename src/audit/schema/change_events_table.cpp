#include "audit/schema/change_events_table.h"

namespace tallyra {

namespace {
using Row = ChangeEventRow;
using Values = ChangeEventsCompanion;
} // namespace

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
            {
                column<&Row::id, &Values::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
                column<&Row::timestamp, &Values::timestamp>(QStringLiteral("timestamp")),
                column<&Row::actor, &Values::actor>(QStringLiteral("actor")).defaultsTo(QStringLiteral("'system'")),
                column<&Row::entityType, &Values::entityType>(QStringLiteral("entity_type")),
                column<&Row::entityId, &Values::entityId>(QStringLiteral("entity_id")),
                column<&Row::eventType, &Values::eventType>(QStringLiteral("event_type")),
                column<&Row::payloadBefore, &Values::payloadBefore>(QStringLiteral("payload_before")),
                column<&Row::payloadAfter, &Values::payloadAfter>(QStringLiteral("payload_after")),
                column<&Row::humanDescription, &Values::humanDescription>(QStringLiteral("human_description")),
                column<&Row::sourceFlowRunId, &Values::sourceFlowRunId>(QStringLiteral("source_flow_run_id")),
            })
{
}

const ChangeEventsTable& changeEventsTable()
{
    static const ChangeEventsTable table;
    return table;
}

const db::TableList& auditTables()
{
    static const db::TableList tables = {&changeEventsTable()};
    return tables;
}

} // namespace tallyra
