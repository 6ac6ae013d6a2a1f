#pragma once

#include "settings/settings_module.h"

#include <memory>

namespace tallyra {

class ApiLogRepository;
class AppPreferencesRepository;
class StudioSettingsRepository;

// What the composition root wires with beyond the module's services: the stores of the studio
// settings, the preferences and the API log. Only src/app and the other modules' wiring include
// this header (the include check refuses it elsewhere), so no screen can reach them.
class SettingsModuleInternals {
public:
    explicit SettingsModuleInternals(SettingsModule& module)
        : m_module(&module)
    {
    }

    std::shared_ptr<StudioSettingsRepository> studioSettingsRepository()
    {
        return m_module->studioSettingsRepository();
    }
    std::shared_ptr<AppPreferencesRepository> appPreferencesRepository()
    {
        return m_module->appPreferencesRepository();
    }
    std::shared_ptr<ApiLogRepository> apiLogRepository() { return m_module->apiLogRepository(); }

private:
    SettingsModule* m_module;
};

inline SettingsModuleInternals internals(SettingsModule& module)
{
    return SettingsModuleInternals(module);
}

} // namespace tallyra
