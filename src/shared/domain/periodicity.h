#pragma once

#include "shared/domain/stored_enum.h"

#include <QHashFunctions>

namespace tallyra {

// How often a catalogue service is billed (services.periodicity).
enum class Periodicity { monthly, bimonthly, annual, oneOff };

template <>
std::optional<Periodicity> fromCode<Periodicity>(QStringView code);
template <>
Periodicity parseOrThrow<Periodicity>(QStringView code);
template <>
const QList<Periodicity>& enumValues<Periodicity>();

// The text stored in the database.
QString codeOf(Periodicity value);
// The Spanish text shown to the user.
QString labelOf(Periodicity value);
// "Periodicity.<value>", for logs; never stored.
QString toString(Periodicity value);

inline size_t qHash(Periodicity value, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(value), seed); }

} // namespace tallyra
