#pragma once

#include "onboarding/application/profile_ports.h"

#include <memory>

namespace tallyra {

class Clock;
class StudioSettingsService;

// Keeps the studio's name and e-mail in step with the user's account: a name change is applied
// at once, an e-mail change stays pending here until its code is confirmed or it is cancelled.
class ProfileUpdateService {
public:
    ProfileUpdateService(std::shared_ptr<ProfileApiPort> api, std::shared_ptr<PendingEmailChangeRepository> pending,
                         std::shared_ptr<StudioSettingsService> settings, std::shared_ptr<const Clock> clock);

    // Sends what changed between the stored and the typed values (names compared trimmed,
    // e-mails trimmed and lower-cased); nothing is sent or stored when nothing changed.
    // A failure of the account call stops before any local change.
    QCoro::Task<ProfileUpdateOutcome> updateFromSettings(std::optional<QString> currentEmail, QString currentName,
                                                         std::optional<QString> newEmail, QString newName);
    // Confirms the code; the studio's e-mail becomes the account's and the pending row goes.
    QCoro::Task<void> confirmEmailChange(QString code);
    // The account forgetting the change (or never having had one) clears the pending row.
    QCoro::Task<void> cancelPendingEmail();
    QCoro::Task<std::optional<PendingEmailChange>> pendingEmailChange();

private:
    std::shared_ptr<ProfileApiPort> m_api;
    std::shared_ptr<PendingEmailChangeRepository> m_pending;
    std::shared_ptr<StudioSettingsService> m_settings;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
