#pragma once

#include "telemetry/application/error_report_sender.h"

#include <memory>

namespace tallyra {

class SecureStore;

// The key under which the account's bearer token is kept in the secure store.
QString accountBearerTokenKey(); // "account.bearer_token"

// Reads the account's bearer token from the secure store each time; a blank one counts as none.
// Failures reach the caller (the reporters turn them into no token).
BearerTokenReader makeBearerTokenReader(std::shared_ptr<SecureStore> store);

// An identifier of this installation that reveals nothing about the machine: a digest of the
// operating system's machine id and the product name. Fails when the system has no machine id.
InstallationIdReader makeInstallationIdReader();

} // namespace tallyra
