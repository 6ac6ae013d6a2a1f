#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace tallyra {

// The state of an audited entity before or after a change: a JSON object whose keys keep the
// order they were built in (that order is how it is stored). Immutable and cheap to copy.
class Payload {
public:
    // An empty object.
    Payload();
    // Throws ArgumentError unless `object` is a JSON object.
    Payload(const nlohmann::ordered_json& object); // NOLINT: implicit, so a snapshot passes as an optional payload
    Payload(nlohmann::ordered_json&& object);      // NOLINT

    const nlohmann::ordered_json& json() const { return *m_json; }

    // Same keys in any order, each with an equal value.
    bool operator==(const Payload& other) const;

private:
    std::shared_ptr<const nlohmann::ordered_json> m_json;
};

} // namespace tallyra
