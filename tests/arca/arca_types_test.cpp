/*
 * Pins down how the arca value types check, normalise and print themselves, and which texts their
 * errors carry. The cases build values directly, with no files, database or network. Refusals are
 * tested by catching the expected exception type and comparing its message; an accepted value
 * reaches ADD_FAILURE, and another exception type escapes the test body, which GoogleTest counts
 * as a failure too. Many texts are compared whole, so rewording one means changing its test as
 * well.
 */
#include "arca/domain/arca_error.h"
#include "arca/domain/arca_types.h"
#include "shared/domain/argument_value_error.h"
#include "shared/domain/format_exception.h"

#include <gtest/gtest.h>

using namespace tallyra;

TEST(CertificateFingerprintTest, NormalisesCaseAndBlanks)
{
    // Two characters repeated 32 times give the 64 digits. With the blanks around them the input
    // is longer, so it passes only if trimming comes before the length check.
    const QString hex = QStringLiteral("AB").repeated(32);
    EXPECT_EQ(CertificateFingerprint(QStringLiteral("  ") + hex + QStringLiteral("\n")).value(),
              QStringLiteral("ab").repeated(32));
}

TEST(CertificateFingerprintTest, RefusesAnythingButSixtyFourHexDigitsQuotingTheInput)
{
    // One digit short, one too many, the right length with a letter outside a to f, and a null
    // string.
    for (const QString& input : QStringList{QStringLiteral("a").repeated(63), QStringLiteral("a").repeated(65),
                                 QStringLiteral("a").repeated(63) + QStringLiteral("g"), QString()}) {
        try {
            CertificateFingerprint fingerprint(input);
            ADD_FAILURE() << "accepted " << input.toStdString();
        } catch (const FormatException& error) {
            // The message quotes the input untouched; for the null string it ends right after
            // "got: ".
            EXPECT_EQ(error.message(), QStringLiteral("CertificateFingerprint must be a 64-char hex string, got: ") + input);
        }
    }
}

