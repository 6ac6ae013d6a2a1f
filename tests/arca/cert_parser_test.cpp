/*
 * Checks CertParser against certificates that OpenSSL builds, and against damaged ones.
 * makeCertificatePem supplies the input, and the expected values come from the key, the DER bytes
 * or the recipe. Refusals go through certificateFailure, which turns the exception into a value
 * whose tag and texts can be compared. The cases also fix the order of the checks: a missing CUIT
 * or a wrong key type is reported ahead of an expired date. The last test feeds in random one-byte
 * damage and allows no exception type but CertificateError.
 */
#include "arca_fixtures.h"

#include "arca/domain/arca_error.h"
#include "arca/domain/der.h"
#include "arca/infrastructure/cert_parser.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <random>

using namespace tallyra;
using namespace tallyra::arca_test;

namespace {

// The last digit is a check digit. The first ten, weighted 5 4 3 2 7 6 5 4 3 2, add up to 148; 148
// mod 11 is 5, and 11 - 5 = 6.
const QString validCuit = QStringLiteral("20123456786");
const QString otherValidCuit = QStringLiteral("30712345671");
// The same ten digits as validCuit, with 0 where the check digit has to be 6.
const QString badCheckCuit = QStringLiteral("20123456780");

// An accepted certificate comes back as an InvalidFormat error with "<accepted>" in its detail, so
// comparisons with another tag or text fail. A test that expects InvalidFormat has to compare the
// detail too, not the tag alone.
CertificateError certificateFailure(const QString& pem)
{
    try {
        CertParser::parse(pem);
    } catch (const CertificateError& error) {
        return error;
    }
    return CertificateError::invalidFormat(QStringLiteral("<accepted>"));
}

} // namespace

TEST(CertParserTest, ReadsWhatOpenSslReads)
{
    QByteArray derBytes;
    const QString pem = makeCertificatePem(
        {{{QStringLiteral("CN"), QStringLiteral("Estudio Contable")},
          {QStringLiteral("serialNumber"), QStringLiteral("CUIT ") + validCuit}}},
        &derBytes);
    const CertParseResult result = CertParser::parse(pem);
    EXPECT_EQ(result.cuit.digits(), validCuit);
    // A 2048-bit modulus has its top bit set, so DER stores it in 257 bytes with a leading zero.
    // Both sides here are the bare 256 bytes.
    EXPECT_EQ(result.rsaModulus.bytes(), keyParam(sharedRsaKey(), OSSL_PKEY_PARAM_RSA_N));
    // The fingerprint covers the whole DER certificate, signature included, and not the PEM text.
    EXPECT_EQ(result.fingerprint.value(),
              QString::fromLatin1(QCryptographicHash::hash(derBytes, QCryptographicHash::Sha256).toHex()));
    // notAfter was set one year ahead, to the second.
    const qint64 ahead = QDateTime::currentDateTimeUtc().secsTo(result.validUntil);
    // The clock runs on between building and reading, so a little less than a year is left; 120
    // seconds absorb that.
    EXPECT_NEAR(double(ahead), 365.0 * 24 * 3600, 120.0);
    EXPECT_EQ(result.validUntil.timeSpec(), Qt::UTC);
}

