#pragma once

#include "onboarding/application/change_retry.h"
#include "onboarding/domain/profile.h"
#include "settings/application/studio_settings_service.h"
#include "settings/domain/studio_settings.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

class ProfileUpdateService;
class StudioSettingsService;

// What saving the studio's data asks its user while the change goes to the account.
class StudioDataQuestions {
public:
    virtual ~StudioDataQuestions() = default;
    // The account keeps a new e-mail until the code mailed to it is confirmed: asks for the code.
    virtual QCoro::Task<void> confirmEmailChange(QString newEmail) = 0;
    // The account did not take the change (`failure`): true sends it again. `mayHaveArrived`: an
    // earlier attempt may have been applied, which the user is told before it goes again.
    virtual QCoro::Task<bool> sendAgain(std::exception_ptr failure, bool mayHaveArrived) = 0;
};

// The studio's data as the form was filled and as it is typed now.
struct StudioDataChange {
    StudioSettings stored;
    StudioSettings typed;
    // The e-mail field as typed (trimmed; none when blank: the stored address stays).
    std::optional<QString> typedEmail;
    // A logo picked to be copied in.
    std::optional<PickedLogo> newLogo;
};

// What the account made of a change.
struct StudioAccountSync {
    ProfileUpdateOutcome outcome;
    // Why the account did not take it (none: it did), and what sending it again would do.
    std::exception_ptr failure;
    ChangeRetry retry = ChangeRetry::none;
    // The user chose not to send it again after a failure.
    bool stopped = false;
    // The studio's row as the account's step left it, when it changed it.
    std::optional<StudioSettings> stored;
};

// Saving the studio's data: stored on this computer first, with or without an account; with an
// account session the changed name or e-mail is then sent there, sent again when the user asks,
// and a new e-mail becomes the studio's only once the account takes it.
class StudioDataService {
public:
    // `hasSession` none, or no profile service: never signed in.
    StudioDataService(std::shared_ptr<StudioSettingsService> settings, std::shared_ptr<ProfileUpdateService> profile,
                      std::function<QCoro::Task<bool>()> hasSession);

    // Whether the change goes to an account; a session that cannot be read counts as none.
    QCoro::Task<bool> signedIn();
    // Stores the typed data here; signed in, a new e-mail waits for the account. The row stored.
    QCoro::Task<StudioSettings> storeHere(StudioDataChange change, bool signedIn);
    // Sends the change to the account until it takes it, refuses it for good or the user stops.
    QCoro::Task<StudioAccountSync> syncAccount(StudioDataChange change, StudioDataQuestions& questions);

private:
    QCoro::Task<StudioAccountSync> sendOnce(const StudioDataChange& change, StudioDataQuestions& questions);

    std::shared_ptr<StudioSettingsService> m_settings;
    std::shared_ptr<ProfileUpdateService> m_profile;
    std::function<QCoro::Task<bool>()> m_hasSession;
};

} // namespace tallyra
