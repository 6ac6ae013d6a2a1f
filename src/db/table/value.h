#pragma once

#include <concepts>
#include <optional>
#include <utility>

namespace tallyra::db {

// One slot of a value set: absent, or present with a value (which may be null when the
// column is nullable, i.e. T is std::optional<...>).
template <typename T>
class Value {
public:
    Value() = default;
    template <typename U>
        requires std::constructible_from<T, U&&> && (!std::same_as<std::remove_cvref_t<U>, Value>)
    Value(U&& value) : m_present(true), m_value(std::forward<U>(value)) // NOLINT: implicit on purpose
    {
    }

    static Value absent() { return Value(); }
    bool present() const { return m_present; }
    const T& value() const { return m_value; }
    bool operator==(const Value&) const = default;

private:
    bool m_present = false;
    T m_value{};
};

} // namespace tallyra::db
