/*
 * Declares the clients and service_assignment tables, each from one column list. A list is a macro
 * that takes another macro and applies it to every column: it is expanded once for the row struct,
 * once for the companion and once for the table definition in the source file. A column is
 * therefore added or changed in a single place, and the three forms cannot drift apart.
 */
#pragma once

#include "db/table/table.h"
#include "db/table/table_columns.h"

#include <optional>

namespace tallyra {

// Each X takes the C++ type, the member name, the SQL name, the member's initializer and the
// column's modifiers; an empty argument means none. Nullable columns use std::optional. A category
// cannot be deleted while a client uses it, but deleting a subcategory sets subcategoria_id to
// NULL, which widenTableChanges mirrors as an update of clients. SQLite lets many rows have a NULL
// cuit despite the unique key. Notes inside the list need the block form, as a line comment would
// swallow the continued lines.
#define TALLYRA_CLIENT_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(QString, businessName, "business_name", , ) \
    X(std::optional<QString>, cuit, "cuit", , .unique()) \
    X(qint64, categoriaId, "categoria_id", = 0, \
      .references(QStringLiteral("categorias"), QStringLiteral("id"), QStringLiteral("RESTRICT"))) \
    X(std::optional<qint64>, subcategoriaId, "subcategoria_id", , \
      .references(QStringLiteral("subcategorias"), QStringLiteral("id"), QStringLiteral("SET NULL"))) \
    X(std::optional<QString>, phone, "phone", , ) \
    X(std::optional<QString>, email, "email", , ) \
    X(std::optional<QString>, address, "address", , ) \
    X(QString, status, "status", , \
      .custom(QStringLiteral("NOT NULL DEFAULT 'active' CHECK (status IN ('active','suspended','baja'))"))) \
    X(std::optional<QString>, notes, "notes", , ) \
    X(QString, tipo, "tipo", , \
      .custom(QStringLiteral("NOT NULL DEFAULT 'recurring' CHECK (tipo IN ('recurring','one_time'))"))) \
    X(QDateTime, createdAt, "created_at", , .defaultsToNow()) \
    /* A one-level account group; deliberately no foreign key. */ \
    X(std::optional<qint64>, parentId, "parent_id", , ) \
    X(QString, whatsappConsentState, "whatsapp_consent_state", , \
      .defaultsTo(QStringLiteral("'not_asked'")) \
      .check(QStringLiteral("whatsapp_consent_state IN ('not_asked','opted_in','revoked')"))) \
    X(std::optional<QDateTime>, whatsappConsentDate, "whatsapp_consent_date", , ) \
    X(std::optional<QString>, whatsappConsentMethod, "whatsapp_consent_method", , \
      .check(QStringLiteral("whatsapp_consent_method IS NULL OR whatsapp_consent_method IN " \
          "('manual','first_message_reply','reset')"))) \
    X(std::optional<QString>, ownerUserId, "owner_user_id", , )

// One stored client; equality compares every column, so a change in any of them makes two rows
// differ.
struct ClientRow {
    TALLYRA_CLIENT_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const ClientRow&) const = default;
};

// The values of a write, one slot per column; insert() asks for the name and the category, the
// latter being a required reference.
struct ClientsCompanion {
    TALLYRA_CLIENT_COLUMNS(TALLYRA_VALUE_SLOT)
    static ClientsCompanion insert(QString businessName, qint64 categoriaId);
};

class ClientsTable final : public db::Table<ClientRow, ClientsCompanion> {
public:
    ClientsTable();
};

const ClientsTable& clientsTable();

// RESTRICT on both references keeps a client or a service from being deleted while an assignment
// points to it. An override amount is either NULL or above zero: 0 and -500 are refused by the
// database, 1 is accepted.
#define TALLYRA_ASSIGNMENT_COLUMNS(X) \
    X(qint64, id, "id", = 0, .primaryKeyAutoIncrement()) \
    X(qint64, clientId, "client_id", = 0, \
      .references(QStringLiteral("clients"), QStringLiteral("id"), QStringLiteral("RESTRICT"))) \
    X(qint64, serviceId, "service_id", = 0, \
      .references(QStringLiteral("services"), QStringLiteral("id"), QStringLiteral("RESTRICT"))) \
    X(QString, startDate, "start_date", , ) \
    X(std::optional<QString>, endDate, "end_date", , ) \
    X(std::optional<qint64>, overrideAmountCents, "override_amount_cents", , \
      .custom(QStringLiteral("CHECK (override_amount_cents IS NULL OR override_amount_cents > 0)"))) \
    X(std::optional<QString>, overrideReason, "override_reason", , ) \
    X(std::optional<QString>, notes, "notes", , ) \
    X(QString, mode, "mode", , \
      .custom(QStringLiteral("NOT NULL DEFAULT 'recurring' CHECK (mode IN ('recurring','one_time'))"))) \
    X(QDateTime, createdAt, "created_at", , .defaultsToNow())

struct AssignmentRow {
    TALLYRA_ASSIGNMENT_COLUMNS(TALLYRA_ROW_FIELD)
    bool operator==(const AssignmentRow&) const = default;
};

struct ServiceAssignmentsCompanion {
    TALLYRA_ASSIGNMENT_COLUMNS(TALLYRA_VALUE_SLOT)
    static ServiceAssignmentsCompanion insert(qint64 clientId, qint64 serviceId, QString startDate);
};

// The constructor also adds the unique key over client, service and start date, which the column
// list does not express.
class ServiceAssignmentsTable final : public db::Table<AssignmentRow, ServiceAssignmentsCompanion> {
public:
    ServiceAssignmentsTable();
};

const ServiceAssignmentsTable& serviceAssignmentsTable();

// Every table of the client register.
const db::TableList& clientTables();

} // namespace tallyra
