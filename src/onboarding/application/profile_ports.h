#pragma once

#include "onboarding/domain/profile.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tallyra {

// The account's profile on the maker's API.
class ProfileApiPort {
public:
    virtual ~ProfileApiPort() = default;
    // At least one of the two must be given.
    virtual QCoro::Task<UpdateProfileResult> updateProfile(std::optional<QString> studyName,
                                                           std::optional<QString> email) = 0;
    virtual QCoro::Task<ConfirmEmailChangeResult> confirmEmailChange(QString code) = 0;
    virtual QCoro::Task<void> cancelPendingEmail() = 0;
};

// The one e-mail change waiting for its code on this installation.
class PendingEmailChangeRepository {
public:
    virtual ~PendingEmailChangeRepository() = default;
    virtual QCoro::Task<void> save(PendingEmailChange change) = 0;
    virtual QCoro::Task<std::optional<PendingEmailChange>> load() = 0;
    virtual QCoro::Task<void> clear() = 0;
};

} // namespace tallyra
