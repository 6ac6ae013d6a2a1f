#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tallyra::flow_json {

// Readers of stored flow JSON. A member of the wrong JSON type raises FormatException naming
// the key (never the value: it may hold a client's data).

// The text under `key`: none when the key is missing or null.
std::optional<QString> optionalText(const nlohmann::ordered_json& object, const char* key);
// Decodes `text` as a JSON object ("" reads as {}); a text that does not parse, or a value that
// is not an object, raises FormatException naming `what`.
nlohmann::ordered_json parseObject(const QString& text, const char* what);
// Raises FormatException unless `value` is an object.
void requireObject(const nlohmann::ordered_json& value, const char* what);
// The compact text of a JSON value.
QString compactText(const nlohmann::ordered_json& value);

} // namespace tallyra::flow_json