TEST(CsrSubjectTest, ChecksNamesInOrder)
{
    const Cuit cuit = Cuit::parse(QStringLiteral("20-12345678-6"));
    // 64 characters is the longest organisation name taken; the first case below is the same text
    // with one more.
    EXPECT_NO_THROW(CsrSubject(cuit, QStringLiteral("O").repeated(64), QStringLiteral("tallyra")));
    struct Case {
        QString organization;
        QString common;
        QString field;
        QString message;
    };
    // The third case has both names blank and blames organizationName, which fixes the order: the
    // organisation is checked before the common name. Three spaces count as empty, not as a text
    // of length 3.
    const Case cases[] = {
        {QStringLiteral("O").repeated(65), QStringLiteral("x"), QStringLiteral("organizationName"),
         QStringLiteral("máximo 64 caracteres")},
        {QStringLiteral("   "), QStringLiteral("x"), QStringLiteral("organizationName"),
         QStringLiteral("no puede estar vacío")},
        {QStringLiteral("   "), QString(), QStringLiteral("organizationName"), QStringLiteral("no puede estar vacío")},
        {QStringLiteral("Estudio"), QStringLiteral(" "), QStringLiteral("commonName"),
         QStringLiteral("no puede estar vacío")},
        // The length counts surrounding blanks.
        {QStringLiteral("Estudio"), QStringLiteral(" ") + QStringLiteral("c").repeated(64), QStringLiteral("commonName"),
         QStringLiteral("máximo 64 caracteres")},
    };
    for (const Case& c : cases) {
        try {
            CsrSubject subject(cuit, c.organization, c.common);
            ADD_FAILURE() << "accepted " << c.organization.toStdString();
        } catch (const ArgumentValueError& error) {
            EXPECT_EQ(error.argumentName(), c.field);
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

TEST(CsrSubjectTest, SerialNumberHoldsTheDigitsWithoutDashes)
{
    const CsrSubject subject(Cuit::parse(QStringLiteral("20-12345678-6")), QStringLiteral("Estudio"),
                             QStringLiteral("tallyra"));
    // The "CUIT " prefix followed by eleven bare digits is the same form the certificate tests put
    // into the serialNumber attribute.
    EXPECT_EQ(subject.serialNumberValue(), QStringLiteral("CUIT 20123456786"));
    EXPECT_EQ(subject.toString(), QStringLiteral("CsrSubject(cuit: 20123456786, O: Estudio, CN: tallyra)"));
}

TEST(AuthTokenTest, TextFormShowsOnlyLengths)
{
    // Both parts are credentials. Comparing the whole text form shows that neither value appears
    // in it, only the lengths 700 and 10.
    const AuthToken token{QStringLiteral("t").repeated(700), QStringLiteral("secretsign")};
    EXPECT_EQ(token.toString(), QStringLiteral("AuthToken(token: [700 chars], sign: [10 chars])"));
}

TEST(StoredStatusTest, UnknownTextsReadAsTheDefault)
{
    // An unrecognised status does not throw: "suspended" and a missing value both become active. A
    // new status text therefore has to be added to the reader as well, or it will read as active
    // without notice.
    EXPECT_EQ(arcaCredentialsStatusFromText(QStringLiteral("suspended")), ArcaCredentialsStatus::active);
    EXPECT_EQ(arcaCredentialsStatusFromText(std::nullopt), ArcaCredentialsStatus::active);
    EXPECT_EQ(arcaCredentialsStatusFromText(QStringLiteral("revoked")), ArcaCredentialsStatus::revoked);
    EXPECT_EQ(delegationStatusFromText(QStringLiteral("pending")), DelegationStatus::unknown);
    // Writing a status and reading it back has to give the same one. If the two functions drifted
    // apart, a stored status would silently come back as unknown.
    for (const DelegationStatus status :
         {DelegationStatus::delegated, DelegationStatus::notDelegated, DelegationStatus::unknown})
        EXPECT_EQ(delegationStatusFromText(delegationStatusText(status)), status);
    EXPECT_EQ(delegationStatusText(DelegationStatus::notDelegated), QStringLiteral("not_delegated"));
    EXPECT_EQ(arcaEnvironmentFromText(QStringLiteral("prod")), ArcaEnvironment::prod);
    // Matching is case-sensitive, so a text that is not exactly "prod" in this respect falls back
    // to homo and does not select prod.
    EXPECT_EQ(arcaEnvironmentFromText(QStringLiteral("PROD")), ArcaEnvironment::homo);
}

TEST(WsaaTokenTest, EqualityAndHashIgnoreTheRowId)
{
    const WsaaToken a{1, QStringLiteral("ws_sr_constancia_inscripcion"), Cuit::parse(QStringLiteral("20123456786")),
                      QDateTime(QDate(2026, 3, 5), QTime(12, 0), QTimeZone::utc()), ArcaEnvironment::homo,
                      std::nullopt};
    WsaaToken b = a;
    b.id = 99;
    EXPECT_EQ(a, b);
    // Equal values must hash equally, or a QHash lookup could miss an entry that differs only in
    // its id.
    EXPECT_EQ(qHash(a), qHash(b));
    b.environment = ArcaEnvironment::prod;
    // The hashes are not compared here, because unequal values may still collide.
    EXPECT_NE(a, b);
}

TEST(ArcaErrorTest, KindsCarryTagTextFormAndUserMessage)
{
    // Both errors carry the tag InvalidFormat, so code cannot tell a wrong passphrase from a
    // broken file by the tag; the user message is what differs.
    const CertificateError format = CertificateError::invalidFormat(QStringLiteral("x"));
    const CertificateError passphrase = CertificateError::wrongPassphrase(QStringLiteral("y"));
    EXPECT_TRUE(format.hasTag(QStringLiteral("InvalidFormat")));
    EXPECT_TRUE(passphrase.hasTag(QStringLiteral("InvalidFormat")));
    EXPECT_NE(format.userMessage(), passphrase.userMessage());
    // The text form is the class name around the technical detail, and the detail opens with the
    // tag.
    EXPECT_EQ(passphrase.toString(), QStringLiteral("CertificateError(InvalidFormat: wrong passphrase — y)"));
    EXPECT_STREQ(format.what(), "CertificateError(InvalidFormat: x)");

    const CertificateError expired = CertificateError::expired(QStringLiteral("05/03/2026"));
    EXPECT_EQ(expired.userMessage(),
              QStringLiteral("El certificado venció el 05/03/2026. Generá uno nuevo desde el sitio de ARCA/AFIP."));
    // The status 503 goes into both texts, while the user message is checked only for the number.
    const NetworkError server = NetworkError::serverError(503, QStringLiteral("down"));
    EXPECT_EQ(server.technicalDetail(), QStringLiteral("ServerError: status=503 detail=down"));
    EXPECT_TRUE(server.userMessage().contains(QStringLiteral("(error 503)")));
    const PadronError notFound = PadronError::cuitNotFound(Cuit::parse(QStringLiteral("20-12345678-6")));
    EXPECT_EQ(notFound.toString(), QStringLiteral("PadronError(CuitNotFound: cuit=20123456786)"));
    EXPECT_EQ(DelegationError::notDelegated(QStringLiteral("ws_sr_padron_a5"), Cuit::parse(QStringLiteral("20123456786")))
                  .technicalDetail(),
              QStringLiteral("NotDelegated: service=ws_sr_padron_a5 cuit=20123456786"));
    EXPECT_EQ(WsaaError::notAuthorized(QStringLiteral("ns1:cms.cert.untrusted"), QStringLiteral("no"))
                  .technicalDetail(),
              QStringLiteral("WsaaNotAuthorized: faultCode=ns1:cms.cert.untrusted faultString=no"));
    EXPECT_EQ(ScrapingError::noCredentials(17).technicalDetail(), QStringLiteral("ScrapingNoCredentials: clientId=17"));
}
