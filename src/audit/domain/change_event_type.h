#pragma once

#include "shared/domain/stored_enum.h"

#include <QHashFunctions>

namespace tallyra {

// What happened to the entity of an audit event. The declaration order is part of the
// stored vocabulary's contract (descriptions and colours go by value).
enum class ChangeEventType {
    created,
    updated,
    deleted,
    deactivated,
    reverted,
    cascadedClose,
    viewed,
    copied,
    submitted,
    statusChanged,
    sent,
    error,
    exported,
    groupLinked,
    groupUnlinked,
    accessed,
    consentGranted,
    consentRevoked,
    consentReset,
};

template <>
std::optional<ChangeEventType> fromCode<ChangeEventType>(QStringView wire);
// Throws ChangeEventValidationException: unknown event type: "<text>".
template <>
ChangeEventType parseOrThrow<ChangeEventType>(QStringView wire);
template <>
const QList<ChangeEventType>& enumValues<ChangeEventType>();

// The text stored in change_events.event_type.
QString wireOf(ChangeEventType value);
// The Spanish name shown to the user.
QString labelOf(ChangeEventType value);
// "ChangeEventType.<value>", for logs; never stored.
QString toString(ChangeEventType value);

inline size_t qHash(ChangeEventType value, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(value), seed); }

} // namespace tallyra
