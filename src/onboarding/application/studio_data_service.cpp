/*
 * Saves the studio's data in two stages, the local row and then the account. The answer of
 * signedIn goes into storeHere, and syncAccount is for the signed-in case only, as it needs the
 * profile service. syncAccount repeats sendOnce, which hands failures back inside
 * StudioAccountSync instead of throwing them, so the loop can weigh them and ask the user. The
 * questions object is held by reference and must live until the task ends.
 */
#include "onboarding/application/studio_data_service.h"

#include "core/error.h"
#include "onboarding/application/profile_update_service.h"
#include "settings/application/studio_settings_service.h"
#include "shared/logging/logger.h"

namespace tallyra {

namespace {

void logFailure(const QString& step, const std::exception_ptr& failure)
{
    Logger::get(QStringLiteral("tallyra.onboarding.studio_data"))
        .warning(step + QStringLiteral(" failed: ") + exceptionText(failure), failure);
}

std::optional<QString> addressOf(const std::optional<Email>& email)
{
    return email ? std::optional<QString>(email->address()) : std::nullopt;
}

} // namespace

StudioDataService::StudioDataService(std::shared_ptr<StudioSettingsService> settings,
                                     std::shared_ptr<ProfileUpdateService> profile,
                                     std::function<QCoro::Task<bool>()> hasSession)
    : m_settings(std::move(settings)), m_profile(std::move(profile)), m_hasSession(std::move(hasSession))
{
}

QCoro::Task<bool> StudioDataService::signedIn()
{
    // Either part may be left out at construction, which means there is no account to send to.
    if (!m_profile || !m_hasSession)
        co_return false;
    std::exception_ptr failure;
    try {
        auto checking = m_hasSession();
        co_return co_await std::move(checking);
    } catch (...) {
        failure = std::current_exception();
    }
    logFailure(QStringLiteral("Reading the account session"), failure);
    co_return false;
}

QCoro::Task<StudioSettings> StudioDataService::storeHere(StudioDataChange change, bool signedIn)
{
    StudioSettings settings = std::move(change.typed);
    // The other typed fields are stored at once, but the address stays the old one until the
    // account takes the new one.
    if (signedIn)
        settings.email = change.stored.email;
    auto saving = m_settings->save(std::move(settings), std::move(change.newLogo));
    co_return co_await std::move(saving);
}

QCoro::Task<StudioAccountSync> StudioDataService::syncAccount(StudioDataChange change, StudioDataQuestions& questions)
{
    // Once an attempt may have reached the account, every later one asks, whatever stopped the last.
    bool mayHaveArrived = false;
    for (;;) {
        auto sending = sendOnce(change, questions);
        StudioAccountSync synced = co_await std::move(sending);
        // A failure with retry none ends the loop without a question, whether the account refused
        // for good or took the change and a later step failed.
        if (!synced.failure || synced.retry == ChangeRetry::none)
            co_return synced;
        // The flag only ever goes up. If the first attempt ends askFirst and the second fails
        // offline with again, the user is still told that the change may have arrived.
        mayHaveArrived = mayHaveArrived || synced.retry == ChangeRetry::askFirst;
        auto asking = questions.sendAgain(synced.failure, mayHaveArrived);
        if (!co_await std::move(asking)) {
            synced.stopped = true;
            co_return synced;
        }
    }
}

QCoro::Task<StudioAccountSync> StudioDataService::sendOnce(const StudioDataChange& change,
                                                           StudioDataQuestions& questions)
{
    StudioAccountSync synced;
    try {
        auto update = m_profile->updateFromSettings(addressOf(change.stored.email), change.stored.name,
                                                    change.typedEmail, change.typed.name);
        synced.outcome = co_await std::move(update);
    } catch (...) {
        // The account did not take the change; what was stored here stays.
        synced.failure = std::current_exception();
        synced.retry = profileRetryOf(synced.failure);
        logFailure(QStringLiteral("Sending the studio's data to the account"), synced.failure);
        co_return synced;
    }
    try {
        // The code is asked for before the reload below, so that the row read there already holds
        // a confirmed e-mail.
        if (synced.outcome.pending) {
            auto asking = questions.confirmEmailChange(synced.outcome.pending->newEmail);
            co_await std::move(asking);
        }
        if (synced.outcome.kind != ProfileUpdateOutcome::Kind::noChange) {
            // The account step stored the synced name (and a confirmed e-mail): start from that row.
            auto reload = m_settings->load();
            StudioSettings stored = co_await std::move(reload);
            // An e-mail the account took without a code is the studio's now.
            const std::optional<Email> typed = Email::tryParse(change.typedEmail);
            // A pending change must not reach the studio's row yet, and a blank field parses to no
            // address, so the stored one stays.
            if (!synced.outcome.pending && typed && stored.email != typed) {
                stored.email = typed;
                auto store = m_settings->save(stored);
                stored = co_await std::move(store);
            }
            synced.stored = std::move(stored);
        }
    } catch (...) {
        // The account has already taken the change here, so retry keeps its default none and
        // syncAccount does not send it again.
        synced.failure = std::current_exception();
        logFailure(QStringLiteral("Storing what the account took"), synced.failure);
    }
    co_return synced;
}

} // namespace tallyra
