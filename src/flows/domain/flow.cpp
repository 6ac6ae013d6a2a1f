/*
 * Makes changed copies of a flow and compares flows field by field. A copy starts from all the
 * current fields and then takes over what the change set names, so whatever has no counterpart
 * there stays as it was.
 */
#include "flows/domain/flow.h"

namespace tallyra {

namespace {
// A clear flag wins over a value given in the same call.
void apply(std::optional<QString>& field, const std::optional<QString>& value, bool clear)
{
    // An absent value already means "keep", so emptying a field needs a flag of its own.
    if (clear)
        field.reset();
    else if (value)
        field = value;
}
} // namespace

Flow Flow::copyWith(const Changes& changes) const
{
    FlowFields fields = m_fields;
    if (changes.nombre)
        fields.nombre = *changes.nombre;
    if (changes.trigger)
        fields.trigger = *changes.trigger;
    if (changes.audience)
        fields.audience = *changes.audience;
    // The time is not advanced on its own: a caller that wants a new one must pass it.
    if (changes.updatedAt)
        fields.updatedAt = *changes.updatedAt;
    apply(fields.templateId, changes.templateId, changes.clearTemplateId);
    apply(fields.variableMappingsJson, changes.variableMappingsJson, changes.clearVariableMappingsJson);
    apply(fields.legacyPayloadJson, changes.legacyPayloadJson, changes.clearLegacyPayloadJson);
    return Flow(std::move(fields));
}

bool Flow::operator==(const Flow& other) const
{
    // Fields are listed by hand, so one added to FlowFields goes unnoticed here until it is added
    // too.
    const FlowFields& a = m_fields;
    const FlowFields& b = other.m_fields;
    return a.id == b.id && a.nombre == b.nombre && a.enabled == b.enabled && a.trigger == b.trigger
        && a.audience == b.audience && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt
        && a.templateId == b.templateId && a.variableMappingsJson == b.variableMappingsJson
        && a.legacyPayloadJson == b.legacyPayloadJson;
}

} // namespace tallyra
