#include "client/schema/client_tables.h"

namespace tallyra {

ClientsCompanion ClientsCompanion::insert(QString businessName, qint64 categoriaId)
{
    ClientsCompanion values;
    values.businessName = std::move(businessName);
    values.categoriaId = categoriaId;
    return values;
}

ClientsTable::ClientsTable()
    : Table(QStringLiteral("clients"), QStringLiteral("ClientRow"), QStringLiteral("ClientsCompanion"), {
          column<&ClientRow::id, &ClientsCompanion::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&ClientRow::businessName, &ClientsCompanion::businessName>(QStringLiteral("business_name")),
          column<&ClientRow::cuit, &ClientsCompanion::cuit>(QStringLiteral("cuit")).unique(),
          column<&ClientRow::categoriaId, &ClientsCompanion::categoriaId>(QStringLiteral("categoria_id"))
              .references(QStringLiteral("categorias"), QStringLiteral("id"), QStringLiteral("RESTRICT")),
          column<&ClientRow::subcategoriaId, &ClientsCompanion::subcategoriaId>(QStringLiteral("subcategoria_id"))
              .references(QStringLiteral("subcategorias"), QStringLiteral("id"), QStringLiteral("SET NULL")),
          column<&ClientRow::phone, &ClientsCompanion::phone>(QStringLiteral("phone")),
          column<&ClientRow::email, &ClientsCompanion::email>(QStringLiteral("email")),
          column<&ClientRow::address, &ClientsCompanion::address>(QStringLiteral("address")),
          column<&ClientRow::status, &ClientsCompanion::status>(QStringLiteral("status"))
              .custom(QStringLiteral("NOT NULL DEFAULT 'active' CHECK (status IN ('active','suspended','baja'))")),
          column<&ClientRow::notes, &ClientsCompanion::notes>(QStringLiteral("notes")),
          column<&ClientRow::tipo, &ClientsCompanion::tipo>(QStringLiteral("tipo"))
              .custom(QStringLiteral("NOT NULL DEFAULT 'recurring' CHECK (tipo IN ('recurring','one_time'))")),
          column<&ClientRow::createdAt, &ClientsCompanion::createdAt>(QStringLiteral("created_at")).defaultsToNow(),
          // A one-level account group; deliberately no foreign key.
          column<&ClientRow::parentId, &ClientsCompanion::parentId>(QStringLiteral("parent_id")),
          column<&ClientRow::whatsappConsentState, &ClientsCompanion::whatsappConsentState>(
              QStringLiteral("whatsapp_consent_state"))
              .defaultsTo(QStringLiteral("'not_asked'"))
              .check(QStringLiteral("whatsapp_consent_state IN ('not_asked','opted_in','revoked')")),
          column<&ClientRow::whatsappConsentDate, &ClientsCompanion::whatsappConsentDate>(
              QStringLiteral("whatsapp_consent_date")),
          column<&ClientRow::whatsappConsentMethod, &ClientsCompanion::whatsappConsentMethod>(
              QStringLiteral("whatsapp_consent_method"))
              .check(QStringLiteral("whatsapp_consent_method IS NULL OR whatsapp_consent_method IN "
                                    "('manual','first_message_reply','reset')")),
          column<&ClientRow::ownerUserId, &ClientsCompanion::ownerUserId>(QStringLiteral("owner_user_id")),
      })
{
}

const ClientsTable& clientsTable()
{
    static const ClientsTable table;
    return table;
}

ServiceAssignmentsCompanion ServiceAssignmentsCompanion::insert(qint64 clientId, qint64 serviceId, QString startDate)
{
    ServiceAssignmentsCompanion values;
    values.clientId = clientId;
    values.serviceId = serviceId;
    values.startDate = std::move(startDate);
    return values;
}

ServiceAssignmentsTable::ServiceAssignmentsTable()
    : Table(QStringLiteral("service_assignment"), QStringLiteral("AssignmentRow"),
            QStringLiteral("ServiceAssignmentsCompanion"), {
          column<&AssignmentRow::id, &ServiceAssignmentsCompanion::id>(QStringLiteral("id")).primaryKeyAutoIncrement(),
          column<&AssignmentRow::clientId, &ServiceAssignmentsCompanion::clientId>(QStringLiteral("client_id"))
              .references(QStringLiteral("clients"), QStringLiteral("id"), QStringLiteral("RESTRICT")),
          column<&AssignmentRow::serviceId, &ServiceAssignmentsCompanion::serviceId>(QStringLiteral("service_id"))
              .references(QStringLiteral("services"), QStringLiteral("id"), QStringLiteral("RESTRICT")),
          column<&AssignmentRow::startDate, &ServiceAssignmentsCompanion::startDate>(QStringLiteral("start_date")),
          column<&AssignmentRow::endDate, &ServiceAssignmentsCompanion::endDate>(QStringLiteral("end_date")),
          column<&AssignmentRow::overrideAmountCents, &ServiceAssignmentsCompanion::overrideAmountCents>(
              QStringLiteral("override_amount_cents"))
              .custom(QStringLiteral("CHECK (override_amount_cents IS NULL OR override_amount_cents > 0)")),
          column<&AssignmentRow::overrideReason, &ServiceAssignmentsCompanion::overrideReason>(
              QStringLiteral("override_reason")),
          column<&AssignmentRow::notes, &ServiceAssignmentsCompanion::notes>(QStringLiteral("notes")),
          column<&AssignmentRow::mode, &ServiceAssignmentsCompanion::mode>(QStringLiteral("mode"))
              .custom(QStringLiteral("NOT NULL DEFAULT 'recurring' CHECK (mode IN ('recurring','one_time'))")),
          column<&AssignmentRow::createdAt, &ServiceAssignmentsCompanion::createdAt>(QStringLiteral("created_at"))
              .defaultsToNow(),
      })
{
    // A service may be assigned to a client again, but not twice from the same day.
    uniqueKeys.push_back({QStringLiteral("client_id"), QStringLiteral("service_id"), QStringLiteral("start_date")});
}

const ServiceAssignmentsTable& serviceAssignmentsTable()
{
    static const ServiceAssignmentsTable table;
    return table;
}

const db::TableList& clientTables()
{
    static const db::TableList tables = {&clientsTable(), &serviceAssignmentsTable()};
    return tables;
}

} // namespace tallyra
