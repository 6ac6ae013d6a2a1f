/*
 * Composes a Spanish sentence for an audit event from its entity type, its event type and the JSON
 * state before and after the change. describeEvent hands over to describe, which picks a function
 * by entity type; that function picks the sentence by event type. Names and ids come out of the
 * payloads through extract, which treats a missing payload, a missing key and a null alike, so
 * each sentence has a wording for absent data. The keys read here must match the ones the
 * snapshots write: a key that is not found raises no error and only makes the text vaguer.
 */
#include "audit/domain/event_description.h"

#include "audit/domain/canonical_json.h"

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

using Json = nlohmann::ordered_json;
using Type = ChangeEventType;
using Text = std::optional<QString>;

// The text form of the value under `key`, or nothing when it is missing or null.
Text extract(const char* key, const std::optional<Payload>& payload)
{
    if (!payload)
        return std::nullopt;
    // Payload admits nothing but JSON objects, so looking up a key is valid here without a type
    // check.
    const Json& json = payload->json();
    const auto found = json.find(key);
    if (found == json.end() || found->is_null())
        return std::nullopt;
    if (found->is_string())
        return QString::fromStdString(found->get_ref<const std::string&>());
    // Strings were returned above without their JSON quotes; other values go in as JSON text, so
    // the number 12 reads 12 and a boolean reads true or false.
    return QString::fromStdString(jsonText(*found, false));
}

