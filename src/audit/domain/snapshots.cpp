/*
 * Turns the fields of clients, services, assignments, categories and subcategories into the JSON
 * payloads kept as before and after. Each function fills an object key by key, and the order of
 * those lines is the order in which the keys are stored. Optional fields are written as null when
 * empty, so the key is present either way. describeEvent reads several of these keys by name, so
 * renaming one here must be matched there.
 */
#include "audit/domain/snapshots.h"

#include "shared/domain/date_functions.h"

#include "shared/domain/iso_time.h"

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {

using Json = nlohmann::ordered_json;

Json text(const QString& value)
{
    return value.toStdString();
}

// The converter runs only on a present value. The overloads below fix it for the common types;
// dates pass their own.
template <typename T, typename F>
Json orNull(const std::optional<T>& value, F convert)
{
    return value ? Json(convert(*value)) : Json(nullptr);
}

Json orNull(const std::optional<QString>& value)
{
    return orNull(value, [](const QString& v) { return v.toStdString(); });
}

// The cast gives the JSON library its standard 64-bit integer type, which on some platforms is a
// different type from qint64.
Json orNull(const std::optional<qint64>& value)
{
    return orNull(value, [](qint64 v) { return static_cast<std::int64_t>(v); });
}

Json orNull(const std::optional<double>& value)
{
    return orNull(value, [](double v) { return v; });
}

// Shared by both service snapshots, so they agree on keys and order and differ only in the added
// eligibility list.
Json serviceJson(const ServiceSnapshotFields& s)
{
    Json json = Json::object();
    json["id"] = s.id;
    json["code"] = text(s.code);
    json["name"] = text(s.name);
    json["periodicity"] = text(codeOf(s.periodicity));
    json["active"] = s.active;
    json["tipo"] = text(s.tipo);
    json["dependeDeCategoria"] = s.dependeDeCategoria;
    return json;
}

} // namespace

QString auditDateText(const QDateTime& date)
{
    return formatDateOnly(date);
}

Payload snapshotClient(const ClientSnapshotFields& c)
{
    Json json = Json::object();
    json["id"] = c.id;
    json["businessName"] = text(c.businessName);
    json["cuit"] = orNull(c.cuit);
    json["categoriaId"] = c.categoriaId;
    json["subcategoriaId"] = orNull(c.subcategoriaId);
    json["tipo"] = text(c.tipo);
    json["phone"] = orNull(c.phone);
    json["email"] = orNull(c.email);
    json["address"] = orNull(c.address);
    // The code is stored and not a label; describeClient compares this text with "baja".
    json["status"] = text(codeOf(c.status));
    json["notes"] = orNull(c.notes);
    json["parentId"] = orNull(c.parentId);
    json["whatsappConsentState"] = text(c.whatsappConsentState);
    json["consentDate"] = orNull(c.consentDate, [](const QDateTime& d) { return isoUtcText(d).toStdString(); });
    json["consentMethod"] = orNull(c.consentMethod);
    json["ownerUserId"] = orNull(c.ownerUserId);
    // The conversion to Payload moves the finished object in and checks that it is one.
    return json;
}

Payload snapshotAssignment(const AssignmentSnapshotFields& a)
{
    Json json = Json::object();
    json["id"] = a.id;
    json["clientId"] = a.clientId;
    json["serviceId"] = a.serviceId;
    // Both assignment dates go through auditDateText, so a start and an end are written in the
    // same form.
    json["startDate"] = text(auditDateText(a.startDate));
    json["endDate"] = orNull(a.endDate, [](const QDateTime& d) { return auditDateText(d).toStdString(); });
    json["overrideAmountCents"] = orNull(a.overrideAmountCents);
    json["overrideReason"] = orNull(a.overrideReason);
    json["notes"] = orNull(a.notes);
    json["mode"] = text(a.mode);
    return json;
}

Payload snapshotService(const ServiceSnapshotFields& service)
{
    return serviceJson(service);
}

Payload snapshotServiceWithEligibility(const ServiceSnapshotFields& service, const QList<qint64>& categoriaIds)
{
    Json json = serviceJson(service);
    Json ids = Json::array();
    for (const qint64 id : categoriaIds)
        ids.push_back(static_cast<std::int64_t>(id));
    // The ids keep the order of the list, and an empty list is stored as []. Array order counts
    // when payloads are compared, so [4, 9] and [9, 4] are different states.
    json["eligibility"] = std::move(ids);
    return json;
}

Payload snapshotCategoria(const CategoriaSnapshotFields& c)
{
    Json json = Json::object();
    json["id"] = c.id;
    json["nombre"] = text(c.nombre);
    json["descripcion"] = orNull(c.descripcion);
    json["codigoAfip"] = orNull(c.codigoAfip);
    json["alicuotaIvaDefault"] = orNull(c.alicuotaIvaDefault);
    // Stored as a JSON boolean, whose text describeCategoria compares with "true" to tell
    // reactivation from deactivation.
    json["activa"] = c.activa;
    json["orden"] = c.orden;
    json["esBase"] = c.esBase;
    return json;
}

Payload snapshotSubcategoria(const SubcategoriaSnapshotFields& s)
{
    Json json = Json::object();
    json["id"] = s.id;
    // The parent category's id, which describeSubcategoria shows after the name: 7 gives
    // "(categoría#7)".
    json["categoriaId"] = s.categoriaId;
    json["nombre"] = text(s.nombre);
    json["codigoAfip"] = orNull(s.codigoAfip);
    json["alicuotaIva"] = orNull(s.alicuotaIva);
    json["topeFacturacion"] = orNull(s.topeFacturacion);
    json["descripcion"] = orNull(s.descripcion);
    json["activa"] = s.activa;
    json["orden"] = s.orden;
    return json;
}

} // namespace tallyra
