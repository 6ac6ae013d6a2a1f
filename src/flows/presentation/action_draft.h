#pragma once

#include "flows/domain/flow.h"
#include "flows/domain/flow_action.h"
#include "flows/presentation/template_variables.h"
#include "whatsapp/domain/message_template.h"

#include <optional>

namespace tallyra {

// The editable form of one action of the flow editor. The page and the action's WhatsApp editor
// share it (by pointer) and change it in place.
struct ActionDraft {
    FlowActionKind kind = FlowActionKind::accrueRecurringFees;
    std::optional<QString> templateId{};
    // The template of templateId once found in the catalogue.
    std::optional<MessageTemplate> chosenTemplate{};
    VariableMappingList variableMappings{};
    std::optional<QString> legacyPayloadJson{};
    // The save's validation message for this action.
    std::optional<QString> errorText{};

    // A stored action; a WhatsApp action without its own template id or legacy payload takes
    // the flow's copies.
    static ActionDraft fromAction(const FlowAction& action, const Flow& flow);
    // An action not yet stored (id and flow id 0) at `orden`; WhatsApp parameters carry no
    // free text and no mappings when there are none.
    FlowAction toAction(qint64 orden) const;
    std::optional<QString> variableMappingsJsonString() const
    {
        return tallyra::variableMappingsJsonString(variableMappings);
    }
    // No template needs more variables than are mapped (a template not found counts as complete).
    bool mappingComplete() const;
};

} // namespace tallyra