// Callers pass the after value first, so the newest state wins and the before state serves when
// there is no after, as for a deletion that records only what was removed.
Text firstOf(const Text& a, const Text& b)
{
    return a ? a : b;
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString lowerLabel(Type eventType)
{
    return labelOf(eventType).toLower();
}

// Used by the entity functions for event types they have no sentence for: viewed gives "-
// visualización".
QString generic(Type eventType)
{
    return QStringLiteral("- ") + lowerLabel(eventType);
}

// Both present and different: the old and the new text.
std::optional<std::pair<QString, QString>> changed(const char* key, const std::optional<Payload>& before,
                                                   const std::optional<Payload>& after)
{
    const Text old = extract(key, before);
    const Text now = extract(key, after);
    // A value that appears or disappears does not count as a change here: null to "x" gives
    // nothing. Callers that care about such a step compare the two extracts themselves, as
    // describeAssignment does for endDate.
    if (old && now && *old != *now)
        return std::make_pair(*old, *now);
    return std::nullopt;
}

QString describeClient(Type type, const std::optional<Payload>& before, const std::optional<Payload>& after)
{
    const QString name = firstOf(extract("businessName", after), extract("businessName", before))
                             .value_or(QStringLiteral("cliente"));
    switch (type) {
    case Type::created: return QStringLiteral("Cliente dado de alta: ") + name;
    case Type::updated:
        // The status is tested first and its branch returns, so an update that also touches other
        // fields is told as a status change only.
        if (const auto status = changed("status", before, after)) {
            // Only the new status decides: a move to "baja" gets the wording of a departure, and
            // the old status is not mentioned.
            if (status->second == QLatin1String("baja"))
                return QStringLiteral("Cliente dado de baja: ") + name;
            return QStringLiteral("Cliente ") + quoted(name) + QStringLiteral(" - estado cambió de ") +
                   status->first + QStringLiteral(" a ") + status->second;
        }
        if (const auto category = changed("category", before, after))
            return QStringLiteral("Cliente ") + quoted(name) + QStringLiteral(" - categoría cambió de ") +
                   category->first + QStringLiteral(" a ") + category->second;
        return QStringLiteral("Cliente actualizado: ") + name;
    case Type::deleted: return QStringLiteral("Cliente eliminado: ") + name;
    case Type::deactivated: return QStringLiteral("Cliente desactivado: ") + name;
    case Type::reverted: return QStringLiteral("Cliente revertido: ") + name;
    case Type::cascadedClose: return QStringLiteral("Cliente cerrado en cascada: ") + name;
    case Type::groupLinked:
        // The link exists only in the new state, so the parent is read from after. A parentId of
        // 12 adds "(parent_id=12)"; without one the sentence just speaks of a group.
        if (const Text parent = extract("parentId", after))
            return QStringLiteral("Cliente ") + quoted(name) + QStringLiteral(" vinculado como secundaria (parent_id=") +
                   *parent + QLatin1Char(')');
        return QStringLiteral("Cliente ") + quoted(name) + QStringLiteral(" vinculado a un grupo");
    case Type::groupUnlinked:
        // Once unlinked, the parent is found only in the old state, hence before and not after.
        if (const Text parent = extract("parentId", before))
            return QStringLiteral("Cliente ") + quoted(name) +
                   QStringLiteral(" desvinculado del grupo (era secundaria de ") + *parent + QLatin1Char(')');
        return QStringLiteral("Cliente ") + quoted(name) + QStringLiteral(" desvinculado del grupo");
    case Type::consentGranted: return QStringLiteral("Consentimiento WhatsApp otorgado para: ") + name;
    case Type::consentRevoked: return QStringLiteral("Consentimiento WhatsApp revocado para: ") + name;
    case Type::consentReset: return QStringLiteral("Consentimiento WhatsApp restablecido para: ") + name;
    default: return generic(type);
    }
}

QString describeService(Type type, const std::optional<Payload>& before, const std::optional<Payload>& after)
{
    const QString name = firstOf(extract("name", after), extract("name", before)).value_or(QStringLiteral("servicio"));
    const Text code = firstOf(extract("code", after), extract("code", before));
    // With name "Web" and code "W1" the label is "Web (W1)"; without a code it is the bare name.
    const QString label = code ? name + QStringLiteral(" (") + *code + QLatin1Char(')') : name;
    switch (type) {
    case Type::created: return QStringLiteral("Servicio creado: ") + label;
    case Type::updated:
        // A rename shows both names, since the label alone would carry only the new one.
        if (const auto renamed = changed("name", before, after))
            return QStringLiteral("Servicio actualizado: ") + quoted(renamed->first) + QStringLiteral(" → ") +
                   quoted(renamed->second);
        return QStringLiteral("Servicio actualizado: ") + label;
    case Type::deleted: return QStringLiteral("Servicio eliminado: ") + label;
    case Type::deactivated: return QStringLiteral("Servicio desactivado: ") + name;
    case Type::reverted: return QStringLiteral("Servicio revertido: ") + label;
    case Type::cascadedClose: return QStringLiteral("Servicio cerrado en cascada: ") + label;
    default: return generic(type);
    }
}

QString describeAssignment(Type type, const std::optional<Payload>& before, const std::optional<Payload>& after)
{
    // Each id is looked up on its own, so one may come from after and the other from before. The
    // pair is shown only when both are known: 3 and 8 give "cliente#3 ↔ servicio#8".
    const Text client = firstOf(extract("clientId", after), extract("clientId", before));
    const Text service = firstOf(extract("serviceId", after), extract("serviceId", before));
    const QString label = client && service
                              ? QStringLiteral("cliente#") + *client + QStringLiteral(" ↔ servicio#") + *service
                              : QStringLiteral("asignación");
    const QString subject = QStringLiteral("Asignación ") + label;
    switch (type) {
    case Type::created: {
        const Text start = extract("startDate", after);
        // An empty start date is treated like a missing one, so the sentence does not break off
        // after "desde".
        if (start && !start->isEmpty())
            return subject + QStringLiteral(" creada desde ") + *start;
        return subject + QStringLiteral(" creada");
    }
    case Type::updated: {
        const Text endedOn = extract("endDate", after);
        // Gaining an end date is what counts as finishing: none before and "2025-06-30" after
        // reads "finalizada el 2025-06-30". Moving an existing end date, or removing it, reads
        // "actualizada".
        if (!extract("endDate", before) && endedOn)
            return subject + QStringLiteral(" finalizada el ") + *endedOn;
        return subject + QStringLiteral(" actualizada");
    }
    case Type::deleted: return subject + QStringLiteral(" eliminada");
    case Type::deactivated: return subject + QStringLiteral(" desactivada");
    case Type::reverted: return subject + QStringLiteral(" revertida");
    case Type::cascadedClose: return subject + QStringLiteral(" cerrada en cascada");
    default: return generic(type);
    }
}

QString describeCategoria(Type type, const std::optional<Payload>& before, const std::optional<Payload>& after)
{
    const QString name =
        firstOf(extract("nombre", after), extract("nombre", before)).value_or(QStringLiteral("categoría"));
    switch (type) {
    case Type::created: return QStringLiteral("Categoría creada: ") + name;
    case Type::updated:
        // A rename takes precedence: if the active flag changed in the same update, the text does
        // not mention it.
        if (const auto renamed = changed("nombre", before, after))
            return QStringLiteral("Categoría renombrada: ") + quoted(renamed->first) + QStringLiteral(" → ") +
                   quoted(renamed->second);
        if (const auto active = changed("activa", before, after))
            return (active->second == QLatin1String("true") ? QStringLiteral("Categoría reactivada: ")
                                                             : QStringLiteral("Categoría desactivada: ")) +
                   name;
        return QStringLiteral("Categoría actualizada: ") + name;
    case Type::deleted: return QStringLiteral("Categoría eliminada: ") + name;
    case Type::deactivated: return QStringLiteral("Categoría desactivada: ") + name;
    case Type::reverted: return QStringLiteral("Categoría revertida: ") + name;
    case Type::cascadedClose: return QStringLiteral("Categoría cerrada en cascada: ") + name;
    default: return generic(type);
    }
}

QString describeSubcategoria(Type type, const std::optional<Payload>& before, const std::optional<Payload>& after)
{
    const QString name =
        firstOf(extract("nombre", after), extract("nombre", before)).value_or(QStringLiteral("subcategoría"));
    // The parent category follows the same order, after then before: a subcategory moved from
    // category 2 to 5 is labelled "(categoría#5)".
    const Text categoria = firstOf(extract("categoriaId", after), extract("categoriaId", before));
    const QString label = categoria ? name + QStringLiteral(" (categoría#") + *categoria + QLatin1Char(')') : name;
    switch (type) {
    case Type::created: return QStringLiteral("Subcategoría creada: ") + label;
    case Type::updated:
        // The rename sentence is built from the two names alone and leaves out the parent category
        // shown in the other texts.
        if (const auto renamed = changed("nombre", before, after))
            return QStringLiteral("Subcategoría renombrada: ") + quoted(renamed->first) + QStringLiteral(" → ") +
                   quoted(renamed->second);
        return QStringLiteral("Subcategoría actualizada: ") + label;
    case Type::deleted: return QStringLiteral("Subcategoría eliminada: ") + label;
    case Type::deactivated: return QStringLiteral("Subcategoría desactivada: ") + label;
    case Type::reverted: return QStringLiteral("Subcategoría revertida: ") + label;
    case Type::cascadedClose: return QStringLiteral("Subcategoría cerrada en cascada: ") + label;
    default: return generic(type);
    }
}

// An export has no earlier state to compare, so only after is taken. A kind of "ventas" with
// format "pdf" gives: Reporte "ventas" exportado como pdf.
QString describeReport(Type type, const std::optional<Payload>& after)
{
    if (type != Type::exported)
        return QStringLiteral("Reporte - ") + lowerLabel(type);
    const QString kind = extract("kind", after).value_or(QStringLiteral("reporte"));
    const QString text = QStringLiteral("Reporte ") + quoted(kind) + QStringLiteral(" exportado");
    if (const Text format = extract("format", after))
        return text + QStringLiteral(" como ") + *format;
    return text;
}

QString describe(ChangeEventEntityType entityType, Type type, const std::optional<Payload>& before,
                 const std::optional<Payload>& after)
{
    switch (entityType) {
    case ChangeEventEntityType::client: return describeClient(type, before, after);
    case ChangeEventEntityType::service: return describeService(type, before, after);
    case ChangeEventEntityType::serviceAssignment: return describeAssignment(type, before, after);
    case ChangeEventEntityType::category: return describeCategoria(type, before, after);
    case ChangeEventEntityType::subcategory: return describeSubcategoria(type, before, after);
    case ChangeEventEntityType::report: return describeReport(type, after);
    // Entity types without a function of their own end here: a flowRun with the event error reads
    // "Ejecución de flujo - error".
    default: return labelOf(entityType) + QStringLiteral(" - ") + lowerLabel(type);
    }
}

} // namespace

QString describeEvent(ChangeEventEntityType entityType, ChangeEventType eventType,
                      const std::optional<Payload>& before, const std::optional<Payload>& after)
{
    try {
        return describe(entityType, eventType, before, after);
    } catch (...) {
        // The fallback is built from the two enum values and does not touch the payloads, so
        // whatever failed while reading them cannot fail again here.
        return labelOf(entityType) + QStringLiteral(" - ") + lowerLabel(eventType);
    }
}

} // namespace tallyra
