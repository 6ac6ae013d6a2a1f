#include "arca_fixtures.h"

#include "arca/domain/arca_error.h"
#include "arca/domain/der.h"
#include "arca/infrastructure/key_parser.h"
#include "shared/domain/format_exception.h"

#include <gtest/gtest.h>

#include <openssl/rsa.h>

using namespace tallyra;
using namespace tallyra::arca_test;

namespace {

CertificateError keyFailure(const QString& pem, const std::optional<QString>& passphrase = std::nullopt)
{
    try {
        KeyParser::parse(pem, passphrase);
    } catch (const CertificateError& error) {
        return error;
    }
    return CertificateError::invalidFormat(QStringLiteral("<accepted>"));
}

// An EncryptedPrivateKeyInfo written by hand, for parameters OpenSSL would not produce.
QString handMadeEncryptedKey(qint64 iterations, qsizetype ivLength, const QString& cipherOid)
{
    const QByteArray kdf = der::wrapInSequence(
        {der::encodeDerOid(QStringLiteral("1.2.840.113549.1.5.12")),
         der::wrapInSequence({der::encodeDerOctetString(QByteArray(16, 's')),
                              der::encodeDerInteger(der::UnsignedBigInt::fromBigEndian(
                                  QByteArray::fromHex(QByteArray::number(iterations, 16).rightJustified(16, '0'))))})});
    const QByteArray scheme =
        der::wrapInSequence({der::encodeDerOid(cipherOid), der::encodeDerOctetString(QByteArray(ivLength, 'i'))});
    const QByteArray algorithm = der::wrapInSequence(
        {der::encodeDerOid(QStringLiteral("1.2.840.113549.1.5.13")), der::wrapInSequence({kdf, scheme})});
    return der::pemArmor(der::wrapInSequence({algorithm, der::encodeDerOctetString(QByteArray(1232, 'c'))}),
                         QStringLiteral("ENCRYPTED PRIVATE KEY"));
}

void expectSameKeyAsOpenSsl(const RsaPrivateKey& key, EVP_PKEY* reference)
{
    EXPECT_EQ(key.modulus().bytes(), keyParam(reference, OSSL_PKEY_PARAM_RSA_N));
    EXPECT_EQ(key.publicExponent().bytes(), keyParam(reference, OSSL_PKEY_PARAM_RSA_E));
    EXPECT_EQ(key.privateExponent().bytes(), keyParam(reference, OSSL_PKEY_PARAM_RSA_D));
    // OpenSSL accepts our PKCS#1 form as the very same key.
    const QByteArray pkcs1 = key.toPkcs1Der();
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(pkcs1.constData());
    Pkey decoded(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, long(pkcs1.size())));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(decoded.get(), reference), 1);
}

} // namespace

TEST(KeyParserTest, EveryFormGivesTheSameKey)
{
    EVP_PKEY* reference = sharedRsaKey();
    const RsaPrivateKey pkcs1 = KeyParser::parse(pkcs1Pem(reference));
    expectSameKeyAsOpenSsl(pkcs1, reference);
    // The passphrase is ignored by the plain forms.
    EXPECT_EQ(KeyParser::parse(pkcs8Pem(reference), QStringLiteral("ignored")), pkcs1);
    EXPECT_EQ(KeyParser::parse(encryptedPkcs8Pem(reference, EVP_aes_256_cbc(), "contraseña"), QStringLiteral("contraseña")),
              pkcs1);
    EXPECT_EQ(KeyParser::parse(encryptedPkcs8Pem(reference, EVP_aes_128_cbc(), "clave"), QStringLiteral("clave")), pkcs1);
}

