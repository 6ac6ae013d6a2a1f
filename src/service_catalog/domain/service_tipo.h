#pragma once

#include "shared/domain/stored_enum.h"

#include <QHashFunctions>

namespace tallyra {

// Which clients a catalogue service suits (services.tipo).
enum class ServiceTipo { recurring, oneTime, both };

template <>
std::optional<ServiceTipo> fromCode<ServiceTipo>(QStringView code);
// Unknown code: ArgumentValueError named "code", message "unknown service tipo".
template <>
ServiceTipo parseOrThrow<ServiceTipo>(QStringView code);
template <>
const QList<ServiceTipo>& enumValues<ServiceTipo>();

// The text stored in the database.
QString codeOf(ServiceTipo value);
// The Spanish text shown to the user.
QString labelOf(ServiceTipo value);
// "ServiceTipo.<value>", for logs; never stored.
QString toString(ServiceTipo value);

// The explanation the service form shows under its "Tipo" field.
QString serviceTipoHelpText();

inline size_t qHash(ServiceTipo value, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(value), seed); }

} // namespace tallyra
