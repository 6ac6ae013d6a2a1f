#pragma once

#include "whatsapp/domain/variable_source.h"

#include <QMap>
#include <QString>
#include <QStringView>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <variant>

namespace tallyra {

// Which handler runs an action. Stored by its name.
enum class FlowActionKind { accrueRecurringFees, sendWhatsAppMessage };

// "accrueRecurringFees", "sendWhatsAppMessage".
QString nameOf(FlowActionKind kind);
// The kind whose name equals the text exactly, or nothing.
std::optional<FlowActionKind> flowActionKindByName(QStringView name);

// The accrual takes no parameters; its JSON is {}.
struct AccrueRecurringFeesParams {
    bool operator==(const AccrueRecurringFeesParams&) const = default;
};

// Template variable number → where its value comes from.
using VariableMappings = QMap<int, VariableSource>;

// What the WhatsApp action sends.
struct SendWhatsAppMessageParams {
    // The free-text body of actions stored by the earlier free-text flows: kept, never sent.
    QString templateText{}; // its JSON key is "template"
    // The local template to send; none means the action is not configured.
    std::optional<QString> templateId{};
    std::optional<VariableMappings> variableMappings{};
    // The earlier free-text payload, kept unparsed. With it and no template id the action must be
    // reconfigured.
    std::optional<QString> legacyPayloadJson{};

    // Keys in this order, each only when present: "template" (when not empty), "templateId",
    // "legacyPayloadJson", "variableMappings" ({"1": {"type": …, …}, …}).
    nlohmann::ordered_json toJson() const;
    // Missing keys give the empty or absent value; "variableMappings" that is not an object gives
    // none; a mapping key that is not a number or a value that is not a source raises a format error.
    static SendWhatsAppMessageParams fromJson(const nlohmann::ordered_json& object);

    // Returns when a template id is set; otherwise raises FlowNotConfiguredException(flowId).
    void assertConfigured(qint64 flowId) const;

    // The variable mappings take no part in equality.
    bool operator==(const SendWhatsAppMessageParams& other) const;
};

using FlowActionParams = std::variant<AccrueRecurringFeesParams, SendWhatsAppMessageParams>;

// The JSON object of either kind of parameters.
nlohmann::ordered_json flowActionParamsToJson(const FlowActionParams& params);
// Its compact text, as stored in params_json ("{}" for the accrual).
QString flowActionParamsToJsonText(const FlowActionParams& params);

// One step of a flow. Immutable.
class FlowAction {
public:
    // An accrual at the first position, not yet stored (what a list slot holds until it is set).
    FlowAction() : FlowAction(0, 0, 1, FlowActionKind::accrueRecurringFees, AccrueRecurringFeesParams{}) {}
    // Throws InvalidActionOrderError when `orden` is below 1.
    FlowAction(qint64 id, qint64 flowId, qint64 orden, FlowActionKind kind, FlowActionParams params);
    // An action not yet stored (id 0).
    FlowAction(qint64 flowId, qint64 orden, FlowActionKind kind, FlowActionParams params)
        : FlowAction(0, flowId, orden, kind, std::move(params))
    {
    }

    // From the stored parts: `tipo` the kind's name (UnknownActionKindError otherwise),
    // `paramsJson` the parameters' JSON text ("" reads as {}).
    static FlowAction fromDbRow(qint64 flowId, qint64 id, qint64 orden, const QString& paramsJson,
                                const QString& tipo);

    qint64 id() const { return m_id; }
    qint64 flowId() const { return m_flowId; }
    qint64 orden() const { return m_orden; }
    FlowActionKind kind() const { return m_kind; }
    const FlowActionParams& params() const { return m_params; }

    // The WhatsApp parameters, or none for another kind of parameters.
    const SendWhatsAppMessageParams* whatsAppParams() const { return std::get_if<SendWhatsAppMessageParams>(&m_params); }

    bool operator==(const FlowAction&) const = default;

private:
    qint64 m_id;
    qint64 m_flowId;
    qint64 m_orden;
    FlowActionKind m_kind;
    FlowActionParams m_params;
};

} // namespace tallyra
