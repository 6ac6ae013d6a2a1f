/*
 * Holds the fixed table of countries with their dialling codes, and finds the country that a
 * complete number belongs to. The table is built once, on first use, and each row derives its flag
 * from its ISO code at that moment. A lookup walks the whole table, testing total length and
 * leading digits, and hands back a copy of the best row.
 */
#include "shared/domain/country_dialing_config.h"

namespace tallyra {

namespace {

// Expects capital letters A to Z. Each is shifted by its distance from A, so "AR" gives U+1F1E6
// and, 17 further on, U+1F1F7; other characters would land on unrelated code points.
QString flagOf(const QString& isoCode)
{
    QString flag;
    for (const QChar letter : isoCode) {
        const char32_t indicator = 0x1F1E6 + (letter.unicode() - u'A');
        // These symbols lie beyond 16 bits, so each becomes a surrogate pair and a two-letter code
        // yields four QChars.
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}

} // namespace

// The flag is computed from the member because the parameter has already been moved from. This
// relies on m_isoCode being declared before m_flag, as members are initialised in declaration
// order.
CountryDialingConfig::CountryDialingConfig(QString isoCode, QString dialCode, QString name, int localDigits,
                                           QString example, QString mobilePrefix)
    : m_isoCode(std::move(isoCode))
    , m_dialCode(std::move(dialCode))
    , m_name(std::move(name))
    , m_flag(flagOf(m_isoCode))
    , m_localDigits(localDigits)
    , m_example(std::move(example))
    , m_mobilePrefix(std::move(mobilePrefix))
{
}

const QList<CountryDialingConfig>& CountryDialingConfig::all()
{
    // Argentina must stay in the first row, because argentina() returns the front of the list. No
    // row gives a mobile prefix, so the empty default applies to them all.
    static const QList<CountryDialingConfig> table = {
        {QStringLiteral("AR"), QStringLiteral("54"), QStringLiteral("Argentina"), 10, QStringLiteral("11 1234-5678")},
        {QStringLiteral("BO"), QStringLiteral("591"), QStringLiteral("Bolivia"), 8, QStringLiteral("71234567")},
        {QStringLiteral("BR"), QStringLiteral("55"), QStringLiteral("Brasil"), 11, QStringLiteral("11 91234-5678")},
        {QStringLiteral("CL"), QStringLiteral("56"), QStringLiteral("Chile"), 9, QStringLiteral("9 1234 5678")},
        {QStringLiteral("CO"), QStringLiteral("57"), QStringLiteral("Colombia"), 10, QStringLiteral("312 345 6789")},
        {QStringLiteral("CR"), QStringLiteral("506"), QStringLiteral("Costa Rica"), 8, QStringLiteral("6123 4567")},
        {QStringLiteral("CU"), QStringLiteral("53"), QStringLiteral("Cuba"), 8, QStringLiteral("5123 4567")},
        {QStringLiteral("DO"), QStringLiteral("1809"), QStringLiteral("Rep. Dominicana"), 7, QStringLiteral("234 5678")},
        {QStringLiteral("EC"), QStringLiteral("593"), QStringLiteral("Ecuador"), 9, QStringLiteral("99 123 4567")},
        {QStringLiteral("GT"), QStringLiteral("502"), QStringLiteral("Guatemala"), 8, QStringLiteral("5123 4567")},
        {QStringLiteral("HN"), QStringLiteral("504"), QStringLiteral("Honduras"), 8, QStringLiteral("9123 4567")},
        {QStringLiteral("MX"), QStringLiteral("52"), QStringLiteral("México"), 10, QStringLiteral("55 1234 5678")},
        {QStringLiteral("NI"), QStringLiteral("505"), QStringLiteral("Nicaragua"), 8, QStringLiteral("8123 4567")},
        {QStringLiteral("PA"), QStringLiteral("507"), QStringLiteral("Panamá"), 8, QStringLiteral("6123 4567")},
        {QStringLiteral("PE"), QStringLiteral("51"), QStringLiteral("Perú"), 9, QStringLiteral("912 345 678")},
        {QStringLiteral("PY"), QStringLiteral("595"), QStringLiteral("Paraguay"), 9, QStringLiteral("961 234 567")},
        {QStringLiteral("SV"), QStringLiteral("503"), QStringLiteral("El Salvador"), 8, QStringLiteral("7123 4567")},
        {QStringLiteral("UY"), QStringLiteral("598"), QStringLiteral("Uruguay"), 8, QStringLiteral("91 234 567")},
        {QStringLiteral("VE"), QStringLiteral("58"), QStringLiteral("Venezuela"), 10, QStringLiteral("412 123 4567")},
    };
    return table;
}

const CountryDialingConfig& CountryDialingConfig::argentina()
{
    return all().front();
}

// Takes bare digits: a leading plus or a space would defeat the prefix and length tests. For
// example, 541112345678 has 12 digits, which is Argentina's 2 of dial code plus 10 local ones.
std::optional<CountryDialingConfig> CountryDialingConfig::fromDigits(const QString& digits)
{
    const CountryDialingConfig* best = nullptr;
    // Starting at zero with a strict comparison below means a later row replaces the best one just
    // when its prefix is longer.
    qsizetype bestLength = 0;
    for (const CountryDialingConfig& country : all()) {
        // Compared in place: a joined prefix text per country would cost an allocation per call.
        const qsizetype prefixLength = country.m_dialCode.size() + country.m_mobilePrefix.size();
        // The expected length adds the dial code alone, so a mobile prefix counts as part of
        // localDigits. The dial code test has to come before sliced(), which requires a text at
        // least that long.
        if (prefixLength > bestLength && digits.size() == country.m_localDigits + country.m_dialCode.size()
            && digits.startsWith(country.m_dialCode)
            && QStringView(digits).sliced(country.m_dialCode.size()).startsWith(country.m_mobilePrefix)) {
            best = &country;
            bestLength = prefixLength;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

QString CountryDialingConfig::fullDialPrefix() const
{
    return QStringLiteral("+") + m_dialCode + m_mobilePrefix;
}

} // namespace tallyra