TEST(CertParserTest, FindsTheCuitInTheDocumentedOrder)
{
    struct Case {
        Subject subject;
        QString expected; // empty: no CUIT
    };
    // Together the rows give the order serialNumber, CN, O. The first row lists CN ahead of
    // serialNumber, so the place within the subject does not decide. A number with a wrong check
    // digit counts as none, even when it is the only one there.
    const Case cases[] = {
        {{{QStringLiteral("CN"), QStringLiteral("sin numeros")}, {QStringLiteral("serialNumber"), QStringLiteral("CUIT ") + validCuit}},
         validCuit},
        {{{QStringLiteral("CN"), QStringLiteral("estudio ") + validCuit}}, validCuit},
        {{{QStringLiteral("O"), QStringLiteral("Estudio ") + otherValidCuit}, {QStringLiteral("CN"), QStringLiteral("estudio")}},
         otherValidCuit},
        // A serial number failing the check digit falls back to the common name.
        {{{QStringLiteral("serialNumber"), QStringLiteral("CUIT ") + badCheckCuit},
          {QStringLiteral("CN"), otherValidCuit}},
         otherValidCuit},
        // The serial number wins over the common name.
        {{{QStringLiteral("CN"), otherValidCuit}, {QStringLiteral("serialNumber"), QStringLiteral("CUIT ") + validCuit}},
         validCuit},
        {{{QStringLiteral("CN"), QStringLiteral("estudio")}, {QStringLiteral("O"), badCheckCuit}}, QString()},
        {{}, QString()},
    };
    for (const Case& c : cases) {
        // The other recipe fields keep their defaults, so the certificate is valid for a year and
        // expiry cannot hide the CUIT result.
        const QString pem = makeCertificatePem({c.subject});
        if (c.expected.isEmpty()) {
            const CertificateError error = certificateFailure(pem);
            EXPECT_TRUE(error.hasTag(QStringLiteral("WrongCuit"))) << error.technicalDetail().toStdString();
        } else {
            EXPECT_EQ(CertParser::parse(pem).cuit.digits(), c.expected);
        }
    }
}

TEST(CertParserTest, VersionOneCertificateReadsTheSameFields)
{
    const Subject subject{{QStringLiteral("CN"), validCuit}};
    // DER leaves out the version of a version 1 certificate because it is the default value. The
    // later TBSCertificate elements then move up one place, with the subject at index 4 and not 5,
    // so fixed indexes would read the wrong fields.
    const CertParseResult v1 = CertParser::parse(makeCertificatePem({subject, 3600, true}));
    EXPECT_EQ(v1.cuit.digits(), validCuit);
    EXPECT_EQ(v1.rsaModulus.bytes(), keyParam(sharedRsaKey(), OSSL_PKEY_PARAM_RSA_N));
}

