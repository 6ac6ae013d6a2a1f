#pragma once

#include "db/table/table.h"

#include <optional>

namespace tallyra {

struct ClientRow {
    qint64 id = 0;
    QString businessName;
    std::optional<QString> cuit;
    qint64 categoriaId = 0;
    std::optional<qint64> subcategoriaId;
    std::optional<QString> phone;
    std::optional<QString> email;
    std::optional<QString> address;
    QString status;
    std::optional<QString> notes;
    QString tipo;
    QDateTime createdAt;
    std::optional<qint64> parentId;
    QString whatsappConsentState;
    std::optional<QDateTime> whatsappConsentDate;
    std::optional<QString> whatsappConsentMethod;
    std::optional<QString> ownerUserId;
    bool operator==(const ClientRow&) const = default;
};

struct ClientsCompanion {
    db::Value<qint64> id;
    db::Value<QString> businessName;
    db::Value<std::optional<QString>> cuit;
    db::Value<qint64> categoriaId;
    db::Value<std::optional<qint64>> subcategoriaId;
    db::Value<std::optional<QString>> phone;
    db::Value<std::optional<QString>> email;
    db::Value<std::optional<QString>> address;
    db::Value<QString> status;
    db::Value<std::optional<QString>> notes;
    db::Value<QString> tipo;
    db::Value<QDateTime> createdAt;
    db::Value<std::optional<qint64>> parentId;
    db::Value<QString> whatsappConsentState;
    db::Value<std::optional<QDateTime>> whatsappConsentDate;
    db::Value<std::optional<QString>> whatsappConsentMethod;
    db::Value<std::optional<QString>> ownerUserId;

    static ClientsCompanion insert(QString businessName, qint64 categoriaId);
};

class ClientsTable final : public db::Table<ClientRow, ClientsCompanion> {
public:
    ClientsTable();
};

const ClientsTable& clientsTable();

struct AssignmentRow {
    qint64 id = 0;
    qint64 clientId = 0;
    qint64 serviceId = 0;
    QString startDate;
    std::optional<QString> endDate;
    std::optional<qint64> overrideAmountCents;
    std::optional<QString> overrideReason;
    std::optional<QString> notes;
    QString mode;
    QDateTime createdAt;
    bool operator==(const AssignmentRow&) const = default;
};

struct ServiceAssignmentsCompanion {
    db::Value<qint64> id;
    db::Value<qint64> clientId;
    db::Value<qint64> serviceId;
    db::Value<QString> startDate;
    db::Value<std::optional<QString>> endDate;
    db::Value<std::optional<qint64>> overrideAmountCents;
    db::Value<std::optional<QString>> overrideReason;
    db::Value<std::optional<QString>> notes;
    db::Value<QString> mode;
    db::Value<QDateTime> createdAt;

    static ServiceAssignmentsCompanion insert(qint64 clientId, qint64 serviceId, QString startDate);
};

class ServiceAssignmentsTable final : public db::Table<AssignmentRow, ServiceAssignmentsCompanion> {
public:
    ServiceAssignmentsTable();
};

const ServiceAssignmentsTable& serviceAssignmentsTable();

// Every table of the client register.
const db::TableList& clientTables();

} // namespace tallyra
