/*
 * Describes the flow tables as column lists that are expanded several times. An entry gives the
 * C++ type, the field name, the SQL name, an initialiser for the field and extra calls on the
 * column definition. The same list produces the fields of the row struct, the slots of the
 * companion used for writing, and the columns handed to the table class, so one edit keeps the
 * three in step. Deleting a flow is declared to cascade to its actions and runs, and from these to
 * their results.
 */
#pragma once

#include "db/table/table.h"
#include "db/table/table_columns.h"

#include <QString>

#include <optional>

namespace tallyra {

// flows: one row per monthly automation.
#define TALLYRA_FLOW_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(QString, nombre, "nombre", , ) \
    X(bool, enabled, "enabled", = true, .defaultsTo(QStringLiteral("1"))) \
    X(QString, triggerJson, "trigger_json", , ) \
    X(QString, audienceJson, "audience_json", , ) \
    X(QDateTime, createdAt, "created_at", , .defaultsToNow()) \
    X(QDateTime, updatedAt, "updated_at", , .defaultsToNow()) \
    X(std::optional<QString>, templateId, "template_id", , ) \
    X(std::optional<QString>, variableMappingsJson, "variable_mappings_json", , ) \
    X(std::optional<QString>, legacyPayloadJson, "legacy_payload_json", , )

// A row as read. The initialisers cover a row built in code: id is 0 and enabled is true, which
// agrees with the SQL default of 1.
struct FlowRow {
    TALLYRA_FLOW_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const FlowRow&) const = default;
};

// Values for a write, with one slot per column; insert() is the way to start a new row without
// forgetting a required one.
struct FlowsCompanion {
    TALLYRA_FLOW_COLUMNS(TALLYRA_VALUE_SLOT)
    static FlowsCompanion insert(QString nombre, QString triggerJson, QString audienceJson);
};

class FlowsTable final : public db::Table<FlowRow, FlowsCompanion> {
public:
    FlowsTable();
};
const FlowsTable& flowsTable();

// flow_action: the ordered actions of a flow.
#define TALLYRA_FLOW_ACTION_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(qint64, flowId, "flow_id", = 0, \
      .references(QStringLiteral("flows"), QStringLiteral("id"), QStringLiteral("CASCADE"))) \
    X(qint64, orden, "orden", = 0, ) \
    X(QString, tipo, "tipo", , \
      .custom(QStringLiteral("NOT NULL CHECK (tipo IN ('accrueRecurringFees','sendWhatsAppMessage'))"))) \
    X(QString, paramsJson, "params_json", = QStringLiteral("{}"), .defaultsTo(QStringLiteral("'{}'")))

// The tipo column accepts just the two action names in its CHECK. A new kind of action needs its
// name added there, and a database created earlier keeps its old constraint until it is migrated.
struct FlowActionRow {
    TALLYRA_FLOW_ACTION_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const FlowActionRow&) const = default;
};

// Position and kind have no SQL default, so insert() asks for them along with the flow.
struct FlowActionsCompanion {
    TALLYRA_FLOW_ACTION_COLUMNS(TALLYRA_VALUE_SLOT)
    static FlowActionsCompanion insert(qint64 flowId, qint64 orden, QString tipo);
};

class FlowActionsTable final : public db::Table<FlowActionRow, FlowActionsCompanion> {
public:
    FlowActionsTable();
};
const FlowActionsTable& flowActionsTable();

// flow_run: one execution of a flow for one scheduled date.
#define TALLYRA_FLOW_RUN_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(qint64, flowId, "flow_id", = 0, \
      .references(QStringLiteral("flows"), QStringLiteral("id"), QStringLiteral("CASCADE"))) \
    /* "YYYY-MM-DD", compared as text */ \
    X(QString, scheduledFor, "scheduled_for", , ) \
    /* ISO-8601 UTC */ \
    X(std::optional<QString>, startedAt, "started_at", , ) \
    /* ISO-8601 UTC */ \
    X(std::optional<QString>, finishedAt, "finished_at", , ) \
    X(QString, status, "status", , \
      .custom(QStringLiteral("NOT NULL CHECK (status IN ('pending','running','succeeded','failed','skipped'))"))) \
    X(std::optional<QString>, error, "error", , ) \
    X(QString, summaryJson, "summary_json", = QStringLiteral("{}"), .defaultsTo(QStringLiteral("'{}'"))) \
    X(std::optional<QString>, adapterUsed, "adapter_used", , )

// scheduledFor sorts correctly as text because year, month and day have fixed widths: "2024-02-10"
// comes before "2024-11-03". Without the leading zero, "2024-2-10" would come after it. The start
// and finish times are optional, so a run can be stored before it begins.
struct FlowRunRow {
    TALLYRA_FLOW_RUN_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const FlowRunRow&) const = default;
};

// The id, the times, the error, the summary and the adapter are not asked for by insert() and can
// be filled in later.
struct FlowRunsCompanion {
    TALLYRA_FLOW_RUN_COLUMNS(TALLYRA_VALUE_SLOT)
    static FlowRunsCompanion insert(qint64 flowId, QString scheduledFor, QString status);
};

class FlowRunsTable final : public db::Table<FlowRunRow, FlowRunsCompanion> {
public:
    FlowRunsTable();
};
const FlowRunsTable& flowRunsTable();

// flow_run_action_result: one outcome per action and entity of a run.
#define TALLYRA_FLOW_RUN_ACTION_RESULT_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(qint64, runId, "run_id", = 0, \
      .references(QStringLiteral("flow_run"), QStringLiteral("id"), QStringLiteral("CASCADE"))) \
    X(qint64, actionId, "action_id", = 0, \
      .references(QStringLiteral("flow_action"), QStringLiteral("id"), QStringLiteral("CASCADE"))) \
    X(std::optional<QString>, entityScope, "entity_scope", , ) \
    X(QString, status, "status", , \
      .custom(QStringLiteral("NOT NULL CHECK (status IN ('succeeded','failed','skipped'))"))) \
    X(std::optional<QString>, errorMessage, "error_message", , ) \
    X(std::optional<QString>, reason, "reason", , )

// A result has no pending or running status, unlike a run, so it can be stored once the outcome is
// known. entityScope is optional, which allows a result that names no entity.
struct FlowRunActionResultRow {
    TALLYRA_FLOW_RUN_ACTION_RESULT_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const FlowRunActionResultRow&) const = default;
};

// insert() needs the ids of an existing run and action, since both columns are foreign keys.
struct FlowRunActionResultsCompanion {
    TALLYRA_FLOW_RUN_ACTION_RESULT_COLUMNS(TALLYRA_VALUE_SLOT)
    static FlowRunActionResultsCompanion insert(qint64 runId, qint64 actionId, QString status);
};

class FlowRunActionResultsTable final : public db::Table<FlowRunActionResultRow, FlowRunActionResultsCompanion> {
public:
    FlowRunActionResultsTable();
};
const FlowRunActionResultsTable& flowRunActionResultsTable();

// Every table of the automation flows.
const db::TableList& flowTables();

} // namespace tallyra
