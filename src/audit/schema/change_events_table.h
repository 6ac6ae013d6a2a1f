#pragma once

#include "db/table/table.h"
#include "db/table/table_columns.h"

#include <QString>

#include <optional>

namespace tallyra {

// One audit record. Rows are only ever appended.
#define TALLYRA_CHANGE_EVENT_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    /* ISO-8601 UTC text: sorts in time order as text */ \
    X(QString, timestamp, "timestamp", , ) \
    X(QString, actor, "actor", = QStringLiteral("system"), .defaultsTo(QStringLiteral("'system'"))) \
    X(QString, entityType, "entity_type", , ) \
    /* 0 for a system-level event */ \
    X(qint64, entityId, "entity_id", = 0, ) \
    X(QString, eventType, "event_type", , ) \
    /* JSON object text */ \
    X(std::optional<QString>, payloadBefore, "payload_before", , ) \
    /* JSON object text */ \
    X(std::optional<QString>, payloadAfter, "payload_after", , ) \
    X(QString, humanDescription, "human_description", , ) \
    X(std::optional<qint64>, sourceFlowRunId, "source_flow_run_id", , )

struct ChangeEventRow {
    TALLYRA_CHANGE_EVENT_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const ChangeEventRow&) const = default;
};

struct ChangeEventsCompanion {
    TALLYRA_CHANGE_EVENT_COLUMNS(TALLYRA_VALUE_SLOT)
    static ChangeEventsCompanion insert(QString timestamp, QString entityType, qint64 entityId, QString eventType,
                                        QString humanDescription);
};

class ChangeEventsTable final : public db::Table<ChangeEventRow, ChangeEventsCompanion> {
public:
    ChangeEventsTable();
};

const ChangeEventsTable& changeEventsTable();

// Every table of the audit trail.
const db::TableList& auditTables();

} // namespace tallyra
