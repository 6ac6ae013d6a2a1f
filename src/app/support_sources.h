#pragma once

#include "onboarding/presentation/support_page.h"

namespace tallyra {

class Providers;

// The support screens over the composition root: the desk's use cases, the sent tickets, the
// crash offer and the studio's settings, nothing else of the account.
SupportScreenSources supportScreenSources(Providers& providers);

} // namespace tallyra
