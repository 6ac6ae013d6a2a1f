/*
 * Turns domain entities into audit payloads in two steps: each function copies the entity's values
 * into a plain struct of fields, then calls the overload of the same name that takes this struct
 * and builds the payload. AuditedSubcategoriaRepository compares such payloads to decide whether
 * an update is recorded, so a value not copied here can neither appear in an event nor count as a
 * change.
 */
#include "audit/decorators/entity_snapshots.h"

#include "categories/domain/categoria.h"
#include "categories/domain/subcategoria.h"
#include "client/domain/assignment.h"
#include "client/domain/client.h"
#include "service_catalog/domain/service.h"
#include "service_catalog/domain/service_with_eligibility.h"

namespace tallyra {

namespace {

// Null and zero-length strings both become null, so switching between them is no change. Text made
// only of blanks is not empty and is kept as it stands.
std::optional<QString> nullWhenEmpty(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Shared by both service snapshots, so that they cannot drift apart in the fields they have in
// common.
ServiceSnapshotFields serviceFields(const Service& service)
{
    return ServiceSnapshotFields{.id = service.id(),
                                 .code = service.code(),
                                 .name = service.name(),
                                 .periodicity = service.periodicity(),
                                 .active = service.active(),
                                 .tipo = codeOf(service.tipo()),
                                 .dependeDeCategoria = service.dependeDeCategoria()};
}

} // namespace

Payload snapshotClient(const Client& client)
{
    ClientSnapshotFields fields;
    fields.id = client.id();
    fields.businessName = client.businessName();
    // The CUIT, phone and email are read only when present, because digits() and address() need a
    // value to be called on. An absent one leaves its field as the struct initialised it.
    if (client.cuit())
        fields.cuit = client.cuit()->digits();
    fields.categoriaId = client.categoriaId();
    fields.subcategoriaId = client.subcategoriaId();
    fields.tipo = codeOf(client.tipo());
    if (client.phone())
        fields.phone = client.phone()->digits();
    if (client.email())
        fields.email = client.email()->address();
    // Address and notes are plain strings on the client, so a missing one shows up as empty text
    // and has to be turned into null here.
    fields.address = nullWhenEmpty(client.address());
    fields.status = client.status();
    fields.notes = nullWhenEmpty(client.notes());
    fields.parentId = client.parentId();
    fields.whatsappConsentState = codeOf(client.whatsappConsentState());
    fields.consentDate = client.whatsappConsentDate();
    // The method is dereferenced for its code, so it must be checked first; the consent state
    // above needs no such check.
    if (client.whatsappConsentMethod())
        fields.consentMethod = codeOf(*client.whatsappConsentMethod());
    fields.ownerUserId = client.ownerUserId();
    return snapshotClient(fields);
}

Payload snapshotAssignment(const ServiceAssignment& assignment)
{
    AssignmentSnapshotFields fields;
    fields.id = assignment.id();
    fields.clientId = assignment.clientId();
    fields.serviceId = assignment.serviceId();
    fields.startDate = assignment.startDate();
    fields.endDate = assignment.endDate();
    // The test asks whether an amount is present, not whether it is large: an override of 0 cents
    // is still written as 0 and stays distinct from no override.
    if (assignment.overrideAmount())
        fields.overrideAmountCents = assignment.overrideAmount()->cents();
    fields.overrideReason = nullWhenEmpty(assignment.overrideReason());
    fields.notes = nullWhenEmpty(assignment.notes());
    fields.mode = codeOf(assignment.mode());
    return snapshotAssignment(fields);
}

Payload snapshotService(const Service& service)
{
    // Eligibility is not part of this payload, so two of them are equal when only the eligibility
    // differs. Use snapshotServiceWithEligibility where that must show.
    return snapshotService(serviceFields(service));
}

Payload snapshotServiceWithEligibility(const ServiceWithEligibility& service)
{
    return snapshotServiceWithEligibility(serviceFields(service.service()), service.eligibility());
}

Payload snapshotCategoria(const Categoria& categoria)
{
    // Designated initialisers must follow the order in which the struct declares its members, so a
    // new field has to be added at the matching place. Unlike a client's notes, descripcion is
    // passed on without turning empty text into null.
    return snapshotCategoria(CategoriaSnapshotFields{.id = categoria.id(),
                                                     .nombre = categoria.nombre(),
                                                     .descripcion = categoria.descripcion(),
                                                     .codigoAfip = categoria.codigoAfip(),
                                                     .alicuotaIvaDefault = categoria.alicuotaIvaDefault(),
                                                     .activa = categoria.activa(),
                                                     .orden = categoria.orden(),
                                                     .esBase = categoria.esBase()});
}

Payload snapshotSubcategoria(const Subcategoria& subcategoria)
{
    // The categoría is held by id only; its name is not in the payload, so renaming the categoría
    // does not alter the snapshots of its subcategorías.
    return snapshotSubcategoria(SubcategoriaSnapshotFields{.id = subcategoria.id(),
                                                           .categoriaId = subcategoria.categoriaId(),
                                                           .nombre = subcategoria.nombre(),
                                                           .codigoAfip = subcategoria.codigoAfip(),
                                                           .alicuotaIva = subcategoria.alicuotaIva(),
                                                           .topeFacturacion = subcategoria.topeFacturacion(),
                                                           .descripcion = subcategoria.descripcion(),
                                                           .activa = subcategoria.activa(),
                                                           .orden = subcategoria.orden()});
}

} // namespace tallyra
