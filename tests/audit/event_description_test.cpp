/*
 * Pins the Spanish sentence that describeEvent() builds from an entity type, an event type and the
 * optional payloads before and after the change. The tests pass tables of cases to
 * expectDescriptions(), which turns the JSON texts into payloads through payload() and compares
 * the sentences. The tables settle which payload supplies a name, which change is reported when
 * several fields differ, and which word stands in for missing data. Combinations without a
 * sentence of their own end in a dash and the event's label in lower case.
 */
#include "audit/domain/event_description.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tallyra;

namespace {

using E = ChangeEventEntityType;
using T = ChangeEventType;

// The texts are plain UTF-8 bytes, so accents and arrows in the expected sentence compare
// correctly only after QString::fromUtf8. A payload of "{}" is a different input from nullptr: it
// exists but has no keys.
struct Case {
    E entity;
    T type;
    const char* before; // JSON object text, or nullptr for no payload
    const char* after;
    const char* expected;
};

std::optional<Payload> payload(const char* text)
{
    // Must come before the parse, since a null pointer is not JSON text. Malformed JSON in a table
    // makes parse throw, which fails the test instead of passing as an absent payload.
    if (!text)
        return std::nullopt;
    return Payload(nlohmann::ordered_json::parse(text));
}

void expectDescriptions(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // An expectation rather than an assertion, so one wrong row does not hide those after it.
        // The rows share this line, so the message prints the entity, the event and both payloads
        // to tell which row failed.
        EXPECT_EQ(describeEvent(c.entity, c.type, payload(c.before), payload(c.after)), QString::fromUtf8(c.expected))
            << wireOf(c.entity).toStdString() << " " << wireOf(c.type).toStdString() << " " << (c.before ? c.before : "-")
            << " " << (c.after ? c.after : "-");
    }
}

// Carries a name and nothing else, so rows using it on both sides show the sentence without any
// status, category or parent to report.
constexpr const char* ana = R"({"businessName":"Ana"})";

} // namespace

// The name comes from the after payload, then from the before payload, then falls back to the word
// "cliente". A null name counts as missing: with "Ana" before and null after, the sentence still
// says Ana. For group events the parent id is read from after when linking and from before when
// unlinking, so a parentId of 3 on the other side is left out.
TEST(EventDescription, Clients)
{
    // An update is worded by its transition. A status going from active to "baja" reads as "dado
    // de baja", while another new status is spelled out with its old and new value. A status
    // missing on one side, or "baja" on both, is no transition, so the sentence moves on to the
    // category change or to plain "actualizado". Viewed and accessed events on a client give the
    // dash form without an entity name before it.
    expectDescriptions({
        {E::client, T::created, nullptr, R"({"businessName":"Estudio Norte"})", "Cliente dado de alta: Estudio Norte"},
        {E::client, T::created, nullptr, nullptr, "Cliente dado de alta: cliente"},
        {E::client, T::created, ana, R"({"businessName":null})", "Cliente dado de alta: Ana"},
        {E::client, T::updated, R"({"businessName":"Ana","status":"active"})", R"({"status":"baja"})",
         "Cliente dado de baja: Ana"},
        {E::client, T::updated, R"({"status":"active"})", R"({"businessName":"Ana","status":"suspended"})",
         "Cliente \"Ana\" - estado cambió de active a suspended"},
        {E::client, T::updated, R"({"status":"active","category":1})", R"({"businessName":"Ana","category":2})",
         "Cliente \"Ana\" - categoría cambió de 1 a 2"},
        {E::client, T::updated, R"({"businessName":"Ana","status":"baja"})", R"({"businessName":"Ana","status":"baja"})",
         "Cliente actualizado: Ana"},
        {E::client, T::updated, nullptr, R"({"status":"baja"})", "Cliente actualizado: cliente"},
        {E::client, T::deleted, ana, nullptr, "Cliente eliminado: Ana"},
        {E::client, T::deactivated, ana, ana, "Cliente desactivado: Ana"},
        {E::client, T::reverted, nullptr, ana, "Cliente revertido: Ana"},
        {E::client, T::cascadedClose, nullptr, ana, "Cliente cerrado en cascada: Ana"},
        {E::client, T::groupLinked, ana, R"({"businessName":"Ana","parentId":3})",
         "Cliente \"Ana\" vinculado como secundaria (parent_id=3)"},
        {E::client, T::groupLinked, nullptr, ana, "Cliente \"Ana\" vinculado a un grupo"},
        {E::client, T::groupUnlinked, R"({"businessName":"Ana","parentId":3})", ana,
         "Cliente \"Ana\" desvinculado del grupo (era secundaria de 3)"},
        {E::client, T::groupUnlinked, ana, R"({"businessName":"Ana","parentId":3})",
         "Cliente \"Ana\" desvinculado del grupo"},
        {E::client, T::consentGranted, nullptr, ana, "Consentimiento WhatsApp otorgado para: Ana"},
        {E::client, T::consentRevoked, nullptr, ana, "Consentimiento WhatsApp revocado para: Ana"},
        {E::client, T::consentReset, nullptr, ana, "Consentimiento WhatsApp restablecido para: Ana"},
        {E::client, T::viewed, nullptr, ana, "- visualización"},
        {E::client, T::accessed, nullptr, ana, "- acceso a credencial"},
    });
}

