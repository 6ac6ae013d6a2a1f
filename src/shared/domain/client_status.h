#pragma once

#include "shared/domain/stored_enum.h"

#include <QHashFunctions>

namespace tallyra {

// A client's state (clients.status).
enum class ClientStatus { active, suspended, baja };

template <>
std::optional<ClientStatus> fromCode<ClientStatus>(QStringView code);
template <>
ClientStatus parseOrThrow<ClientStatus>(QStringView code);
template <>
const QList<ClientStatus>& enumValues<ClientStatus>();

// The text stored in the database.
QString codeOf(ClientStatus value);
// The Spanish text shown to the user.
QString labelOf(ClientStatus value);
// "ClientStatus.<value>", for logs; never stored.
QString toString(ClientStatus value);

inline size_t qHash(ClientStatus value, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(value), seed); }

} // namespace tallyra
