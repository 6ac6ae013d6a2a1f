#pragma once

#include "audit/domain/payload.h"

#include <QString>

#include <optional>
#include <string>

namespace tallyra {

// The text by which two payloads are compared and shown: keys sorted (UTF-16 code unit
// order) at every depth, list order kept, compact. No payload gives "null".
// Throws ArgumentError for a value JSON cannot hold (a non-finite number, binary data).
QString canonicalJson(const std::optional<Payload>& payload);

// True when the canonical texts differ (two absent payloads do not).
bool hasDiff(const std::optional<Payload>& before, const std::optional<Payload>& after);

// Compact JSON of any value with the same writing rules; keys in the object's own order
// unless `sortKeys`. UTF-8.
std::string jsonText(const nlohmann::ordered_json& value, bool sortKeys);

// Shortest decimal text that reads back to the same double, always with a fraction or an
// exponent: 21.0, 0.105, 1e+21, 1e-7. Throws ArgumentError for NaN and infinities.
std::string doubleText(double value);

} // namespace tallyra
