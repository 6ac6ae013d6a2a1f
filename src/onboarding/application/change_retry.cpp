/*
 * Turns the exception of a failed change into advice on repeating it, by rethrowing it and letting
 * the list of handlers pick the answer. Both functions have that shape and keep no state. A listed
 * type maps to a fixed answer, and an unlisted one falls through to askFirst, the cautious choice.
 * StudioDataService steers its send loop by the profile variant.
 */
#include "onboarding/application/change_retry.h"

#include "onboarding/domain/profile.h"
#include "onboarding/domain/support_ticket.h"

namespace tallyra {

// Only what is known not to have been done is sent again freely; anything else may have been.
ChangeRetry supportRetryOf(const std::exception_ptr& failure)
{
    // The pointer must not be null, as rethrowing a null one is undefined. Handlers are tried from
    // top to bottom, so one for a base class has to stand below those for its derived classes.
    try {
        std::rethrow_exception(failure);
    } catch (const TicketSubmitOutcomeUnknownError&) {
        return ChangeRetry::askFirst;
    } catch (const TicketDeleteOutcomeUnknownError&) {
        return ChangeRetry::askFirst;
    } catch (const TicketValidationError&) {
        return ChangeRetry::none;
    } catch (const TicketSubmitValidationError&) {
        return ChangeRetry::none;
    } catch (const TicketSubmitRateLimitedError&) {
        return ChangeRetry::none;
    } catch (const TicketNotFoundError&) {
        return ChangeRetry::none;
    } catch (const TicketSubmitNotSentError&) {
        return ChangeRetry::again;
    } catch (const TicketDeleteNotSentError&) {
        return ChangeRetry::again;
    } catch (const TicketSubmitRefusedError&) {
        return ChangeRetry::again;
    } catch (...) {
        return ChangeRetry::askFirst;
    }
}

ChangeRetry profileRetryOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ProfileOutcomeUnknownError&) {
        return ChangeRetry::askFirst;
    } catch (const EmailTakenError&) {
        return ChangeRetry::none;
    } catch (const ProfileValidationError&) {
        return ChangeRetry::none;
    } catch (const ProfileUnauthorizedError&) {
        return ChangeRetry::none;
    } catch (const ProfileOfflineError&) {
        return ChangeRetry::again;
    } catch (const ProfileRateLimitedError&) {
        // Unlike a ticket's rate limit, which gives none, this one leaves room for another try.
        return ChangeRetry::again;
    } catch (const ProfileUnexpectedError&) {
        return ChangeRetry::again;
    } catch (const OtpInvalidError&) {
        return ChangeRetry::again;
    } catch (const OtpExpiredError&) {
        return ChangeRetry::again;
    } catch (const TenantNotFoundError&) {
        return ChangeRetry::again;
    } catch (const NoPendingEmailError&) {
        return ChangeRetry::again;
    } catch (...) {
        return ChangeRetry::askFirst;
    }
}

} // namespace tallyra
