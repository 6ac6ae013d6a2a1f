#pragma once

#include "vault/vault_module.h"

#include <memory>

namespace tallyra {

class CredentialRepository;
class MasterKeyMetaRepository;

// What the composition root wires with beyond the module's services: the master key record and the
// credential store. Only src/app and the other modules' wiring include this header (the include
// check refuses it elsewhere), so no screen can reach them.
class VaultModuleInternals {
public:
    explicit VaultModuleInternals(VaultModule& module)
        : m_module(&module)
    {
    }

    std::shared_ptr<MasterKeyMetaRepository> masterKeys() { return m_module->masterKeys(); }
    std::shared_ptr<CredentialRepository> credentials() { return m_module->credentials(); }

private:
    VaultModule* m_module;
};

inline VaultModuleInternals internals(VaultModule& module)
{
    return VaultModuleInternals(module);
}

} // namespace tallyra
