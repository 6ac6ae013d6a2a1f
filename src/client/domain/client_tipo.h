#pragma once

#include "shared/domain/stored_enum.h"

#include <QHashFunctions>

namespace tallyra {

// Whether a client is billed every month or once (clients.tipo).
enum class ClientTipo { recurring, oneTime };

template <>
std::optional<ClientTipo> fromCode<ClientTipo>(QStringView code);
// Unknown text: ArgumentValueError "unknown client tipo" naming "code".
template <>
ClientTipo parseOrThrow<ClientTipo>(QStringView code);
template <>
const QList<ClientTipo>& enumValues<ClientTipo>();

QString codeOf(ClientTipo value);
QString labelOf(ClientTipo value);
// "ClientTipo.<value>".
QString toString(ClientTipo value);

inline size_t qHash(ClientTipo value, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(value), seed); }

} // namespace tallyra
