#pragma once

#include "onboarding/onboarding_module.h"

#include <memory>

namespace tallyra {

class HttpClient;
class TermsApiPort;

// What the composition root wires with beyond the module's services: the maker's HTTP client and
// the terms API over it. Only src/app and the other modules' wiring include this header (the
// include check refuses it elsewhere), so no screen can reach them.
class OnboardingModuleInternals {
public:
    explicit OnboardingModuleInternals(OnboardingModule& module)
        : m_module(&module)
    {
    }

    std::shared_ptr<HttpClient> httpClient() { return m_module->httpClient(); }
    std::shared_ptr<TermsApiPort> termsApi() { return m_module->termsApi(); }

private:
    OnboardingModule* m_module;
};

inline OnboardingModuleInternals internals(OnboardingModule& module)
{
    return OnboardingModuleInternals(module);
}

} // namespace tallyra