TEST(CertParserTest, ExpiryAndItsOrderAmongChecks)
{
    const Subject subject{{QStringLiteral("CN"), validCuit}};
    const QString yesterday = makeCertificatePem({subject, -24L * 3600});
    const CertificateError expired = certificateFailure(yesterday);
    ASSERT_TRUE(expired.hasTag(QStringLiteral("CertificateExpired")));
    // The same offset taken on the UTC clock. The detail prints the day first, as in 05/03/2026.
    const QString date = QDateTime::currentDateTimeUtc().addSecs(-24 * 3600).date().toString(QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(expired.technicalDetail(), QStringLiteral("CertificateExpired: validUntil=") + date);
    EXPECT_TRUE(expired.userMessage().endsWith(QStringLiteral("Generá uno nuevo desde el sitio de ARCA/AFIP.")));
    // One minute of validity left is enough: the parser asks for no margin.
    EXPECT_NO_THROW(CertParser::parse(makeCertificatePem({subject, 60})));

    // A missing CUIT or a non-RSA key is reported even on an expired certificate.
    EXPECT_TRUE(certificateFailure(makeCertificatePem({{{QStringLiteral("CN"), QStringLiteral("x")}}, -3600}))
                    .hasTag(QStringLiteral("WrongCuit")));
    Pkey ec = newEcKey();
    // This certificate is expired as well, yet the key type is what gets reported.
    // 1.2.840.10045.2.1 is the OID of an EC public key.
    const CertificateError notRsa = certificateFailure(makeCertificatePem({subject, -3600, false, ec.get()}));
    EXPECT_EQ(notRsa.technicalDetail(),
              QStringLiteral("InvalidFormat: El certificado no usa RSA (OID encontrado: 1.2.840.10045.2.1). ARCA "
                             "requiere certificados RSA-2048."));
}

TEST(CertParserTest, MalformedInputGivesInvalidFormat)
{
    const QString pem = makeCertificatePem({{{QStringLiteral("CN"), validCuit}}});
    // The intact certificate is taken apart so that the cases can rebuild it with one thing wrong.
    // tbs refers into certificate, which has to stay alive while it is used.
    const QByteArray derBytes = der::derFromPem(pem);
    const der::Object certificate = der::decodeSequence(derBytes);
    const der::Object& tbs = certificate.at(0);
    // The TBSCertificate cut off before its subject.
    QList<QByteArray> shortTbs;
    // Indexes 0 to 4 are version, serial number, signature algorithm, issuer and validity; the
    // subject would be index 5.
    for (qsizetype i = 0; i < 5; ++i)
        shortTbs.append(tbs.at(i).encoded());
    // Wrapping again writes lengths that fit the shorter content, so the DER itself is well formed
    // and only the absent fields can cause the refusal.
    const QByteArray truncatedTbs = der::wrapInSequence(
        {der::wrapInSequence(shortTbs), certificate.at(1).encoded(), certificate.at(2).encoded()});
    // In turn: no PEM at all, an outer length that runs one byte past the data, one element where
    // a certificate has three, the shortened TBSCertificate, and a NULL in place of the SEQUENCE.
    // Only the start of the detail is compared.
    const QPair<QString, QString> cases[] = {
        {QStringLiteral("garbage"), QStringLiteral("InvalidFormat: PEM decode failed: FormatException: Invalid PEM")},
        {der::pemArmor(derBytes.left(derBytes.size() - 1), QStringLiteral("CERTIFICATE")),
         QStringLiteral("InvalidFormat: X.509 DER parse failed: FormatException: DER truncated")},
        {der::pemArmor(der::wrapInSequence({tbs.encoded()}), QStringLiteral("CERTIFICATE")),
         QStringLiteral("InvalidFormat: X.509 DER parse failed: FormatException: Certificate SEQUENCE too short")},
        {der::pemArmor(truncatedTbs, QStringLiteral("CERTIFICATE")),
         QStringLiteral("InvalidFormat: X.509 DER parse failed: FormatException: TBSCertificate too short to reach "
                        "Subject")},
        {der::pemArmor(der::encodeDerNull(), QStringLiteral("CERTIFICATE")),
         QStringLiteral("InvalidFormat: X.509 DER parse failed: FormatException: Expected SEQUENCE at top level, got "
                        "tag 0x5")},
    };
    for (const auto& [input, prefix] : cases) {
        const CertificateError error = certificateFailure(input);
        EXPECT_TRUE(error.technicalDetail().startsWith(prefix)) << error.technicalDetail().toStdString();
        // Whatever the technical detail says, the user gets the same sentence.
        EXPECT_EQ(error.userMessage(), CertificateError::invalidFormat({}).userMessage());
    }
}

TEST(CertParserTest, CorruptedCertificatesOnlyRaiseCertificateErrors)
{
    QByteArray derBytes;
    makeCertificatePem({{{QStringLiteral("CN"), validCuit}}}, &derBytes);
    // The seed is fixed, but the certificate has a new key and new dates in each run, so the
    // damaged bytes are not the same from run to run.
    std::mt19937 generator(11);
    std::uniform_int_distribution<qsizetype> position(0, derBytes.size() - 1);
    for (int round = 0; round < 1500; ++round) {
        QByteArray corrupted = derBytes;
        // Writing detaches the copy, so derBytes stays intact and each round damages a single
        // byte.
        corrupted[position(generator)] = char(generator() & 0xFFu);
        try {
            // A parse that succeeds is fine too: the byte drawn may, for one, equal the old one.
            CertParser::parse(der::pemArmor(corrupted, QStringLiteral("CERTIFICATE")));
        } catch (const CertificateError&) {
            // The expected refusal; anything else escapes and fails the test.
        }
    }
}
