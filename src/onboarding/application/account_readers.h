#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tallyra {

// The account's bearer token, or none when the user is not signed in.
using AccountTokenReader = std::function<QCoro::Task<std::optional<QString>>()>;
// An identifier of this installation.
using InstallationIdSource = std::function<QCoro::Task<QString>()>;

} // namespace tallyra
