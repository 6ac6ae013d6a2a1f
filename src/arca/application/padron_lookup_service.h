#pragma once

#include "arca/domain/arca_ports.h"

#include <memory>

namespace tallyra {

// Looks one CUIT up in the agency's registry with a ticket of the studio's certificate.
class PadronLookupService final : public PadronLookupPort {
public:
    PadronLookupService(std::shared_ptr<ArcaAuthPort> tickets, std::shared_ptr<PadronPort> registry,
                        ArcaEnvironment environment, Cuit studioCuit);

    QCoro::Task<PadronRecord> getPersona(Cuit cuit) override;

private:
    std::shared_ptr<ArcaAuthPort> m_tickets;
    std::shared_ptr<PadronPort> m_registry;
    ArcaEnvironment m_environment;
    Cuit m_studioCuit;
};

} // namespace tallyra
