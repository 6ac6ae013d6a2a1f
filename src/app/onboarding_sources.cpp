/*
 * Fills the source structs that the terms screens and update dialogs read, taking each piece from
 * the onboarding module. Plain addresses are stored for some pieces, so the sources must not be
 * used after the objects they point to are gone.
 */
#include "app/onboarding_sources.h"

#include "onboarding/application/update_service.h"
#include "onboarding/onboarding_module.h"
#include "platform/clock.h"

namespace tallyra {

TermsScreenSources termsScreenSources(OnboardingModule& module, const QString& productCode,
                                      std::shared_ptr<const Clock> clock)
{
    TermsScreenSources sources;
    sources.currentTerms = &module.currentTerms(productCode);
    sources.localAcceptance = &module.localTermsAcceptance();
    sources.service = module.termsService();
    sources.clock = clock ? std::move(clock) : std::make_shared<SystemClock>();
    return sources;
}

UpdateDialogSources updateDialogSources(OnboardingModule& module, std::function<QCoro::Task<QString>()> backupNow)
{
    std::shared_ptr<UpdateService> service = module.updateService();
    UpdateDialogSources sources;
    sources.status = &module.updateStatus();
    // The lambda holds the service by shared pointer, which keeps it alive as long as the dialogs'
    // sources.
    sources.startRun = [service](const UpdateInfo& info) { service->startRun(info); };
    sources.backupNow = std::move(backupNow);
    return sources;
}

} // namespace tallyra
