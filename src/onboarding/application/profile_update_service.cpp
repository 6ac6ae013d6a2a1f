/*
 * Carries a changed name or e-mail to the account, then writes the account's answer into the local
 * settings and the store of the pending change. The API is awaited first, so a failed call leaves
 * local data as it was, except for a cancel that finds nothing pending. An e-mail change can span
 * two calls: updateFromSettings stores it as pending, and confirmEmailChange or cancelPendingEmail
 * later clears it.
 */
#include "onboarding/application/profile_update_service.h"

#include "platform/clock.h"
#include "settings/application/studio_settings_service.h"
#include "shared/logging/logger.h"

namespace tallyra {

ProfileUpdateService::ProfileUpdateService(std::shared_ptr<ProfileApiPort> api,
                                           std::shared_ptr<PendingEmailChangeRepository> pending,
                                           std::shared_ptr<StudioSettingsService> settings,
                                           std::shared_ptr<const Clock> clock)
    : m_api(std::move(api)), m_pending(std::move(pending)), m_settings(std::move(settings)), m_clock(std::move(clock))
{
}

QCoro::Task<ProfileUpdateOutcome> ProfileUpdateService::updateFromSettings(std::optional<QString> currentEmail,
                                                                          QString currentName,
                                                                          std::optional<QString> newEmail,
                                                                          QString newName)
{
    const QString typedName = newName.trimmed();
    // Names differ by case but not by outer blanks: " Studio" against "Studio" is no change,
    // "studio" against "Studio" is one.
    const bool nameChanged = currentName.trimmed() != typedName;
    const std::optional<QString> typedEmail = normalizeProfileEmail(newEmail);
    const bool emailChanged = normalizeProfileEmail(currentEmail) != typedEmail;
    if (!nameChanged && !emailChanged)
        co_return ProfileUpdateOutcome{};

    const std::optional<QString> sentName = nameChanged ? std::optional<QString>(typedName) : std::nullopt;
    const std::optional<QString> sentEmail = emailChanged ? typedEmail : std::nullopt;
    auto call = m_api->updateProfile(sentName, sentEmail);
    const UpdateProfileResult reply = co_await std::move(call);

    // The row is loaded only after the reply and saved whole, so its other fields keep what is
    // stored. The account's spelling of the name wins, and the typed one stands in when the reply
    // has none.
    if (nameChanged) {
        auto load = m_settings->load();
        StudioSettings settings = co_await std::move(load);
        settings.name = reply.studyName.isEmpty() ? typedName : reply.studyName;
        settings.emailSyncedAt = m_clock->nowUtc();
        auto save = m_settings->save(std::move(settings));
        co_await std::move(save);
    }
    // An e-mail sent alone that comes back without a pending change also ends here as nameUpdated;
    // sendOnce only needs it to differ from noChange.
    if (!reply.pendingEmail)
        co_return ProfileUpdateOutcome{ProfileUpdateOutcome::Kind::nameUpdated, std::nullopt};

    // Without an expiry in the reply the change is given 3600 seconds from now: stored at 10:00,
    // it expires at 11:00.
    PendingEmailChange change{*reply.pendingEmail, reply.expiresAt.value_or(m_clock->nowUtc().addSecs(3600))};
    auto store = m_pending->save(change);
    co_await std::move(store);
    const auto kind = nameChanged ? ProfileUpdateOutcome::Kind::nameAndEmailPending
                                  : ProfileUpdateOutcome::Kind::emailPending;
    co_return ProfileUpdateOutcome{kind, change};
}

QCoro::Task<void> ProfileUpdateService::confirmEmailChange(QString code)
{
    auto call = m_api->confirmEmailChange(std::move(code));
    const ConfirmEmailChangeResult reply = co_await std::move(call);
    auto load = m_settings->load();
    StudioSettings settings = co_await std::move(load);
    // A reply whose address does not parse leaves the stored e-mail in place.
    if (std::optional<Email> confirmed = Email::tryParse(reply.email))
        settings.email = std::move(confirmed);
    settings.emailSyncedAt = reply.emailVerifiedAt;
    auto save = m_settings->save(std::move(settings));
    co_await std::move(save);
    // Cleared last, so a refused code or a failed save keeps the pending row.
    auto clear = m_pending->clear();
    co_await std::move(clear);
}

QCoro::Task<void> ProfileUpdateService::cancelPendingEmail()
{
    try {
        auto call = m_api->cancelPendingEmail();
        co_await std::move(call);
    } catch (const NoPendingEmailError& error) {
        // The account has no change pending: the local row is stale either way.
        Logger::get(QStringLiteral("tallyra.onboarding.profile")).fine(QStringLiteral("cancel: ") + error.toString());
    }
    // Reached after a cancel or when nothing was pending; any other failure has already left the
    // method and the row stays.
    auto clear = m_pending->clear();
    co_await std::move(clear);
}

QCoro::Task<std::optional<PendingEmailChange>> ProfileUpdateService::pendingEmailChange()
{
    return m_pending->load();
}

} // namespace tallyra