TEST(EventDescription, Services)
{
    // Has both a name and a code, which read as "Honorarios (HON)". Without a code the brackets
    // disappear as well.
    const char* hon = R"({"name":"Honorarios","code":"HON"})";
    // A changed name is reported as old → new without the code. When just the code changes, from
    // HON to HON2, the sentence shows the after payload's name and code. The deactivated sentence
    // gives the name alone, while the deleted, reverted and cascaded ones add the code.
    expectDescriptions({
        {E::service, T::created, nullptr, hon, "Servicio creado: Honorarios (HON)"},
        {E::service, T::created, nullptr, R"({"name":"Honorarios"})", "Servicio creado: Honorarios"},
        {E::service, T::updated, hon, R"({"name":"Honorarios mensuales","code":"HON"})",
         "Servicio actualizado: \"Honorarios\" → \"Honorarios mensuales\""},
        {E::service, T::updated, hon, R"({"name":"Honorarios","code":"HON2"})", "Servicio actualizado: Honorarios (HON2)"},
        {E::service, T::deleted, hon, nullptr, "Servicio eliminado: Honorarios (HON)"},
        {E::service, T::deleted, nullptr, nullptr, "Servicio eliminado: servicio"},
        {E::service, T::deactivated, hon, hon, "Servicio desactivado: Honorarios"},
        {E::service, T::reverted, nullptr, hon, "Servicio revertido: Honorarios (HON)"},
        {E::service, T::cascadedClose, nullptr, hon, "Servicio cerrado en cascada: Honorarios (HON)"},
        {E::service, T::exported, nullptr, hon, "- exportado"},
    });
}

TEST(EventDescription, Assignments)
{
    // An assignment still running: endDate is present but null, which is what lets a later row
    // turn it into a finished one.
    const char* open = R"({"clientId":12,"serviceId":3,"startDate":"2025-01-05","endDate":null})";
    // The name needs both ids, so a payload with clientId 12 alone falls back to the word
    // "asignación". An empty startDate is treated like a missing one and drops "desde". An update
    // reads as "finalizada" when endDate goes from null to a date; moving it from 2025-02-28 to
    // 2025-03-31 is an ordinary "actualizada", because the assignment already had an end.
    expectDescriptions({
        {E::serviceAssignment, T::created, nullptr, open, "Asignación cliente#12 ↔ servicio#3 creada desde 2025-01-05"},
        {E::serviceAssignment, T::created, nullptr, R"({"clientId":12,"serviceId":3,"startDate":""})",
         "Asignación cliente#12 ↔ servicio#3 creada"},
        {E::serviceAssignment, T::created, nullptr, R"({"clientId":12})", "Asignación asignación creada"},
        {E::serviceAssignment, T::updated, open,
         R"({"clientId":12,"serviceId":3,"startDate":"2025-01-05","endDate":"2025-03-31"})",
         "Asignación cliente#12 ↔ servicio#3 finalizada el 2025-03-31"},
        {E::serviceAssignment, T::updated, R"({"clientId":12,"serviceId":3,"endDate":"2025-02-28"})",
         R"({"clientId":12,"serviceId":3,"endDate":"2025-03-31"})", "Asignación cliente#12 ↔ servicio#3 actualizada"},
        {E::serviceAssignment, T::updated, open, open, "Asignación cliente#12 ↔ servicio#3 actualizada"},
        {E::serviceAssignment, T::deleted, open, nullptr, "Asignación cliente#12 ↔ servicio#3 eliminada"},
        {E::serviceAssignment, T::deactivated, open, open, "Asignación cliente#12 ↔ servicio#3 desactivada"},
        {E::serviceAssignment, T::reverted, open, open, "Asignación cliente#12 ↔ servicio#3 revertida"},
        {E::serviceAssignment, T::cascadedClose, open, open, "Asignación cliente#12 ↔ servicio#3 cerrada en cascada"},
        {E::serviceAssignment, T::copied, open, open, "- copiado"},
    });
}

