#pragma once

#include "shared/domain/format_exception.h"

#include <QHashFunctions>
#include <QString>

#include <functional>
#include <optional>

namespace tallyra {

// "Email vacío", or "Formato de email inválido: " and the input as typed.
class InvalidEmailFormat : public FormatException {
public:
    using FormatException::FormatException;
    QString typeName() const override { return QStringLiteral("InvalidEmailFormat"); }
};

// An e-mail address, trimmed and in lower case.
class Email {
public:
    static Email parse(const QString& text);
    // Nothing for no input, the empty text, or a text that parse refuses.
    static std::optional<Email> tryParse(const std::optional<QString>& text);

    const QString& address() const { return m_address; }
    QString toString() const { return m_address; }

    bool operator==(const Email&) const = default;

private:
    explicit Email(QString address) : m_address(std::move(address)) {}

    QString m_address;
};

inline size_t qHash(const Email& email, size_t seed = 0) noexcept { return ::qHash(email.address(), seed); }

} // namespace tallyra

template <>
struct std::hash<tallyra::Email> {
    size_t operator()(const tallyra::Email& email) const noexcept { return qHash(email.address()); }
};
