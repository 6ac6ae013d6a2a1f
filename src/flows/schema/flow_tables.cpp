#include "flows/schema/flow_tables.h"

namespace tallyra {

FlowsCompanion FlowsCompanion::insert(QString nombre, QString triggerJson, QString audienceJson)
{
    FlowsCompanion values;
    values.nombre = std::move(nombre);
    values.triggerJson = std::move(triggerJson);
    values.audienceJson = std::move(audienceJson);
    return values;
}

FlowsTable::FlowsTable()
    : Table(QStringLiteral("flows"), QStringLiteral("FlowRow"), QStringLiteral("FlowsCompanion"), {
          column<&FlowRow::id, &FlowsCompanion::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&FlowRow::nombre, &FlowsCompanion::nombre>(QStringLiteral("nombre")),
          column<&FlowRow::enabled, &FlowsCompanion::enabled>(QStringLiteral("enabled")).defaultsTo(QStringLiteral("1")),
          column<&FlowRow::triggerJson, &FlowsCompanion::triggerJson>(QStringLiteral("trigger_json")),
          column<&FlowRow::audienceJson, &FlowsCompanion::audienceJson>(QStringLiteral("audience_json")),
          column<&FlowRow::createdAt, &FlowsCompanion::createdAt>(QStringLiteral("created_at")).defaultsToNow(),
          column<&FlowRow::updatedAt, &FlowsCompanion::updatedAt>(QStringLiteral("updated_at")).defaultsToNow(),
          column<&FlowRow::templateId, &FlowsCompanion::templateId>(QStringLiteral("template_id")),
          column<&FlowRow::variableMappingsJson, &FlowsCompanion::variableMappingsJson>(
              QStringLiteral("variable_mappings_json")),
          column<&FlowRow::legacyPayloadJson, &FlowsCompanion::legacyPayloadJson>(QStringLiteral("legacy_payload_json")),
      })
{
    wording = db::Wording::english;
}

const FlowsTable& flowsTable()
{
    static const FlowsTable table;
    return table;
}

FlowActionsCompanion FlowActionsCompanion::insert(qint64 flowId, qint64 orden, QString tipo)
{
    FlowActionsCompanion values;
    values.flowId = flowId;
    values.orden = orden;
    values.tipo = std::move(tipo);
    return values;
}

FlowActionsTable::FlowActionsTable()
    : Table(QStringLiteral("flow_action"), QStringLiteral("FlowActionRow"), QStringLiteral("FlowActionsCompanion"), {
          column<&FlowActionRow::id, &FlowActionsCompanion::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&FlowActionRow::flowId, &FlowActionsCompanion::flowId>(QStringLiteral("flow_id"))
              .references(QStringLiteral("flows"), QStringLiteral("id"), QStringLiteral("CASCADE")),
          column<&FlowActionRow::orden, &FlowActionsCompanion::orden>(QStringLiteral("orden")),
          column<&FlowActionRow::tipo, &FlowActionsCompanion::tipo>(QStringLiteral("tipo"))
              .custom(QStringLiteral("NOT NULL CHECK (tipo IN ('accrueRecurringFees','sendWhatsAppMessage'))")),
          column<&FlowActionRow::paramsJson, &FlowActionsCompanion::paramsJson>(QStringLiteral("params_json"))
              .defaultsTo(QStringLiteral("'{}'")),
      })
{
    uniqueKeys.push_back({QStringLiteral("flow_id"), QStringLiteral("orden")});
    wording = db::Wording::english;
}

const FlowActionsTable& flowActionsTable()
{
    static const FlowActionsTable table;
    return table;
}

FlowRunsCompanion FlowRunsCompanion::insert(qint64 flowId, QString scheduledFor, QString status)
{
    FlowRunsCompanion values;
    values.flowId = flowId;
    values.scheduledFor = std::move(scheduledFor);
    values.status = std::move(status);
    return values;
}

FlowRunsTable::FlowRunsTable()
    : Table(QStringLiteral("flow_run"), QStringLiteral("FlowRunRow"), QStringLiteral("FlowRunsCompanion"), {
          column<&FlowRunRow::id, &FlowRunsCompanion::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&FlowRunRow::flowId, &FlowRunsCompanion::flowId>(QStringLiteral("flow_id"))
              .references(QStringLiteral("flows"), QStringLiteral("id"), QStringLiteral("CASCADE")),
          column<&FlowRunRow::scheduledFor, &FlowRunsCompanion::scheduledFor>(QStringLiteral("scheduled_for")),
          column<&FlowRunRow::startedAt, &FlowRunsCompanion::startedAt>(QStringLiteral("started_at")),
          column<&FlowRunRow::finishedAt, &FlowRunsCompanion::finishedAt>(QStringLiteral("finished_at")),
          column<&FlowRunRow::status, &FlowRunsCompanion::status>(QStringLiteral("status"))
              .custom(QStringLiteral(
                  "NOT NULL CHECK (status IN ('pending','running','succeeded','failed','skipped'))")),
          column<&FlowRunRow::error, &FlowRunsCompanion::error>(QStringLiteral("error")),
          column<&FlowRunRow::summaryJson, &FlowRunsCompanion::summaryJson>(QStringLiteral("summary_json"))
              .defaultsTo(QStringLiteral("'{}'")),
          column<&FlowRunRow::adapterUsed, &FlowRunsCompanion::adapterUsed>(QStringLiteral("adapter_used")),
      })
{
    wording = db::Wording::english;
}

const FlowRunsTable& flowRunsTable()
{
    static const FlowRunsTable table;
    return table;
}

FlowRunActionResultsCompanion FlowRunActionResultsCompanion::insert(qint64 runId, qint64 actionId, QString status)
{
    FlowRunActionResultsCompanion values;
    values.runId = runId;
    values.actionId = actionId;
    values.status = std::move(status);
    return values;
}

FlowRunActionResultsTable::FlowRunActionResultsTable()
    : Table(QStringLiteral("flow_run_action_result"), QStringLiteral("FlowRunActionResultRow"),
            QStringLiteral("FlowRunActionResultsCompanion"), {
          column<&FlowRunActionResultRow::id, &FlowRunActionResultsCompanion::id>(QStringLiteral("id"))
              .primaryKeyAutoIncrement(),
          column<&FlowRunActionResultRow::runId, &FlowRunActionResultsCompanion::runId>(QStringLiteral("run_id"))
              .references(QStringLiteral("flow_run"), QStringLiteral("id"), QStringLiteral("CASCADE")),
          column<&FlowRunActionResultRow::actionId, &FlowRunActionResultsCompanion::actionId>(QStringLiteral("action_id"))
              .references(QStringLiteral("flow_action"), QStringLiteral("id"), QStringLiteral("CASCADE")),
          column<&FlowRunActionResultRow::entityScope, &FlowRunActionResultsCompanion::entityScope>(
              QStringLiteral("entity_scope")),
          column<&FlowRunActionResultRow::status, &FlowRunActionResultsCompanion::status>(QStringLiteral("status"))
              .custom(QStringLiteral("NOT NULL CHECK (status IN ('succeeded','failed','skipped'))")),
          column<&FlowRunActionResultRow::errorMessage, &FlowRunActionResultsCompanion::errorMessage>(
              QStringLiteral("error_message")),
          column<&FlowRunActionResultRow::reason, &FlowRunActionResultsCompanion::reason>(QStringLiteral("reason")),
      })
{
    wording = db::Wording::english;
}

const FlowRunActionResultsTable& flowRunActionResultsTable()
{
    static const FlowRunActionResultsTable table;
    return table;
}

const db::TableList& flowTables()
{
    static const db::TableList tables = {&flowsTable(), &flowActionsTable(), &flowRunsTable(), &flowRunActionResultsTable()};
    return tables;
}

} // namespace tallyra
