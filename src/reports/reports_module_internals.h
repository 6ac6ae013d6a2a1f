#pragma once

#include "reports/reports_module.h"

#include <memory>

namespace tallyra {

class ReportsRepository;

// What the composition root wires with beyond the module's services: the store of the report reads.
// Only src/app and the other modules' wiring include this header (the include check refuses it
// elsewhere), so no screen can reach them.
class ReportsModuleInternals {
public:
    explicit ReportsModuleInternals(ReportsModule& module)
        : m_module(&module)
    {
    }

    std::shared_ptr<ReportsRepository> repository() { return m_module->repository(); }

private:
    ReportsModule* m_module;
};

inline ReportsModuleInternals internals(ReportsModule& module)
{
    return ReportsModuleInternals(module);
}

} // namespace tallyra
