/*
 * Turns run statuses and result counts into their stored text and back, and makes changed copies
 * of a run. Status names go through one table in both directions, while the Spanish labels come
 * from a separate switch. Summary text is first parsed into an object and the counts are then read
 * from it, so malformed JSON, a non-object and a non-integer count all end in a FormatException.
 */
#include "flows/domain/flow_run.h"

#include "flows/domain/json_members.h"
#include "shared/domain/argument_value_error.h"
#include "shared/domain/format_exception.h"

#include <nlohmann/json.hpp>

#include <array>

namespace tallyra {

namespace {

using Json = nlohmann::ordered_json;

struct StatusName {
    FlowRunStatus value;
    const char16_t* name;
};
// A new status needs a row here and a larger array size; without the row its name comes out empty
// and its text is not recognised.
constexpr std::array<StatusName, 5> kNames{{
    {FlowRunStatus::pending, u"pending"},
    {FlowRunStatus::running, u"running"},
    {FlowRunStatus::succeeded, u"succeeded"},
    {FlowRunStatus::failed, u"failed"},
    {FlowRunStatus::skipped, u"skipped"},
}};

qint64 countOf(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return 0;
    // A floating-point number is refused even when it is whole: 2 passes, 2.0 raises.
    if (!found->is_number_integer())
        throw FormatException(QStringLiteral("summary: \"%1\" is not an integer").arg(QLatin1String(key)));
    return found->get<qint64>();
}

} // namespace

QString nameOf(FlowRunStatus status)
{
    for (const StatusName& entry : kNames) {
        if (entry.value == status)
            return QString::fromUtf16(entry.name);
    }
    return {};
}

QString spanishLabelOf(FlowRunStatus status)
{
    switch (status) {
    case FlowRunStatus::pending:
        return QStringLiteral("Pendiente");
    case FlowRunStatus::running:
        return QStringLiteral("En ejecución");
    case FlowRunStatus::succeeded:
        return QStringLiteral("Completado");
    case FlowRunStatus::failed:
        return QStringLiteral("Con error");
    case FlowRunStatus::skipped:
        // Shares the final return, which also serves a value outside the enum.
        break;
    }
    return QStringLiteral("Saltado");
}

std::optional<FlowRunStatus> flowRunStatusByName(QStringView name)
{
    for (const StatusName& entry : kNames) {
        if (QStringView(entry.name) == name)
            return entry.value;
    }
    return std::nullopt;
}

FlowRunStatus parseFlowRunStatus(QStringView name)
{
    if (const std::optional<FlowRunStatus> status = flowRunStatusByName(name))
        return *status;
    throw ArgumentValueError(QStringLiteral("No enum value with that name"), QStringLiteral("name"), name.toString());
}

Json FlowRunSummary::toJson() const
{
    Json json = Json::object();
    // ordered_json keeps insertion order, so these three lines fix the order of the keys in the
    // text.
    json["succeeded"] = succeeded;
    json["failed"] = failed;
    json["skipped"] = skipped;
    return json;
}

QString FlowRunSummary::toJsonString() const
{
    return flow_json::compactText(toJson());
}

FlowRunSummary FlowRunSummary::fromJson(const Json& object)
{
    flow_json::requireObject(object, "summary");
    // The counts are filled in by position, so this order must match the order of the struct's
    // fields.
    return FlowRunSummary{countOf(object, "succeeded"), countOf(object, "failed"), countOf(object, "skipped")};
}

FlowRunSummary FlowRunSummary::fromJsonString(const QString& text)
{
    return fromJson(flow_json::parseObject(text, "summary_json"));
}

// The start time is replaced along with the status, so passing none clears it; every other field,
// the id included, is carried over.
FlowRun FlowRun::copyWith(FlowRunStatus status, std::optional<QDateTime> startedAt) const
{
    FlowRunFields fields = m_fields;
    fields.status = status;
    fields.startedAt = std::move(startedAt);
    return FlowRun(std::move(fields));
}

// The fields are compared one by one, so a field added to FlowRunFields counts towards equality
// only once it is listed here.
bool FlowRun::operator==(const FlowRun& other) const
{
    const FlowRunFields& a = m_fields;
    const FlowRunFields& b = other.m_fields;
    return a.id == b.id && a.flowId == b.flowId && a.scheduledFor == b.scheduledFor && a.startedAt == b.startedAt
        && a.finishedAt == b.finishedAt && a.status == b.status && a.error == b.error && a.summary == b.summary
        && a.adapterUsed == b.adapterUsed;
}

} // namespace tallyra
