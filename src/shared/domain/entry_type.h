#pragma once

#include "shared/domain/stored_enum.h"

#include <QHashFunctions>

namespace tallyra {

// The kind of a current-account entry (ledger_entry.entry_type).
enum class EntryType { feeAccrual, payment, adjustment, interest, reversal };

template <>
std::optional<EntryType> fromCode<EntryType>(QStringView code);
template <>
EntryType parseOrThrow<EntryType>(QStringView code);
template <>
const QList<EntryType>& enumValues<EntryType>();

// The text stored in the database.
QString codeOf(EntryType value);
// The Spanish text shown to the user.
QString labelOf(EntryType value);
// "EntryType.<value>", for logs; never stored.
QString toString(EntryType value);

inline size_t qHash(EntryType value, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(value), seed); }

} // namespace tallyra
