#pragma once

#include "ledger/ledger_module.h"

#include <memory>

namespace tallyra {

class LedgerRepository;

// What the composition root wires with beyond the module's services: its store. Only src/app and
// the other modules' wiring include this header (the include check refuses it elsewhere), so no
// screen can reach them.
class LedgerModuleInternals {
public:
    explicit LedgerModuleInternals(LedgerModule& module)
        : m_module(&module)
    {
    }

    std::shared_ptr<LedgerRepository> repository() { return m_module->repository(); }

private:
    LedgerModule* m_module;
};

inline LedgerModuleInternals internals(LedgerModule& module)
{
    return LedgerModuleInternals(module);
}

} // namespace tallyra
