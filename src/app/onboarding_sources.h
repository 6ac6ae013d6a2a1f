#pragma once

#include "onboarding/presentation/terms_screen_parts.h"
#include "onboarding/presentation/update_dialogs.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tallyra {

class Clock;
class OnboardingModule;

// The terms screens over the onboarding module: the product's current terms, the acceptance kept
// here and the service that records one, nothing else of the module. A null clock is the system's.
TermsScreenSources termsScreenSources(OnboardingModule& module, const QString& productCode,
                                      std::shared_ptr<const Clock> clock);

// The update dialogs: the update status, the run that installs one and a backup taken first.
UpdateDialogSources updateDialogSources(OnboardingModule& module, std::function<QCoro::Task<QString>()> backupNow);

} // namespace tallyra
