#pragma once

#include "shared/domain/format_exception.h"

#include <QHashFunctions>
#include <QString>

#include <functional>
#include <optional>

namespace tallyra {

// Wrong number of digits; the message quotes the input as typed.
class InvalidCuitFormat : public FormatException {
public:
    using FormatException::FormatException;
    QString typeName() const override { return QStringLiteral("InvalidCuitFormat"); }
};

// Eleven digits whose check digit does not match; the message quotes the input as typed.
class InvalidCuitChecksum : public FormatException {
public:
    using FormatException::FormatException;
    QString typeName() const override { return QStringLiteral("InvalidCuitChecksum"); }
};

// The Argentine tax id: eleven digits with a modulo-11 check digit.
class Cuit {
public:
    // Keeps only the ASCII digits; any punctuation is accepted.
    static Cuit parse(const QString& text);
    // Nothing for no input, the empty text, or a text that parse refuses.
    static std::optional<Cuit> tryParse(const std::optional<QString>& text);

    // Every character that is not an ASCII digit removed (shared with phone numbers).
    static QString asciiDigitsOnly(const QString& text);

    // The eleven digits, as stored.
    const QString& digits() const { return m_digits; }
    // "XX-XXXXXXXX-X".
    QString toString() const;

    bool operator==(const Cuit&) const = default;

private:
    explicit Cuit(QString digits) : m_digits(std::move(digits)) {}

    QString m_digits;
};

inline size_t qHash(const Cuit& cuit, size_t seed = 0) noexcept { return ::qHash(cuit.digits(), seed); }

} // namespace tallyra

template <>
struct std::hash<tallyra::Cuit> {
    size_t operator()(const tallyra::Cuit& cuit) const noexcept { return qHash(cuit.digits()); }
};
