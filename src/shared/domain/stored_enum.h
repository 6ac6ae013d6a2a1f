#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace tallyra {

// Enumerations stored as text codes. Each one specialises these for itself:
//   fromCode<E>(code)      the value whose code equals the text exactly, or nothing;
//   parseOrThrow<E>(code)  the same, or an ArgumentValueError naming "code";
//   enumValues<E>()        every value in declaration order.
template <typename E>
std::optional<E> fromCode(QStringView code);
template <typename E>
E parseOrThrow(QStringView code);
template <typename E>
const QList<E>& enumValues();

namespace detail {

template <typename E>
struct StoredEnumEntry {
    E value;
    const char16_t* name;
    const char16_t* code;
    const char16_t* label;
};

template <typename E, std::size_t N>
std::optional<E> findByCode(const std::array<StoredEnumEntry<E>, N>& table, QStringView code)
{
    for (const auto& entry : table) {
        if (QStringView(entry.code) == code)
            return entry.value;
    }
    return std::nullopt;
}

template <typename E, std::size_t N>
const StoredEnumEntry<E>& entryOf(const std::array<StoredEnumEntry<E>, N>& table, E value)
{
    return table[static_cast<std::size_t>(value)];
}

template <typename E, std::size_t N>
QList<E> valuesOf(const std::array<StoredEnumEntry<E>, N>& table)
{
    QList<E> values;
    for (const auto& entry : table)
        values.append(entry.value);
    return values;
}

[[noreturn]] void throwUnknownCode(const QString& message, QStringView code);

} // namespace detail

} // namespace tallyra