// Keys made to FIPS 186 rules (OpenSSL 3's FIPS provider among them) carry d = e⁻¹ modulo
// lcm(p − 1, q − 1); inverting that d modulo (p − 1)(q − 1) does not give back e. The parser keeps
// the stored e after checking it against d.
TEST(KeyParserTest, PublicExponentComesFromTheKeyAndIsChecked)
{
    const RsaPrivateKey generated = KeyParser::parse(pkcs1Pem(sharedRsaKey()));
    EXPECT_EQ(generated.publicExponent().toHex(), QStringLiteral("010001"));

    BN_CTX* ctx = BN_CTX_new();
    auto bn = [](const der::UnsignedBigInt& v) {
        return BN_bin2bn(reinterpret_cast<const unsigned char*>(v.bytes().constData()), int(v.bytes().size()), nullptr);
    };
    auto big = [](const BIGNUM* v) {
        QByteArray bytes(BN_num_bytes(v), '\0');
        BN_bn2bin(v, reinterpret_cast<unsigned char*>(bytes.data()));
        return der::UnsignedBigInt::fromBigEndian(bytes);
    };
    BIGNUM *p1 = bn(generated.prime1()), *q1 = bn(generated.prime2()), *e = bn(generated.publicExponent());
    BN_sub_word(p1, 1);
    BN_sub_word(q1, 1);
    BIGNUM *phi = BN_new(), *gcd = BN_new(), *lambda = BN_new();
    BN_mul(phi, p1, q1, ctx);
    BN_gcd(gcd, p1, q1, ctx);
    BN_div(lambda, nullptr, phi, gcd, ctx);
    BIGNUM* dLambda = BN_mod_inverse(nullptr, e, lambda, ctx);
    BIGNUM* naive = BN_mod_inverse(nullptr, dLambda, phi, ctx);
    if (naive != nullptr && BN_is_word(naive, 65537)) {
        // For some keys d mod λ is also d mod φ; d + λ still satisfies e·d ≡ 1 (mod λ) and is not.
        BN_add(dLambda, dLambda, lambda);
        BN_free(naive);
        naive = BN_mod_inverse(nullptr, dLambda, phi, ctx);
    }
    EXPECT_TRUE(naive == nullptr || !BN_is_word(naive, 65537)) << "this key would not have shown the fault";
    const der::UnsignedBigInt reducedD = big(dLambda);
    for (BIGNUM* value : {p1, q1, e, phi, gcd, lambda, dLambda, naive})
        BN_free(value);
    BN_CTX_free(ctx);

    const RsaPrivateKey fips = RsaPrivateKey::fromComponents(generated.modulus(), generated.publicExponent(), reducedD,
                                                             generated.prime1(), generated.prime2());
    const RsaPrivateKey parsed =
        KeyParser::parse(der::pemArmor(fips.toPkcs1Der(), QStringLiteral("RSA PRIVATE KEY")));
    EXPECT_EQ(parsed.publicExponent().toHex(), QStringLiteral("010001"));
    EXPECT_EQ(parsed.privateExponent(), reducedD);
    // OpenSSL finds the key we hand back whole and consistent.
    const QByteArray pkcs1 = parsed.toPkcs1Der();
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(pkcs1.constData());
    Pkey decoded(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, long(pkcs1.size())));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(decoded.get(), sharedRsaKey()), 1);
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new(decoded.get(), nullptr);
    EXPECT_EQ(EVP_PKEY_check(check), 1);
    EVP_PKEY_CTX_free(check);

    const RsaPrivateKey key = generated;
    // A file whose e does not match d is refused.
    const der::Object sequence = der::decodeSequence(key.toPkcs1Der());
    QList<QByteArray> elements;
    for (const der::Object& element : sequence.elements())
        elements.append(element.encoded());
    elements[2] = der::encodeDerInteger(der::UnsignedBigInt::fromBigEndian(QByteArray::fromHex("03")));
    const CertificateError error =
        keyFailure(der::pemArmor(der::wrapInSequence(elements), QStringLiteral("RSA PRIVATE KEY")));
    EXPECT_TRUE(error.technicalDetail().startsWith(
        QStringLiteral("InvalidFormat: Key parse failed (header: RSA PRIVATE KEY): FormatException: RSA key params "
                       "inconsistent: ")))
        << error.technicalDetail().toStdString();
}

TEST(KeyParserTest, InconsistentOrMalformedPkcs1IsInvalidFormat)
{
    const RsaPrivateKey key = KeyParser::parse(pkcs1Pem(sharedRsaKey()));
    const der::Object sequence = der::decodeSequence(key.toPkcs1Der());
    QList<QByteArray> elements;
    for (const der::Object& element : sequence.elements())
        elements.append(element.encoded());
    const auto withElement = [&elements](int index, const QByteArray& replacement) {
        QList<QByteArray> copy = elements;
        copy[index] = replacement;
        return der::pemArmor(der::wrapInSequence(copy), QStringLiteral("RSA PRIVATE KEY"));
    };
    const QString prefix = QStringLiteral("InvalidFormat: Key parse failed (header: RSA PRIVATE KEY): FormatException: ");
    const QPair<QString, QString> cases[] = {
        {withElement(0, der::encodeDerInteger(der::UnsignedBigInt::fromBigEndian("\x01"))),
         QStringLiteral("RSAPrivateKey version must be 0, got 1")},
        {withElement(4, der::encodeDerOctetString("p")), QStringLiteral("Element 4 is not an INTEGER (tag: 4)")},
        {withElement(5, der::encodeDerInteger(der::UnsignedBigInt::fromBigEndian("\x07"))),
         QStringLiteral("RSA key params inconsistent: FormatException: p × q does not equal the modulus")},
        {der::pemArmor(der::wrapInSequence(elements.mid(0, 8)), QStringLiteral("RSA PRIVATE KEY")),
         QStringLiteral("RSAPrivateKey SEQUENCE has 8 elements, expected ≥9")},
        {legacyEncryptedPkcs1Pem(sharedRsaKey(), "clave"), QStringLiteral("Invalid PEM: base64 decode failed")},
    };
    for (const auto& [pem, message] : cases) {
        const CertificateError error = keyFailure(pem);
        EXPECT_TRUE(error.technicalDetail().startsWith(prefix + message)) << error.technicalDetail().toStdString();
    }
}

