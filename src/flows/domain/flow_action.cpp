/*
 * Turns a flow's actions into stored form and back. A database row gives a kind name and a JSON
 * text: the name picks the kind, the kind decides how the JSON is read, and the constructor checks
 * the position last. Writing goes the other way, from the parameters to a JSON object and then to
 * compact text. Whether a WhatsApp action has its template is not checked on reading, so an
 * unfinished action can still be loaded; assertConfigured makes that check separately.
 */
#include "flows/domain/flow_action.h"

#include "flows/domain/errors.h"
#include "flows/domain/json_members.h"
#include "shared/domain/format_exception.h"

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

using Json = nlohmann::ordered_json;

// A mapping key is the variable number in decimal digits.
int variableNumber(const std::string& key)
{
    bool ok = false;
    const QString text = QString::fromStdString(key);
    const int number = text.toInt(&ok, 10);
    // toInt alone would also accept "+3" and " 3 ", so a plus sign and surrounding spaces are
    // refused separately.
    if (!ok || text.startsWith(QLatin1Char('+')) || text.trimmed() != text)
        throw FormatException(QStringLiteral("variableMappings: key is not a number"));
    return number;
}

std::optional<VariableMappings> mappingsFromJson(const Json& object)
{
    const auto found = object.find("variableMappings");
    // A missing member, or one that is not an object, gives no mappings at all, which differs from
    // the empty set that {} gives.
    if (found == object.end() || !found->is_object())
        return std::nullopt;
    VariableMappings mappings;
    for (auto it = found->begin(); it != found->end(); ++it) {
        const int number = variableNumber(it.key());
        // One bad source fails the whole read; no partial mappings are returned.
        if (!it.value().is_object())
            throw FormatException(QStringLiteral("variableMappings: a source is not a JSON object"));
        mappings.insert(number, variableSourceFromJson(it.value()));
    }
    return mappings;
}

} // namespace

QString nameOf(FlowActionKind kind)
{
    // Whatever is not sendWhatsAppMessage gets the other name, so a third kind would need its own
    // branch here.
    return kind == FlowActionKind::sendWhatsAppMessage ? QStringLiteral("sendWhatsAppMessage")
                                                       : QStringLiteral("accrueRecurringFees");
}

std::optional<FlowActionKind> flowActionKindByName(QStringView name)
{
    if (name == u"accrueRecurringFees")
        return FlowActionKind::accrueRecurringFees;
    if (name == u"sendWhatsAppMessage")
        return FlowActionKind::sendWhatsAppMessage;
    return std::nullopt;
}

Json SendWhatsAppMessageParams::toJson() const
{
    Json json = Json::object();
    // An empty template text is left out, and fromJson reads the missing member as empty again.
    // The optional members below are likewise written when present.
    if (!templateText.isEmpty())
        json["template"] = templateText.toStdString();
    if (templateId)
        json["templateId"] = templateId->toStdString();
    if (legacyPayloadJson)
        json["legacyPayloadJson"] = legacyPayloadJson->toStdString();
    if (variableMappings) {
        Json mappings = Json::object();
        // JSON member names are text, so variable 3 is stored under "3", which variableNumber
        // turns back into 3.
        for (auto it = variableMappings->cbegin(); it != variableMappings->cend(); ++it)
            mappings[std::to_string(it.key())] = variableSourceToJson(it.value());
        json["variableMappings"] = std::move(mappings);
    }
    return json;
}

SendWhatsAppMessageParams SendWhatsAppMessageParams::fromJson(const Json& object)
{
    flow_json::requireObject(object, "WhatsApp parameters");
    SendWhatsAppMessageParams params;
    params.templateText = flow_json::optionalText(object, "template").value_or(QString());
    params.templateId = flow_json::optionalText(object, "templateId");
    params.legacyPayloadJson = flow_json::optionalText(object, "legacyPayloadJson");
    params.variableMappings = mappingsFromJson(object);
    return params;
}

void SendWhatsAppMessageParams::assertConfigured(qint64 flowId) const
{
    // The template id is the one thing tested here; missing mappings do not raise.
    if (!templateId)
        throw FlowNotConfiguredException(flowId);
}

bool SendWhatsAppMessageParams::operator==(const SendWhatsAppMessageParams& other) const
{
    return templateText == other.templateText && templateId == other.templateId
        && legacyPayloadJson == other.legacyPayloadJson;
}

Json flowActionParamsToJson(const FlowActionParams& params)
{
    if (const auto* whatsApp = std::get_if<SendWhatsAppMessageParams>(&params))
        return whatsApp->toJson();
    // Fee parameters carry nothing to store, so they become an empty object.
    return Json::object();
}

QString flowActionParamsToJsonText(const FlowActionParams& params)
{
    return flow_json::compactText(flowActionParamsToJson(params));
}

FlowAction::FlowAction(qint64 id, qint64 flowId, qint64 orden, FlowActionKind kind, FlowActionParams params)
    : m_id(id), m_flowId(flowId), m_orden(orden), m_kind(kind), m_params(std::move(params))
{
    // Positions start at 1: an orden of 1 passes, while 0 throws and no action is built.
    if (orden < 1)
        throw InvalidActionOrderError(orden);
}

FlowAction FlowAction::fromDbRow(qint64 flowId, qint64 id, qint64 orden, const QString& paramsJson,
                                 const QString& tipo)
{
    // The kind is settled before the JSON is touched, so a row with an unknown kind is reported as
    // that, whatever its parameters hold.
    const std::optional<FlowActionKind> kind = flowActionKindByName(tipo);
    if (!kind)
        throw UnknownActionKindError(tipo);
    // Parsed for both kinds, although the fee action drops the result and takes empty parameters.
    const Json object = flow_json::parseObject(paramsJson, "params_json");
    if (*kind == FlowActionKind::accrueRecurringFees)
        return FlowAction(id, flowId, orden, *kind, AccrueRecurringFeesParams{});
    return FlowAction(id, flowId, orden, *kind, SendWhatsAppMessageParams::fromJson(object));
}

} // namespace tallyra
