#pragma once

#include "arca/domain/arca_ports.h"

#include <functional>
#include <memory>

namespace tallyra {

class FiscalStatusService;

// What a client's ARCA card reads and writes: the client's delegations, its last debt snapshot,
// a fresh read of the portal and the client's portal password (sealed in the vault).
class ArcaClientService {
public:
    // The portal reader for the current certificate and environment; none without a certificate.
    using FiscalStatusServiceSource = std::function<QCoro::Task<std::shared_ptr<FiscalStatusService>>()>;

    struct Deps {
        std::shared_ptr<DelegationRepository> delegations;
        std::shared_ptr<FiscalStatusRepository> fiscalStatuses;
        std::shared_ptr<ArcaClaveFiscalRepository> claveFiscal;
        FiscalStatusServiceSource fiscalStatusService;
    };

    explicit ArcaClientService(Deps deps);

    // Ordered by service.
    QCoro::Task<QList<Delegation>> delegations(qint64 clientId);
    // None when the portal was never read for the client.
    QCoro::Task<std::optional<FiscalStatus>> fiscalStatus(qint64 clientId);
    // Reads the portal for the client and stores the snapshot; false, reading nothing, while no
    // studio certificate is stored.
    QCoro::Task<bool> pullFiscalStatus(qint64 clientId);
    // Seals the client's clave fiscal in the vault (refused while the vault is locked).
    QCoro::Task<void> storeClaveFiscal(qint64 clientId, SecretText clave);

private:
    Deps m_deps;
};

} // namespace tallyra
