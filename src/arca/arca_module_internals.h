#pragma once

#include "arca/arca_module.h"

#include <memory>

namespace tallyra {

class ArcaClaveFiscalRepository;
class ArcaCredentialsRepository;
class DelegationRepository;
class FiscalStatusRepository;

// What the composition root wires with beyond the module's services: the stores of the certificate,
// the delegations, the portal passwords and the debt snapshots. Only src/app and the other modules'
// wiring include this header (the include check refuses it elsewhere), so no screen can reach them.
class ArcaModuleInternals {
public:
    explicit ArcaModuleInternals(ArcaModule& module)
        : m_module(&module)
    {
    }

    std::shared_ptr<ArcaCredentialsRepository> credentials() { return m_module->credentials(); }
    std::shared_ptr<DelegationRepository> delegations() { return m_module->delegations(); }
    std::shared_ptr<ArcaClaveFiscalRepository> claveFiscal() { return m_module->claveFiscal(); }
    std::shared_ptr<FiscalStatusRepository> fiscalStatuses() { return m_module->fiscalStatuses(); }

private:
    ArcaModule* m_module;
};

inline ArcaModuleInternals internals(ArcaModule& module)
{
    return ArcaModuleInternals(module);
}

} // namespace tallyra
