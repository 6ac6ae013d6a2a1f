/*
 * Holds an audit state as a shared, constant JSON object; copies of a payload point to the same
 * object, which is sound because nothing changes it after construction.
 */
#include "audit/domain/payload.h"

#include "core/error.h"

#include <nlohmann/json.hpp>

namespace tallyra {

namespace {
std::shared_ptr<const nlohmann::ordered_json> checkedObject(nlohmann::ordered_json&& json)
{
    // Checked before the object is shared, so json() can be used as an object without testing.
    if (!json.is_object())
        throw ArgumentError(QStringLiteral("a payload must be a JSON object, got: ") +
                            QString::fromUtf8(json.type_name()));
    return std::make_shared<const nlohmann::ordered_json>(std::move(json));
}
} // namespace

Payload::Payload() : m_json(std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::object())) {}

Payload::Payload(const nlohmann::ordered_json& object) : m_json(checkedObject(nlohmann::ordered_json(object))) {}

Payload::Payload(nlohmann::ordered_json&& object) : m_json(checkedObject(std::move(object))) {}

bool Payload::operator==(const Payload& other) const
{
    // Copies share one object, which settles equality without walking the keys.
    if (m_json == other.m_json)
        return true;
    const nlohmann::ordered_json& mine = *m_json;
    const nlohmann::ordered_json& theirs = *other.m_json;
    // With equal sizes and unique keys, finding each of our keys on the other side proves the key
    // sets match.
    if (mine.size() != theirs.size())
        return false;
    for (auto it = mine.begin(); it != mine.end(); ++it) {
        const auto found = theirs.find(it.key());
        if (found == theirs.end() || !(*found == it.value()))
            return false;
    }
    return true;
}

} // namespace tallyra