TEST(EventDescription, CategoriasAndSubcategorias)
{
    // The active flag matters here: updates are told apart by whether activa flips between this
    // payload and the other one.
    const char* mono = R"({"nombre":"Monotributo","activa":true})";
    // The parent id 2 is shown as "(categoría#2)" after the name. The rename sentence leaves it
    // out, and so does a payload without categoriaId.
    const char* sub = R"({"nombre":"A","categoriaId":2})";
    // A rename outranks a flip of activa: the first update changes both and reads as "renombrada".
    // With the name unchanged, false to true is "reactivada" and true to false is "desactivada",
    // the same sentence a deactivated event gives. A change to another key, such as orden, yields
    // the general "actualizada". An empty object and an absent payload both fall back to the
    // entity's own word.
    expectDescriptions({
        {E::category, T::created, nullptr, mono, "Categoría creada: Monotributo"},
        {E::category, T::created, nullptr, "{}", "Categoría creada: categoría"},
        {E::category, T::updated, mono, R"({"nombre":"Monotributo social","activa":false})",
         "Categoría renombrada: \"Monotributo\" → \"Monotributo social\""},
        {E::category, T::updated, R"({"nombre":"Monotributo","activa":false})", mono, "Categoría reactivada: Monotributo"},
        {E::category, T::updated, mono, R"({"nombre":"Monotributo","activa":false})", "Categoría desactivada: Monotributo"},
        {E::category, T::updated, mono, R"({"nombre":"Monotributo","activa":true,"orden":2})",
         "Categoría actualizada: Monotributo"},
        {E::category, T::deleted, mono, nullptr, "Categoría eliminada: Monotributo"},
        {E::category, T::deactivated, mono, mono, "Categoría desactivada: Monotributo"},
        {E::category, T::reverted, mono, mono, "Categoría revertida: Monotributo"},
        {E::category, T::cascadedClose, mono, mono, "Categoría cerrada en cascada: Monotributo"},
        {E::category, T::sent, mono, mono, "- enviado"},

        {E::subcategory, T::created, nullptr, sub, "Subcategoría creada: A (categoría#2)"},
        {E::subcategory, T::created, nullptr, R"({"nombre":"A"})", "Subcategoría creada: A"},
        {E::subcategory, T::created, nullptr, nullptr, "Subcategoría creada: subcategoría"},
        {E::subcategory, T::updated, sub, R"({"nombre":"A1","categoriaId":2})",
         "Subcategoría renombrada: \"A\" → \"A1\""},
        {E::subcategory, T::updated, sub, sub, "Subcategoría actualizada: A (categoría#2)"},
        {E::subcategory, T::deleted, sub, nullptr, "Subcategoría eliminada: A (categoría#2)"},
        {E::subcategory, T::deactivated, sub, sub, "Subcategoría desactivada: A (categoría#2)"},
        {E::subcategory, T::reverted, sub, sub, "Subcategoría revertida: A (categoría#2)"},
        {E::subcategory, T::cascadedClose, sub, sub, "Subcategoría cerrada en cascada: A (categoría#2)"},
        {E::subcategory, T::consentReset, sub, sub, "- consentimiento whatsapp restablecido"},
    });
}

TEST(EventDescription, ReportsAndTheOtherEntities)
{
    // An exported report reads kind and format from the after payload alone: with "otro" and "csv"
    // in before and nothing in after, the sentence says "reporte" and names no format. Other pairs
    // here join the entity's label and the event's label in lower case, so "Enviado a Meta"
    // becomes "enviado a meta".
    expectDescriptions({
        {E::report, T::exported, nullptr, R"({"kind":"resumenCtaCte","format":"pdf"})",
         "Reporte \"resumenCtaCte\" exportado como pdf"},
        {E::report, T::exported, nullptr, R"({"kind":"resumenCtaCte"})", "Reporte \"resumenCtaCte\" exportado"},
        {E::report, T::exported, R"({"kind":"otro","format":"csv"})", nullptr, "Reporte \"reporte\" exportado"},
        {E::report, T::sent, nullptr, R"({"kind":"resumenCtaCte"})", "Reporte - enviado"},
        {E::credentialVault, T::viewed, nullptr, nullptr, "Credenciales - visualización"},
        {E::arcaFiscalCredential, T::accessed, nullptr, nullptr, "Credencial fiscal ARCA - acceso a credencial"},
        {E::whatsappTemplate, T::submitted, nullptr, nullptr, "Template de WhatsApp - enviado a meta"},
        {E::flowRun, T::error, nullptr, nullptr, "Ejecución de flujo - error"},
    });
}

TEST(EventDescription, NonTextValuesReadInTheirJsonForm)
{
    // Text is shown without its JSON quotes, other values as JSON writes them. A number stored as
    // 2.0 stays "2.0", unlike the integer 2 in the subcategory rows, and an array keeps the quotes
    // of its inner texts and has no blanks between items.
    expectDescriptions({
        {E::client, T::created, nullptr, R"({"businessName":42})", "Cliente dado de alta: 42"},
        {E::subcategory, T::created, nullptr, R"({"nombre":true,"categoriaId":2.0})",
         "Subcategoría creada: true (categoría#2.0)"},
        {E::service, T::created, nullptr, R"({"name":["a",1]})", "Servicio creado: [\"a\",1]"},
    });
}
