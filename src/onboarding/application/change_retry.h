#pragma once

#include <exception>

namespace tallyra {

// What another attempt at a failed change sent to the maker's API would do, told by its failure.
enum class ChangeRetry {
    // The same refusal again: a broken rule, the daily limit, an unknown ticket, a taken e-mail.
    none,
    // The request never left, or the API refused it: sending it again is safe.
    again,
    // It may have reached the API and been done (no answer, a server failure, an answer that
    // cannot be read, or a failure not known here): the user is asked before it goes again.
    askFirst,
};

// For a ticket's creation or deletion.
ChangeRetry supportRetryOf(const std::exception_ptr& failure);
// For a change of the account's profile: the name, an e-mail change, its code or its cancel.
ChangeRetry profileRetryOf(const std::exception_ptr& failure);

} // namespace tallyra
