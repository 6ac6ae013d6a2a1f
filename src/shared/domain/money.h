#pragma once

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

#include <compare>
#include <cstddef>
#include <functional>

namespace tallyra {

// An amount of Argentine pesos in whole cents. Never floating point.
class Money {
public:
    constexpr explicit Money(qint64 cents) : m_cents(cents) {}

    constexpr qint64 cents() const { return m_cents; }

    // Plain 64-bit two's-complement arithmetic (wraps instead of undefined overflow).
    constexpr Money operator+(Money other) const { return Money(wrap(quint64(m_cents) + quint64(other.m_cents))); }
    constexpr Money operator-(Money other) const { return Money(wrap(quint64(m_cents) - quint64(other.m_cents))); }
    constexpr Money operator-() const { return Money(wrap(quint64(0) - quint64(m_cents))); }

    constexpr bool operator==(const Money&) const = default;
    constexpr auto operator<=>(const Money&) const = default;

    // Technical form for logs: "-ARS 0.05", "ARS 1234.56".
    QString toString() const;

private:
    static constexpr qint64 wrap(quint64 value) { return static_cast<qint64>(value); }

    qint64 m_cents;
};

// The amount as the user sees it: "1.234,56 $" (non-breaking space before "$"),
// "-50,00 $" for a negative amount.
QString formatPesos(Money amount);

inline size_t qHash(Money money, size_t seed = 0) noexcept { return ::qHash(money.cents(), seed); }

} // namespace tallyra

template <>
struct std::hash<tallyra::Money> {
    size_t operator()(tallyra::Money money) const noexcept { return std::hash<qint64>()(money.cents()); }
};
