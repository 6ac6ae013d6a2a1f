#include "shared/domain/cuit.h"

#include <algorithm>

namespace tallyra {

QString Cuit::asciiDigitsOnly(const QString& text)
{
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    // Stored numbers are digits already: the same text back, without a copy (lists map thousands).
    if (std::all_of(text.cbegin(), text.cend(), isDigit))
        return text;
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (isDigit(c))
            digits += c;
    }
    return digits;
}

namespace {

enum class Fault { none, length, checkDigit };

// What keeps the digits from being a CUIT, without throwing: a list reads thousands of stored
// numbers, some of them written before the check digit was checked.
Fault faultOf(const QString& digits)
{
    if (digits.size() != 11)
        return Fault::length;
    static constexpr int weights[10] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
    int sum = 0;
    for (int i = 0; i < 10; ++i)
        sum += weights[i] * (digits.at(i).unicode() - '0');
    const int remainder = sum % 11;
    const int check = remainder == 0 ? 0 : 11 - remainder;
    // A check digit of 10 cannot be written, so such a number never exists.
    if (check == 10 || check != digits.at(10).unicode() - '0')
        return Fault::checkDigit;
    return Fault::none;
}

} // namespace

Cuit Cuit::parse(const QString& text)
{
    QString digits = asciiDigitsOnly(text);
    switch (faultOf(digits)) {
    case Fault::length:
        throw InvalidCuitFormat(QStringLiteral("CUIT debe tener 11 dígitos: ") + text);
    case Fault::checkDigit:
        throw InvalidCuitChecksum(QStringLiteral("Dígito verificador inválido: ") + text);
    case Fault::none:
        break;
    }
    return Cuit(std::move(digits));
}

std::optional<Cuit> Cuit::tryParse(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    QString digits = asciiDigitsOnly(*text);
    if (faultOf(digits) != Fault::none)
        return std::nullopt;
    return Cuit(std::move(digits));
}

QString Cuit::toString() const
{
    return m_digits.left(2) + QLatin1Char('-') + m_digits.mid(2, 8) + QLatin1Char('-') + m_digits.mid(10);
}

} // namespace tallyra
