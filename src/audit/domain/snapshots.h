#pragma once

#include "audit/domain/payload.h"
#include "shared/domain/client_status.h"
#include "shared/domain/periodicity.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tallyra {

// The audited payload of each entity, built from plain field values so the audit core does
// not depend on the entities' own classes. Keys come out in their stored order.

struct ClientSnapshotFields {
    qint64 id = 0;
    QString businessName{};
    std::optional<QString> cuit{}; // the 11 digits
    qint64 categoriaId = 0;
    std::optional<qint64> subcategoriaId{};
    QString tipo{}; // ClientTipo code
    std::optional<QString> phone{}; // stored international digits
    std::optional<QString> email{};
    std::optional<QString> address{};
    ClientStatus status = ClientStatus::active;
    std::optional<QString> notes{};
    std::optional<qint64> parentId{};
    QString whatsappConsentState{}; // consent state code
    std::optional<QDateTime> consentDate{};
    std::optional<QString> consentMethod{}; // consent method code
    std::optional<QString> ownerUserId{};
};

struct AssignmentSnapshotFields {
    qint64 id = 0;
    qint64 clientId = 0;
    qint64 serviceId = 0;
    QDateTime startDate{}; // a day at 00:00 UTC
    std::optional<QDateTime> endDate{}; // exclusive
    std::optional<qint64> overrideAmountCents{};
    std::optional<QString> overrideReason{};
    std::optional<QString> notes{};
    QString mode{}; // AssignmentMode code
};

struct ServiceSnapshotFields {
    qint64 id = 0;
    QString code{};
    QString name{};
    Periodicity periodicity = Periodicity::monthly;
    bool active = true;
    QString tipo{}; // ServiceTipo code
    bool dependeDeCategoria = false;
};

struct CategoriaSnapshotFields {
    qint64 id = 0;
    QString nombre{};
    std::optional<QString> descripcion{};
    std::optional<QString> codigoAfip{};
    std::optional<double> alicuotaIvaDefault{};
    bool activa = true;
    qint64 orden = 0;
    bool esBase = false;
};

struct SubcategoriaSnapshotFields {
    qint64 id = 0;
    qint64 categoriaId = 0;
    QString nombre{};
    std::optional<QString> codigoAfip{};
    std::optional<double> alicuotaIva{};
    std::optional<double> topeFacturacion{};
    std::optional<QString> descripcion{};
    bool activa = true;
    qint64 orden = 0;
};

Payload snapshotClient(const ClientSnapshotFields& client);
Payload snapshotAssignment(const AssignmentSnapshotFields& assignment);
Payload snapshotService(const ServiceSnapshotFields& service);
// The service snapshot plus "eligibility": the categoría ids in the given order (ascending
// where they come from the catalogue).
Payload snapshotServiceWithEligibility(const ServiceSnapshotFields& service, const QList<qint64>& categoriaIds);
Payload snapshotCategoria(const CategoriaSnapshotFields& categoria);
Payload snapshotSubcategoria(const SubcategoriaSnapshotFields& subcategoria);

// "yyyy-MM-dd" of the UTC calendar day (the date text inside assignment payloads).
QString auditDateText(const QDateTime& date);

} // namespace tallyra
