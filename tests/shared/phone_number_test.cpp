/*
 * Checks how free text becomes a normalised phone number and how the country table behind it is
 * ordered and searched. Parsing keeps the ASCII digits, settles the country from the dial code and
 * the length, and stores the digits with the dial code in front; display, equality and hashing
 * follow from that. Text that fits no country throws with the original input quoted, or gives no
 * value through tryParse. The table tests pin down the order and lengths that parsing and the
 * positions used in tests depend on.
 */
#include "shared/domain/phone_number.h"

#include <gtest/gtest.h>

#include <QHash>

namespace tallyra {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(PhoneNumberTest, EveryCountryNormalisesAndDisplays)
{
    // Just the Argentine number is grouped for display; the others show the dial code and then the
    // local digits unbroken. The Dominican dial code includes the area digits, so +1 809 234 5678
    // is shown as +1809 2345678.
    const struct {
        const char* input;
        const char* iso;
        const char* digits;
        const char* display;
    } cases[] = {
        {"+54 11 1234-5678", "AR", "541112345678", "+54 11 1234-5678"},
        {"+591 71234567", "BO", "59171234567", "+591 71234567"},
        {"+55 11 91234-5678", "BR", "5511912345678", "+55 11912345678"},
        {"+56 9 1234 5678", "CL", "56912345678", "+56 912345678"},
        {"+57 312 345 6789", "CO", "573123456789", "+57 3123456789"},
        {"+506 6123 4567", "CR", "50661234567", "+506 61234567"},
        {"+53 5123 4567", "CU", "5351234567", "+53 51234567"},
        {"+1 809 234 5678", "DO", "18092345678", "+1809 2345678"},
        {"+593 99 123 4567", "EC", "593991234567", "+593 991234567"},
        {"+502 5123 4567", "GT", "50251234567", "+502 51234567"},
        {"+504 9123 4567", "HN", "50491234567", "+504 91234567"},
        {"+52 55 1234 5678", "MX", "525512345678", "+52 5512345678"},
        {"+505 8123 4567", "NI", "50581234567", "+505 81234567"},
        {"+507 6123 4567", "PA", "50761234567", "+507 61234567"},
        {"+51 912 345 678", "PE", "51912345678", "+51 912345678"},
        {"+595 961 234 567", "PY", "595961234567", "+595 961234567"},
        {"+503 7123 4567", "SV", "50371234567", "+503 71234567"},
        {"+598 91 234 567", "UY", "59891234567", "+598 91234567"},
        {"+58 412 123 4567", "VE", "584121234567", "+58 4121234567"},
    };
    for (const auto& c : cases) {
        const PhoneNumber phone = PhoneNumber::parse(s(c.input));
        EXPECT_EQ(phone.digits(), s(c.digits)) << c.input;
        EXPECT_EQ(phone.toString(), s(c.display)) << c.input;
        // The country can be absent, so it is asserted before it is dereferenced on the next line.
        ASSERT_TRUE(phone.country()) << c.input;
        EXPECT_EQ(phone.country()->isoCode(), s(c.iso)) << c.input;
        // The stored digits read back to the same number.
        EXPECT_EQ(PhoneNumber::parse(phone.digits()), phone) << c.input;
    }
}

TEST(PhoneNumberTest, ArgentineForms)
{
    // The normal form is 54 plus ten local digits, twelve in all. Ten digits such as 3515551234
    // get the 54 put in front; eleven starting with 9 lose the 9 first; thirteen starting with 549
    // lose the 9 after the country code. Letters and punctuation around the digits are ignored.
    const struct {
        const char* input;
        const char* digits;
    } cases[] = {
        {"11 1234-5678", "541112345678"},       // ten digits without the country code
        {"+54 9 11 1234-5678", "541112345678"}, // mobile 9 dropped
        {"5491112345678", "541112345678"},
        {"541112345678", "541112345678"},
        {"9 11 1234-5678", "541112345678"}, // eleven digits with the 9, no country code
        {"351 555-1234", "543515551234"},
        {"Cel: 11-1234-5678 (Juan)", "541112345678"},
    };
    for (const auto& c : cases) {
        const PhoneNumber phone = PhoneNumber::parse(s(c.input));
        EXPECT_EQ(phone.digits(), s(c.digits)) << c.input;
    }
    EXPECT_EQ(PhoneNumber::parse(s("11 1234-5678")).toString(), s("+54 11 1234-5678"));
    EXPECT_EQ(PhoneNumber::parse(s("5491112345678")), PhoneNumber::parse(s("541112345678")));
    // Different spellings of one number compare equal, so they must also hash alike, or a QHash
    // keyed by number could hold the same phone twice.
    EXPECT_EQ(qHash(PhoneNumber::parse(s("5491112345678"))), qHash(PhoneNumber::parse(s("541112345678"))));
    EXPECT_NE(PhoneNumber::parse(s("541112345678")), PhoneNumber::parse(s("541112345679")));
}

TEST(PhoneNumberTest, ShortInternationalNumbersKeepTheirCountry)
{
    // 8 to 11 digits that begin with a listed dial code are not Argentine numbers
    // missing their 54: they must not be prefixed (and then refused).
    const struct {
        const char* input;
        const char* digits;
    } cases[] = {
        {"+598 91 234 567", "59891234567"},
        {"59891234567", "59891234567"},
        {"+56 9 1234 5678", "56912345678"},
        {"5351234567", "5351234567"},
        {"18092345678", "18092345678"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhoneNumber::parse(s(c.input)).digits(), s(c.digits)) << c.input;

    // A foreign number of the wrong length is refused rather than read as Argentine.
    EXPECT_THROW(PhoneNumber::parse(s("+598 91 234 5678")), InvalidPhoneNumberFormat);
    // Ten digits would be the length of a local Argentine number, but these begin with Brazil's
    // 55, which needs eleven more digits and gets eight. The dial code wins and the number is
    // refused.
    EXPECT_THROW(PhoneNumber::parse(s("5512345678")), InvalidPhoneNumberFormat);
}

TEST(PhoneNumberTest, RefusalsQuoteTheInput)
{
    // There are two kinds of refusal. Text without a single ASCII digit counts as empty, whatever
    // else it holds; text with digits that match no country's dial code and length is
    // unrecognised. 54111234567 is one digit short of the twelve Argentina needs, and 011
    // 1234-5678 has eleven digits but starts with 0, not with the mobile 9.
    const struct {
        const char* input;
        const char* prefix;
    } cases[] = {
        {"-", "Número vacío: "},
        {"sin teléfono", "Número vacío: "},
        {"   ", "Número vacío: "},
        {"１２３４５６７８９０", "Número vacío: "}, // full-width digits are not digits here
        {"😀", "Número vacío: "},
        {"1234567", "Número no reconocido como móvil latinoamericano: "},
        {"54111234567", "Número no reconocido como móvil latinoamericano: "},
        {"+54 11 1234-56789", "Número no reconocido como móvil latinoamericano: "},
        {"011 1234-5678", "Número no reconocido como móvil latinoamericano: "},
        {"+1 212 555 0100", "Número no reconocido como móvil latinoamericano: "},
    };
    for (const auto& c : cases) {
        const QString input = s(c.input);
        // The exception is caught by hand because its text is compared too. If parse returns
        // normally, ADD_FAILURE records that and the loop goes on to the next row.
        try {
            PhoneNumber::parse(input);
            ADD_FAILURE() << c.input << " accepted";
        } catch (const InvalidPhoneNumberFormat& e) {
            // The quoted input is the untouched text, with its blanks and punctuation, not the
            // digits extracted from it.
            EXPECT_EQ(e.message(), s(c.prefix) + input) << c.input;
            EXPECT_EQ(e.toString(), QStringLiteral("FormatException: ") + s(c.prefix) + input) << c.input;
        }
    }
}

TEST(PhoneNumberTest, TryParse)
{
    // Absent, empty and unusable input all give no value instead of an exception, so a caller has
    // one case to handle.
    EXPECT_FALSE(PhoneNumber::tryParse(std::nullopt));
    EXPECT_FALSE(PhoneNumber::tryParse(QString()));
    EXPECT_FALSE(PhoneNumber::tryParse(s("-")));
    EXPECT_FALSE(PhoneNumber::tryParse(s("1234567")));
    // Very long input must be refused the same way, both when it is all digits and when, as in the
    // next line, it holds none.
    EXPECT_FALSE(PhoneNumber::tryParse(QString(1'000'000, QLatin1Char('5'))));
    EXPECT_FALSE(PhoneNumber::tryParse(QString(1'000'000, QChar(0x00E9))));
    EXPECT_EQ(PhoneNumber::tryParse(s("11 1234-5678"))->digits(), s("541112345678"));
}

TEST(CountryDialingConfigTest, TableOrderAndFields)
{
    const QList<CountryDialingConfig>& all = CountryDialingConfig::all();
    QStringList isoCodes;
    for (const CountryDialingConfig& country : all) {
        isoCodes << country.isoCode();
        EXPECT_TRUE(country.mobilePrefix().isEmpty());
        // Each example holds exactly the country's number of local digits.
        int exampleDigits = 0;
        for (const QChar c : country.example())
            exampleDigits += c.isDigit() ? 1 : 0;
        EXPECT_EQ(exampleDigits, country.localDigits()) << country.isoCode().toStdString();
    }
    // The order is fixed here because positions are used as indexes: 7 is DO, 11 is MX and 17 is
    // UY below, and the country selector's tests rely on it too. A new country inserted in the
    // middle shifts those numbers.
    EXPECT_EQ(isoCodes.join(QLatin1Char(',')),
              s("AR,BO,BR,CL,CO,CR,CU,DO,EC,GT,HN,MX,NI,PA,PE,PY,SV,UY,VE"));

    const CountryDialingConfig& ar = CountryDialingConfig::argentina();
    EXPECT_EQ(ar.isoCode(), s("AR"));
    EXPECT_EQ(ar.name(), s("Argentina"));
    EXPECT_EQ(ar.example(), s("11 1234-5678"));
    EXPECT_EQ(ar.localDigits(), 10);
    EXPECT_EQ(ar.fullDialPrefix(), s("+54"));
    EXPECT_EQ(ar.flag(), s("🇦🇷"));
    EXPECT_EQ(all.at(7).fullDialPrefix(), s("+1809"));
    EXPECT_EQ(all.at(7).name(), s("Rep. Dominicana"));
    EXPECT_EQ(all.at(11).name(), s("México"));
    EXPECT_EQ(all.at(11).flag(), s("🇲🇽"));
    EXPECT_EQ(all.at(17).flag(), s("🇺🇾"));
}

TEST(CountryDialingConfigTest, EqualityByIsoAndDialCode)
{
    const CountryDialingConfig& ar = CountryDialingConfig::argentina();
    // Name, local length and example all differ here, yet the two are equal, since identity is the
    // ISO code together with the dial code. The next line changes just the dial code and that is
    // enough to make them unequal.
    EXPECT_EQ(ar, CountryDialingConfig(s("AR"), s("54"), s("Otro nombre"), 8, s("1")));
    EXPECT_NE(ar, CountryDialingConfig(s("AR"), s("55"), s("Argentina"), 10, s("11 1234-5678")));
    // The hash must ignore the same fields that equality ignores.
    EXPECT_EQ(qHash(ar), qHash(CountryDialingConfig(s("AR"), s("54"), s("x"), 1, s("1"))));
}

// A match needs the dial code and the exact total length. Argentina takes 2 + 10 = 12 digits, so
// the same prefix with 11 or 13 finds nothing; the Dominican Republic takes 4 + 7 = 11.
TEST(CountryDialingConfigTest, FromDigits)
{
    EXPECT_EQ(CountryDialingConfig::fromDigits(s("18091234567"))->isoCode(), s("DO"));
    EXPECT_EQ(CountryDialingConfig::fromDigits(s("541112345678"))->isoCode(), s("AR"));
    EXPECT_FALSE(CountryDialingConfig::fromDigits(s("54111234567")));
    EXPECT_FALSE(CountryDialingConfig::fromDigits(s("5411123456789")));
    EXPECT_FALSE(CountryDialingConfig::fromDigits(QString()));
    EXPECT_EQ(CountryDialingConfig::fromDigits(s("5511912345678"))->isoCode(), s("BR"));
}

} // namespace
} // namespace tallyra
