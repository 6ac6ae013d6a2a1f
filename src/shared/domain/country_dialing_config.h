#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace tallyra {

// One of the 19 Latin-American countries whose mobile numbers the system accepts.
class CountryDialingConfig {
public:
    CountryDialingConfig(QString isoCode, QString dialCode, QString name, int localDigits, QString example,
                         QString mobilePrefix = {});

    // The table, in the order of the phone input's country list.
    static const QList<CountryDialingConfig>& all();
    static const CountryDialingConfig& argentina();
    // The country whose full number the digits form; the longest dial code wins,
    // the earlier row between codes of equal length.
    static std::optional<CountryDialingConfig> fromDigits(const QString& digits);

    const QString& isoCode() const { return m_isoCode; }
    const QString& dialCode() const { return m_dialCode; }
    const QString& name() const { return m_name; }
    // The two regional-indicator symbols of the ISO code.
    const QString& flag() const { return m_flag; }
    int localDigits() const { return m_localDigits; }
    const QString& example() const { return m_example; }
    const QString& mobilePrefix() const { return m_mobilePrefix; }
    // "+" followed by the dial code and the mobile prefix ("+54").
    QString fullDialPrefix() const;

    bool operator==(const CountryDialingConfig& other) const
    {
        return m_isoCode == other.m_isoCode && m_dialCode == other.m_dialCode;
    }

private:
    QString m_isoCode;
    QString m_dialCode;
    QString m_name;
    QString m_flag;
    int m_localDigits;
    QString m_example;
    QString m_mobilePrefix;
};

inline size_t qHash(const CountryDialingConfig& country, size_t seed = 0) noexcept
{
    return qHashMulti(seed, country.isoCode(), country.dialCode());
}

} // namespace tallyra
