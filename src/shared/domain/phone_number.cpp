#include "shared/domain/phone_number.h"

#include "shared/domain/cuit.h"

namespace tallyra {

namespace {

bool beginsWithListedDialCode(const QString& digits)
{
    // Dial code and mobile prefix compared in place: no joined text per country and number.
    for (const CountryDialingConfig& country : CountryDialingConfig::all()) {
        const QString& dialCode = country.dialCode();
        if (digits.startsWith(dialCode) && QStringView(digits).sliced(dialCode.size()).startsWith(country.mobilePrefix()))
            return true;
    }
    return false;
}

} // namespace

PhoneNumber PhoneNumber::parse(const QString& text)
{
    QString digits = Cuit::asciiDigitsOnly(text);
    if (digits.isEmpty())
        throw InvalidPhoneNumberFormat(QStringLiteral("Número vacío: ") + text);

    // An Argentine number typed without its country code. One that begins with a
    // listed dial code is already international (Argentine national numbers never
    // begin with 5 or 1809); prefixing it would refuse valid short foreign numbers.
    if (!beginsWithListedDialCode(digits) && digits.size() >= 8 && digits.size() <= 11)
        digits.prepend(QStringLiteral("54"));
    // The mobile 9 after 54 is not part of the stored number.
    if (digits.size() == 13 && digits.startsWith(QStringLiteral("549")))
        digits.remove(2, 1);

    if (!CountryDialingConfig::fromDigits(digits))
        throw InvalidPhoneNumberFormat(QStringLiteral("Número no reconocido como móvil latinoamericano: ") + text);
    return PhoneNumber(std::move(digits));
}

std::optional<PhoneNumber> PhoneNumber::tryParse(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    try {
        return parse(*text);
    } catch (const InvalidPhoneNumberFormat&) {
        return std::nullopt;
    }
}

QString PhoneNumber::toString() const
{
    const std::optional<CountryDialingConfig> country = CountryDialingConfig::fromDigits(m_digits);
    if (!country)
        return QStringLiteral("+") + m_digits;
    const QString local = m_digits.mid(country->dialCode().size() + country->mobilePrefix().size());
    if (country->isoCode() == QLatin1String("AR")) {
        return QStringLiteral("+") + country->dialCode() + QLatin1Char(' ') + local.left(2) + QLatin1Char(' ')
            + local.mid(2, 4) + QLatin1Char('-') + local.mid(6);
    }
    return country->fullDialPrefix() + QLatin1Char(' ') + local;
}

} // namespace tallyra
