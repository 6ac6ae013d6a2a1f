#include "shared/redaction/pii_redactor.h"

#include <gtest/gtest.h>

namespace tallyra {

namespace {

struct RedactionCase {
    const char16_t* input;
    const char16_t* expected;
};

} // namespace

TEST(PiiRedactorTest, DefaultRulesInTheirOrder)
{
    const RedactionCase cases[] = {
        // Nothing to hide.
        {u"", u""},
        {u"SqliteException: no such table clients", u"SqliteException: no such table clients"},
        // Message bodies: the body stops before the next blank-separated key=, then the phone goes.
        {u"body=Hola qué tal to=5491112345678", u"body=[body-length=12] to=+54 9 ***"},
        {u"BODY=a b c=d", u"BODY=[body-length=3] c=d"},
        {u"body=Hola\nbody=Chau", u"body=[body-length=4]\nbody=[body-length=4]"},
        {u"text=\"Pagá antes del 10\" id=3", u"text=\"[body-length=17]\" id=3"},
        {u"text=\"\"", u"text=\"[body-length=0]\""},
        {u"flatBody:   Hola\nsiguiente línea", u"flatBody:   [body-length=4]\nsiguiente línea"},
        {u"flatBody: Hola\r\nfin", u"flatBody: [body-length=4]\r\nfin"},
        // A body hides everything in it, e-mail addresses included.
        {u"body=escribime a ana@x.com to=1", u"body=[body-length=21] to=1"},
        // Web tokens: three parts of at least ten after eyJ.
        {u"Bearer eyJhbGciOiJIUzI1.eyJzdWIiOiIxMjM0.SflKxwRJSMeKKF2QT4", u"Bearer <jwt>"},
        {u"eyJhbGciOiJIUzI1.eyJzdWIiO.SflKxwRJSMeKKF2QT4", u"eyJhbGciOiJIUzI1.eyJzdWIiO.SflKxwRJSMeKKF2QT4"},
        {u"eyJhbGciOiJIUzI1.eyJzdWIiOiIxMjM0.SflKxwRJS", u"eyJhbGciOiJIUzI1.eyJzdWIiOiIxMjM0.SflKxwRJS"},
        // The token goes whole before its hexadecimal part could become a hash.
        {u"eyJhbGciOiJIUzI1.0123456789abcdef0123456789abcdef.SflKxwRJSMeKKF2QT4", u"<jwt>"},
        // CUITs.
        {u"20-12345678-6 y 20123456786", u"<cuit> y <cuit>"},
        {u"cuit=33123456789;", u"cuit=<cuit>;"},
        {u"21-12345678-6", u"21-12345678-6"},
        {u"120123456786", u"120123456786"},
        // The CUIT goes first, so what is left is no longer an e-mail address.
        {u"20123456786@mail.com", u"<cuit>@mail.com"},
        // E-mail addresses.
        {u"para: Ana.Perez+afip@Estudio.com.ar,", u"para: <email>,"},
        {u"user@localhost", u"user@localhost"},
        // Phones.
        {u"+54 9 11 1234-5678", u"+54 9 ***"},
        {u"tel 54 9 (221) 456-7890.", u"tel +54 9 ***."},
        {u"+1 (809) 234-5678", u"+54 9 ***"},
        {u"11 1234-5678", u"11 1234-5678"},
        {u"+598 91 234 567", u"+598 91 234 567"},
        // A UUID that begins like an Argentine mobile number loses that part to the phone rule.
        {u"54911234-5678-4abc-8def-0123456789ab", u"+54 9 ***-4abc-8def-0123456789ab"},
        // UUIDs.
        {u"tenant ffffffff-ffff-ffff-ffff-ffffffffffff", u"tenant <tenant-***>"},
        {u"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", u"<tenant-***>"},
        // Generated ids: 25 characters, a lower-case c first, case-sensitive.
        {u"client cjld2cjxh0000qzrmn831i7rn", u"client <id-***>"},
        {u"Cjld2cjxh0000qzrmn831i7rn", u"Cjld2cjxh0000qzrmn831i7rn"},
        {u"cjld2cjxh0000qzrmn831i7r", u"cjld2cjxh0000qzrmn831i7r"},
        // Amounts of a million or more.
        {u"saldo $ 1.234.567,89 pendiente", u"saldo <monto-***> pendiente"},
        {u"$1,234,567", u"<monto-***>"},
        {u"$ 999.999,99", u"$ 999.999,99"},
        // Long hexadecimal strings.
        {u"sha deadbeefdeadbeefdeadbeefdeadbeef", u"sha <hash-***>"},
        {u"DEADBEEFDEADBEEFDEADBEEFDEADBEEF00", u"<hash-***>"},
        {u"deadbeefdeadbeefdeadbeefdeadbee", u"deadbeefdeadbeefdeadbeefdeadbee"},
        // Markers of earlier rules survive the later ones untouched.
        {u"<jwt> <cuit> <email> +54 9 *** <tenant-***> <id-***> <monto-***> <hash-***> [body-length=4]",
         u"<jwt> <cuit> <email> +54 9 *** <tenant-***> <id-***> <monto-***> <hash-***> [body-length=4]"},
        // A replacement is literal text, and the rules apply to every match.
        {u"a@b.io\\1 c@d.io", u"<email>\\1 <email>"},
        // A lone surrogate does not stop the redaction.
        {u"ana@x.com \xD800 20123456786", u"<email> \xFFFD <cuit>"},
    };

    const PiiRedactor redactor = PiiRedactor::withDefaults();
    ASSERT_EQ(redactor.rules().size(), 9u);
    for (const RedactionCase& c : cases) {
        const QString input = QString::fromUtf16(c.input);
        EXPECT_EQ(redactor.redact(input).toStdString(), QString::fromUtf16(c.expected).toStdString());
    }
}

} // namespace tallyra
