/*
 * Defines the four tables behind the automation flows and hands out one shared instance of each.
 * The insert() helpers fill the values a new row has to supply and leave the rest unset. The
 * column lists come from the macros in the header, so a column is added there and not here.
 */
#include "flows/schema/flow_tables.h"

namespace tallyra {

// The three arguments are the non-optional columns without a declared default; name and JSON texts
// are moved in.
FlowsCompanion FlowsCompanion::insert(QString nombre, QString triggerJson, QString audienceJson)
{
    FlowsCompanion values;
    values.nombre = std::move(nombre);
    values.triggerJson = std::move(triggerJson);
    values.audienceJson = std::move(audienceJson);
    return values;
}

FlowsTable::FlowsTable()
    : Table(QStringLiteral("flows"), QStringLiteral("FlowRow"), QStringLiteral("FlowsCompanion"),
            {TALLYRA_FLOW_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    wording = db::Wording::english;
}

const FlowsTable& flowsTable()
{
    // Built on the first call and kept until the program ends, so references and pointers to it
    // stay valid.
    static const FlowsTable table;
    return table;
}

// paramsJson is left unset; its column declares the default '{}'.
FlowActionsCompanion FlowActionsCompanion::insert(qint64 flowId, qint64 orden, QString tipo)
{
    FlowActionsCompanion values;
    values.flowId = flowId;
    values.orden = orden;
    values.tipo = std::move(tipo);
    return values;
}

FlowActionsTable::FlowActionsTable()
    : Table(QStringLiteral("flow_action"), QStringLiteral("FlowActionRow"), QStringLiteral("FlowActionsCompanion"),
            {TALLYRA_FLOW_ACTION_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    // Within one flow a position can be used once: flow 1 cannot have two actions with orden 2,
    // but flow 2 can have its own. Reordering must avoid a moment in which two rows share a
    // position.
    uniqueKeys.push_back({QStringLiteral("flow_id"), QStringLiteral("orden")});
    wording = db::Wording::english;
}

const FlowActionsTable& flowActionsTable()
{
    static const FlowActionsTable table;
    return table;
}

// The status must be one of the words in the column's CHECK, which this helper does not test.
FlowRunsCompanion FlowRunsCompanion::insert(qint64 flowId, QString scheduledFor, QString status)
{
    FlowRunsCompanion values;
    values.flowId = flowId;
    values.scheduledFor = std::move(scheduledFor);
    values.status = std::move(status);
    return values;
}

FlowRunsTable::FlowRunsTable()
    : Table(QStringLiteral("flow_run"), QStringLiteral("FlowRunRow"), QStringLiteral("FlowRunsCompanion"),
            {TALLYRA_FLOW_RUN_COLUMNS(TALLYRA_TABLE_COLUMN)})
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
            QStringLiteral("FlowRunActionResultsCompanion"),
            {TALLYRA_FLOW_RUN_ACTION_RESULT_COLUMNS(TALLYRA_TABLE_COLUMN)})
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
    // Referenced tables come before those that point to them: flows, then actions and runs, then
    // the results that refer to both. Keep that order when adding a table.
    static const db::TableList tables = {&flowsTable(), &flowActionsTable(), &flowRunsTable(), &flowRunActionResultsTable()};
    return tables;
}

} // namespace tallyra
