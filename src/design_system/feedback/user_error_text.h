#pragma once

#include <QString>

#include <exception>

namespace tallyra {

// The Spanish sentence a screen shows for a failure: what happened in the user's words and what to
// do next. The kinds a user meets (keyring, network, database, files, vault, missing or refused
// records) have one each, by the error's type name; a library that is missing or damaged names
// itself; anything else gets a general sentence. A screen
// whose area raises errors that carry their own Spanish (the agency's, the messaging provider's)
// shows those first. The technical text form never reaches the screen: callers log the failure
// (logScreenFailure).
QString userErrorText(const std::exception_ptr& failure);

} // namespace tallyra
