#pragma once

#include "shared/domain/stored_enum.h"

#include <QHashFunctions>

namespace tallyra {

// What kind of thing an audit event is about. The declaration order is part of the
// stored vocabulary's contract (descriptions and colours go by value).
enum class ChangeEventEntityType {
    client,
    service,
    serviceAssignment,
    category,
    subcategory,
    flowRun,
    credentialVault,
    whatsappTemplate,
    report,
    arcaFiscalCredential,
};

template <>
std::optional<ChangeEventEntityType> fromCode<ChangeEventEntityType>(QStringView wire);
// Throws ChangeEventValidationException: unknown entity type: "<text>".
template <>
ChangeEventEntityType parseOrThrow<ChangeEventEntityType>(QStringView wire);
template <>
const QList<ChangeEventEntityType>& enumValues<ChangeEventEntityType>();

// The text stored in change_events.entity_type.
QString wireOf(ChangeEventEntityType value);
// The Spanish name shown to the user.
QString labelOf(ChangeEventEntityType value);
// "ChangeEventEntityType.<value>", for logs; never stored.
QString toString(ChangeEventEntityType value);

inline size_t qHash(ChangeEventEntityType value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace tallyra