TEST(KeyParserTest, LabelsAndNonRsaKeys)
{
    EXPECT_EQ(keyFailure(QStringLiteral("-----BEGIN EC PRIVATE KEY-----\nAA==\n-----END EC PRIVATE KEY-----"))
                  .technicalDetail(),
              QStringLiteral("InvalidFormat: Unrecognized PEM header: \"EC PRIVATE KEY\". Expected \"RSA PRIVATE "
                             "KEY\", \"PRIVATE KEY\", or \"ENCRYPTED PRIVATE KEY\"."));
    EXPECT_TRUE(keyFailure(QStringLiteral("MIIB")).technicalDetail().startsWith(
        QStringLiteral("InvalidFormat: Unrecognized PEM header: \"missing\".")));
    Pkey ec = newEcKey();
    EXPECT_EQ(keyFailure(pkcs8Pem(ec.get())).technicalDetail(),
              QStringLiteral("InvalidFormat: Non-RSA OID in PKCS#8 PrivateKeyInfo: 1.2.840.10045.2.1. ARCA solo acepta "
                             "claves RSA."));
}

TEST(KeyParserTest, EncryptedKeyFailures)
{
    EVP_PKEY* reference = sharedRsaKey();
    const QString sealed = encryptedPkcs8Pem(reference, EVP_aes_256_cbc(), "correcta");
    const QString wrongPassphrase = CertificateError::wrongPassphrase({}).userMessage();
    for (const std::optional<QString>& missing : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const CertificateError error = keyFailure(sealed, missing);
        EXPECT_EQ(error.technicalDetail(),
                  QStringLiteral("InvalidFormat: wrong passphrase — Missing passphrase for PKCS#8 encrypted key."));
    }
    // Many wrong passphrases: whichever check catches them, the user reads the passphrase message.
    for (int attempt = 0; attempt < 12; ++attempt) {
        const CertificateError error = keyFailure(sealed, QStringLiteral("incorrecta-%1").arg(attempt));
        EXPECT_EQ(error.userMessage(), wrongPassphrase) << error.technicalDetail().toStdString();
        EXPECT_TRUE(error.hasTag(QStringLiteral("InvalidFormat: wrong passphrase — ")));
    }
    // HMAC-SHA1 is not what the derivation uses, so the right passphrase still fails as a wrong one.
    const CertificateError sha1 =
        keyFailure(encryptedPkcs8Pem(reference, EVP_aes_256_cbc(), "correcta", NID_hmacWithSHA1), QStringLiteral("correcta"));
    EXPECT_EQ(sha1.userMessage(), wrongPassphrase);
}

TEST(KeyParserTest, EncryptionParametersAreChecked)
{
    const QString aes256 = QStringLiteral("2.16.840.1.101.3.4.1.42");
    const CertificateError iv = keyFailure(handMadeEncryptedKey(2048, 12, aes256), QStringLiteral("x"));
    EXPECT_EQ(iv.technicalDetail(), QStringLiteral("InvalidFormat: Key parse failed (header: ENCRYPTED PRIVATE KEY): "
                                                   "FormatException: AES-CBC IV must be 16 bytes, got 12"));
    const CertificateError cipher =
        keyFailure(handMadeEncryptedKey(2048, 16, QStringLiteral("1.2.840.113549.3.7")), QStringLiteral("x"));
    EXPECT_EQ(cipher.technicalDetail(),
              QStringLiteral("InvalidFormat: Unsupported encryption OID: 1.2.840.113549.3.7. Only AES-128-CBC and "
                             "AES-256-CBC are supported."));
    // A crafted iteration count is refused before any derivation work.
    for (const qint64 iterations : {qint64(0), KeyParser::maxPbkdf2Iterations + 1, qint64(1) << 40}) {
        const CertificateError error = keyFailure(handMadeEncryptedKey(iterations, 16, aes256), QStringLiteral("x"));
        EXPECT_TRUE(error.technicalDetail().contains(QStringLiteral("PBKDF2 iterationCount")))
            << error.technicalDetail().toStdString();
        EXPECT_EQ(error.userMessage(), CertificateError::invalidFormat({}).userMessage());
    }
}
