/*
 * Converts between a stored flow action and the draft the editor changes, and tells whether a
 * draft maps enough variables for its template. Loading fills gaps from the flow; saving writes
 * the values into the action itself.
 */
#include "flows/presentation/action_draft.h"

namespace tallyra {

ActionDraft ActionDraft::fromAction(const FlowAction& action, const Flow& flow)
{
    ActionDraft draft;
    draft.kind = action.kind();
    const SendWhatsAppMessageParams* params = action.whatsAppParams();
    // An action without WhatsApp parameters keeps only its kind.
    if (!params)
        return draft;
    draft.templateId = params->templateId ? params->templateId : flow.templateId();
    draft.legacyPayloadJson = params->legacyPayloadJson ? params->legacyPayloadJson : flow.legacyPayloadJson();
    if (params->variableMappings) {
        for (auto it = params->variableMappings->cbegin(); it != params->variableMappings->cend(); ++it)
            draft.variableMappings.append({it.key(), it.value()});
    }
    return draft;
}

FlowAction ActionDraft::toAction(qint64 orden) const
{
    if (kind == FlowActionKind::accrueRecurringFees)
        return FlowAction(0, orden, kind, AccrueRecurringFeesParams{});
    SendWhatsAppMessageParams params;
    params.templateId = templateId;
    params.legacyPayloadJson = legacyPayloadJson;
    // Empty mappings stay absent, not an empty map. When a number is repeated, the later entry
    // wins.
    if (!variableMappings.isEmpty()) {
        VariableMappings mappings;
        for (const auto& [number, source] : variableMappings)
            mappings.insert(number, source);
        params.variableMappings = mappings;
    }
    return FlowAction(0, orden, kind, params);
}

bool ActionDraft::mappingComplete() const
{
    if (!chosenTemplate)
        return true;
    // Compares counts, not numbers: a body with three variables needs at least three entries.
    return variableMappings.size() >= parseVariableCount(chosenTemplate->bodyText());
}

} // namespace tallyra
