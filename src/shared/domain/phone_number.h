#pragma once

#include "shared/domain/country_dialing_config.h"
#include "shared/domain/format_exception.h"

#include <QHashFunctions>
#include <QString>

#include <functional>
#include <optional>

namespace tallyra {

// "Número vacío: " or "Número no reconocido como móvil latinoamericano: ", then the input as typed.
class InvalidPhoneNumberFormat : public FormatException {
public:
    using FormatException::FormatException;
    QString typeName() const override { return QStringLiteral("InvalidPhoneNumberFormat"); }
};

// A mobile number of one of the listed countries, held as its international
// digits without "+" (Argentina: 54 and ten digits, without the mobile 9).
class PhoneNumber {
public:
    static PhoneNumber parse(const QString& text);
    // Nothing for no input, the empty text, or a text that parse refuses.
    static std::optional<PhoneNumber> tryParse(const std::optional<QString>& text);

    const QString& digits() const { return m_digits; }
    std::optional<CountryDialingConfig> country() const { return CountryDialingConfig::fromDigits(m_digits); }
    // Display form: "+54 11 1234-5678", other countries "+52 5512345678".
    QString toString() const;

    bool operator==(const PhoneNumber&) const = default;

private:
    explicit PhoneNumber(QString digits) : m_digits(std::move(digits)) {}

    QString m_digits;
};

inline size_t qHash(const PhoneNumber& phone, size_t seed = 0) noexcept { return ::qHash(phone.digits(), seed); }

} // namespace tallyra

template <>
struct std::hash<tallyra::PhoneNumber> {
    size_t operator()(const tallyra::PhoneNumber& phone) const noexcept { return qHash(phone.digits()); }
};
