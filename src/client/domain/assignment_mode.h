#pragma once

#include "shared/domain/stored_enum.h"

#include <QHashFunctions>

namespace tallyra {

// Whether an assignment's fee recurs each month or is billed once (service_assignment.mode).
enum class AssignmentMode { recurring, oneTime };

template <>
std::optional<AssignmentMode> fromCode<AssignmentMode>(QStringView code);
// Unknown text: ArgumentValueError "unknown assignment mode" naming "code".
template <>
AssignmentMode parseOrThrow<AssignmentMode>(QStringView code);
template <>
const QList<AssignmentMode>& enumValues<AssignmentMode>();

QString codeOf(AssignmentMode value);
QString labelOf(AssignmentMode value);
// "AssignmentMode.<value>".
QString toString(AssignmentMode value);

inline size_t qHash(AssignmentMode value, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(value), seed); }

} // namespace tallyra
