#pragma once

#include <QString>

#include <exception>

namespace tallyra {

// The Spanish text shown for a failure of a vault operation.
QString vaultErrorMessage(const std::exception_ptr& failure);

// Whether the failure is a wrong master password: the user's typing, not a fault to log.
bool isWrongMasterPassword(const std::exception_ptr& failure);

} // namespace tallyra
