/*
 * Converts flows, actions, runs and results between domain objects and database rows. Triggers,
 * audiences, action parameters and summaries are stored as JSON text, a run's start and finish as
 * ISO text in UTC, and its scheduled day as a bare date. Text that cannot be read as a date or
 * instant throws, so a damaged row is not passed on with a made-up value. Values for an insert
 * carry no id; only those for a flow update do.
 */
#include "flows/infrastructure/mappers.h"

#include "flows/domain/json_members.h"
#include "shared/domain/format_exception.h"
#include "shared/domain/iso_time.h"

#include <QStringList>

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

QString jsonText(const nlohmann::ordered_json& value)
{
    return flow_json::compactText(value);
}

std::optional<QString> isoText(const std::optional<QDateTime>& instant)
{
    if (!instant)
        return std::nullopt;
    return isoUtcText(*instant);
}

// Absence and damage are kept apart: no text means the instant is not set, while text that does
// not parse throws.
std::optional<QDateTime> instantFrom(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        throw FormatException(QStringLiteral("flow_run: an instant is not ISO-8601"));
    // Text with an offset is brought to UTC: 10:00+02:00 becomes 08:00. Qt reads text without an
    // offset as local time.
    return parsed.toUTC();
}

// Shared by insert and update, so a column added here reaches both. It includes createdAt, so an
// update must be given a flow that still has its original creation time.
FlowsCompanion flowValues(const Flow& flow)
{
    FlowsCompanion values = FlowsCompanion::insert(flow.nombre(), jsonText(flow.trigger().toJson()),
                                                   jsonText(flow.audience().toJson()));
    values.enabled = flow.enabled();
    values.createdAt = flow.createdAt();
    values.updatedAt = flow.updatedAt();
    values.templateId = flow.templateId();
    values.variableMappingsJson = flow.variableMappingsJson();
    values.legacyPayloadJson = flow.legacyPayloadJson();
    return values;
}

} // namespace

Flow flowFromRow(const FlowRow& row)
{
    FlowFields fields;
    fields.id = row.id;
    fields.nombre = row.nombre;
    fields.enabled = row.enabled;
    // A trigger that fromJson refuses, such as day 31, makes the whole conversion throw; no flow
    // is built with a default trigger.
    fields.trigger = TriggerSchedule::fromJson(flow_json::parseObject(row.triggerJson, "trigger_json"));
    fields.audience = Audience::fromJson(flow_json::parseObject(row.audienceJson, "audience_json"));
    fields.createdAt = row.createdAt;
    fields.updatedAt = row.updatedAt;
    fields.templateId = row.templateId;
    fields.variableMappingsJson = row.variableMappingsJson;
    fields.legacyPayloadJson = row.legacyPayloadJson;
    return Flow(std::move(fields));
}

FlowsCompanion flowToInsertCompanion(const Flow& flow)
{
    return flowValues(flow);
}

FlowsCompanion flowToUpdateCompanion(const Flow& flow)
{
    FlowsCompanion values = flowValues(flow);
    // flowValues leaves the id unset; without it these values would not say which flow they belong
    // to.
    values.id = flow.id();
    return values;
}

FlowAction flowActionFromRow(const FlowActionRow& row)
{
    return FlowAction::fromDbRow(row.flowId, row.id, row.orden, row.paramsJson, row.tipo);
}

// The flow id comes from the caller, not from the action: for a new flow it is known only once the
// flow's row is inserted.
FlowActionsCompanion flowActionToInsertCompanion(const FlowAction& action, qint64 flowId)
{
    FlowActionsCompanion values = FlowActionsCompanion::insert(flowId, action.orden(), nameOf(action.kind()));
    values.paramsJson = flowActionParamsToJsonText(action.params());
    return values;
}

FlowRun flowRunFromRow(const FlowRunRow& row)
{
    FlowRunFields fields;
    fields.id = row.id;
    fields.flowId = row.flowId;
    fields.scheduledFor = parseDateOnlyUtc(row.scheduledFor);
    fields.startedAt = instantFrom(row.startedAt);
    fields.finishedAt = instantFrom(row.finishedAt);
    fields.status = parseFlowRunStatus(row.status);
    fields.error = row.error;
    fields.summary = FlowRunSummary::fromJsonString(row.summaryJson);
    fields.adapterUsed = row.adapterUsed;
    return FlowRun(std::move(fields));
}

FlowRunsCompanion flowRunToInsertCompanion(const FlowRun& run)
{
    // Only the UTC day of the schedule is stored, so a time of day in scheduledFor does not
    // survive a round trip.
    FlowRunsCompanion values =
        FlowRunsCompanion::insert(run.flowId(), scheduledDateText(run.scheduledFor()), nameOf(run.status()));
    values.startedAt = isoText(run.startedAt());
    values.finishedAt = isoText(run.finishedAt());
    values.error = run.error();
    values.summaryJson = run.summary().toJsonString();
    values.adapterUsed = run.adapterUsed();
    return values;
}

FlowRunActionResult flowRunActionResultFromRow(const FlowRunActionResultRow& row)
{
    FlowRunActionResult result;
    result.id = row.id;
    result.runId = row.runId;
    result.actionId = row.actionId;
    result.entityScope = row.entityScope;
    result.status = parseFlowRunActionStatus(row.status);
    result.errorMessage = row.errorMessage;
    result.reason = row.reason;
    return result;
}

FlowRunActionResultsCompanion flowRunActionResultToInsertCompanion(const FlowRunActionResult& result)
{
    FlowRunActionResultsCompanion values =
        FlowRunActionResultsCompanion::insert(result.runId, result.actionId, nameOf(result.status));
    // These are not arguments of insert(), so one left out here would go missing from the stored
    // result without a compile error.
    values.entityScope = result.entityScope;
    values.errorMessage = result.errorMessage;
    values.reason = result.reason;
    return values;
}

// Needs three numbers that form a real date: "2024-03-05" gives 00:00 UTC on that day, while
// "2024-03" and "2024-02-30" throw. Zero padding is not required, so "2024-3-5" reads the same.
QDateTime parseDateOnlyUtc(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('-'));
    int numbers[3] = {0, 0, 0};
    bool valid = parts.size() == 3;
    // toInt reports into valid, which also ends the loop, so a good later part cannot hide a bad
    // earlier one.
    for (int i = 0; valid && i < 3; ++i)
        numbers[i] = parts[i].toInt(&valid, 10);
    if (valid)
        valid = QDate::isValid(numbers[0], numbers[1], numbers[2]);
    if (!valid)
        throw FormatException(QStringLiteral("scheduled_for is not a date: \"%1\"").arg(text));
    return QDateTime(QDate(numbers[0], numbers[1], numbers[2]), QTime(0, 0), Qt::UTC);
}

QString scheduledDateText(const QDateTime& instant)
{
    // Converted to UTC before the date is taken: 23:30 on 5 March 2024 at UTC-3 is written as
    // "2024-03-06". The padding makes text order match date order for four-digit years.
    const QDate date = instant.toUTC().date();
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

} // namespace tallyra
