/*
 * Checks certificateFileText, which turns the bytes of a chosen file into PEM text or refuses them
 * with a sentence for the user. The first test feeds it private keys in DER and in PEM and reads
 * the result back with KeyParser. The second hands it files of the wrong kind, size or content and
 * compares how the refusal begins. outcome folds acceptance and refusal into one string, so a
 * single comparison covers both.
 */
#include "arca_fixtures.h"

#include "arca/domain/arca_error.h"
#include "arca/domain/certificate_file.h"
#include "arca/domain/der.h"
#include "arca/infrastructure/csr_builder.h"
#include "arca/infrastructure/key_parser.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::arca_test;

namespace certificate_file {

// The sentence a refused file gets, or "<taken>" with the PEM label the text opens with.
QString outcome(const QByteArray& bytes, CertificateFileKind kind)
{
    try {
        const QString text = certificateFileText(bytes, kind);
        // The "?" stands for a text in which no PEM header was found.
        return QStringLiteral("<taken> ") + der::pemHeaderType(text).value_or(QStringLiteral("?"));
    } catch (const CertificateError& error) {
        return error.userMessage();
    }
}

QByteArray derOf(const QString& pem)
{
    return der::derFromPem(pem);
}

} // namespace certificate_file

using namespace certificate_file;

// Each kind of key in DER is armoured under the label its parser reads, and reads back as the key.
TEST(CertificateFileTest, KeysInDerAreTakenUnderTheirOwnLabel)
{
    // DER carries no label, so the kind has to be told from the structure of the bytes, and all
    // three of these begin as a SEQUENCE.
    const struct {
        const char* name;
        QString pem;
        const char* label;
    } cases[] = {
        {"PKCS#1", pkcs1Pem(sharedRsaKey()), "RSA PRIVATE KEY"},
        {"PKCS#8", pkcs8Pem(sharedRsaKey()), "PRIVATE KEY"},
        {"encrypted PKCS#8", encryptedPkcs8Pem(sharedRsaKey(), EVP_aes_256_cbc(), "clave"), "ENCRYPTED PRIVATE KEY"},
    };
    // The three cases hold the same key, so one modulus serves as the reference for them.
    const RsaPrivateKey expected = KeyParser::parse(pkcs8Pem(sharedRsaKey()), std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(derOf(c.pem), CertificateFileKind::privateKey),
                  QStringLiteral("<taken> ") + QString::fromLatin1(c.label));
        const QString text = certificateFileText(derOf(c.pem), CertificateFileKind::privateKey);
        // The passphrase is given in each case although only the third key is encrypted; the other
        // two parse with it just the same.
        EXPECT_EQ(KeyParser::parse(text, QStringLiteral("clave")).modulus(), expected.modulus());
        // The PEM itself is taken as it is.
        EXPECT_EQ(certificateFileText(c.pem.toUtf8(), CertificateFileKind::privateKey), c.pem);
    }
}

// What is said of a file that is not what the step asks for.
TEST(CertificateFileTest, AFileOfAnotherKindOrSizeIsNamedForWhatItIs)
{
    // A real request for the shared key, used below both as PEM and as DER.
    const QString request = CsrBuilder::build(
        pkcs8Pem(sharedRsaKey()),
        CsrSubject(Cuit::parse(QStringLiteral("20123456786")), QStringLiteral("Estudio"), QStringLiteral("principal")));
    const struct {
        const char* name;
        QByteArray bytes;
        CertificateFileKind kind;
        QString said;
    } cases[] = {
        {"a request where the certificate goes", request.toUtf8(), CertificateFileKind::certificate,
         QStringLiteral("Este archivo es una solicitud de certificado (.csr), no el certificado.")},
        {"a request in DER", derOf(request), CertificateFileKind::certificate,
         QStringLiteral("Este archivo es una solicitud de certificado (.csr), no el certificado.")},
        {"a key in DER where the certificate goes", derOf(pkcs8Pem(sharedRsaKey())), CertificateFileKind::certificate,
         QStringLiteral("Este archivo es una clave privada.")},
        {"a certificate in DER where the key goes", derOf(makeCertificatePem({})), CertificateFileKind::privateKey,
         QStringLiteral("Este archivo es un certificado.")},
        {"one byte over the cap", QByteArray(kCertificateFileCap + 1, 'A'), CertificateFileKind::certificate,
         QStringLiteral("El archivo pesa 1.025 KB, y un certificado o una clave ocupa unos pocos KB")},
        {"a NUL inside the text",
         QByteArray("-----BEGIN CERTIFICATE-----\nMIIB") + '\0' + QByteArray("AA\n-----END CERTIFICATE-----\n"),
         CertificateFileKind::certificate, QStringLiteral("El archivo tiene en la línea 2 un carácter")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString said = outcome(c.bytes, c.kind);
        // An accepted file gives a text starting with "<taken>", which matches none of the
        // expected sentences.
        EXPECT_TRUE(said.startsWith(c.said)) << said.toStdString();
    }
}
