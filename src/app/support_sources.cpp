/*
 * Fills one struct for the support screens from the account services, the studio settings and the
 * clock; parts of it are plain pointers, so what they point to must outlive the screens.
 */
#include "app/support_sources.h"

#include "app/providers.h"
#include "onboarding/account_services.h"
#include "onboarding/onboarding_module.h"
#include "settings/settings_module.h"
#include "shared/application/cached_future.h"

namespace tallyra {

SupportScreenSources supportScreenSources(Providers& providers)
{
    AccountServices& account = providers.onboarding().account();
    CachedFuture<StudioSettings>* studio = &providers.settings().studioSettings();
    SupportScreenSources sources;
    sources.submit = account.submitTicketUseCase();
    sources.remove = account.deleteMyTicketUseCase();
    sources.tickets = &account.myTickets();
    sources.crash = &account.crashFlag();
    // Calls get() on each use rather than here, so building the sources requests no settings; the
    // lambda holds a pointer copy, not a reference to this function's local.
    sources.studioSettings = [studio] { return studio->get(); };
    sources.clock = providers.clock();
    return sources;
}

} // namespace tallyra
