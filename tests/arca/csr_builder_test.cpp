#include "arca_fixtures.h"
#include "openssl_cli.h"

#include "arca/domain/arca_error.h"
#include "arca/domain/der.h"
#include "arca/infrastructure/csr_builder.h"
#include "arca/infrastructure/key_parser.h"
#include "arca/infrastructure/rsa_key_pair_generator.h"
#include "support/run_task.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace tallyra;
using namespace tallyra::arca_test;

namespace {

// Generating a 2048-bit key takes a while: one generated key serves every test here.
const QString& generatedKeyPem()
{
    static const QString pem = test::runTask(RsaKeyPairGenerator::generate());
    return pem;
}

CsrSubject studioSubject()
{
    return CsrSubject(Cuit::parse(QStringLiteral("20-12345678-6")), QStringLiteral("Estudio Núñez & Asociados"),
                      QStringLiteral("tallyra-estudio"));
}

QString writeCsrFile(const QTemporaryDir& dir, const QString& pem)
{
    const QString path = dir.filePath(QStringLiteral("solicitud.csr"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pem.toUtf8());
    return path;
}

} // namespace

TEST(RsaKeyPairGeneratorTest, GivesA2048BitPkcs8KeyWithExponent65537)
{
    const QString& pem = generatedKeyPem();
    EXPECT_TRUE(pem.startsWith(QStringLiteral("-----BEGIN PRIVATE KEY-----\n")));
    EXPECT_TRUE(pem.endsWith(QStringLiteral("\n-----END PRIVATE KEY-----")));

    const RsaPrivateKey key = KeyParser::parse(pem);
    ASSERT_EQ(key.modulus().bytes().size(), 256);
    EXPECT_TRUE(quint8(key.modulus().bytes().at(0)) & 0x80);
    EXPECT_EQ(key.publicExponent().bytes(), QByteArray::fromHex("010001"));

    // The PKCS#1 inside: nine INTEGERs, the modulus with a leading zero octet (257 octets).
    const der::Object info = der::parse(der::derFromPem(pem));
    ASSERT_EQ(info.size(), 3);
    EXPECT_EQ(info.at(1).at(0).oid(), QStringLiteral("1.2.840.113549.1.1.1"));
    const der::Object pkcs1 = der::parse(info.at(2).content());
    ASSERT_EQ(pkcs1.size(), 9);
    EXPECT_EQ(pkcs1.at(1).content().size(), 257);
    EXPECT_EQ(pkcs1.at(1).content().at(0), '\0');

    // OpenSSL reads it as a consistent key.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key.pem"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pem.toUtf8());
    file.close();
    const OpensslRun check = runOpenssl(
        {QStringLiteral("pkey"), QStringLiteral("-in"), path, QStringLiteral("-check"), QStringLiteral("-noout")});
    EXPECT_EQ(check.exitCode, 0) << check.output.constData();
}

TEST(CsrBuilderTest, OpensslAcceptsTheRequestWithTheStudioSubject)
{
    const QString csr = CsrBuilder::build(generatedKeyPem(), studioSubject());
    EXPECT_TRUE(csr.startsWith(QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----\n")));
    EXPECT_TRUE(csr.endsWith(QStringLiteral("-----END CERTIFICATE REQUEST-----")));

    QTemporaryDir dir;
    const QString path = writeCsrFile(dir, csr);
    const OpensslRun run =
        runOpenssl({QStringLiteral("req"), QStringLiteral("-in"), path, QStringLiteral("-noout"),
                    QStringLiteral("-verify"), QStringLiteral("-subject"), QStringLiteral("-nameopt"),
                    QStringLiteral("RFC2253,-esc_msb"), QStringLiteral("-text")});
    ASSERT_EQ(run.exitCode, 0) << run.output.constData();
    const QString output = QString::fromUtf8(run.output);
    EXPECT_TRUE(output.contains(QStringLiteral("verify OK"))) << qPrintable(output);
    // RFC 2253 lists the attributes last first.
    EXPECT_TRUE(output.contains(
        QStringLiteral("subject=serialNumber=CUIT 20123456786,CN=tallyra-estudio,O=Estudio Núñez & Asociados,C=AR")))
        << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("sha256WithRSAEncryption"))) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("65537"))) << qPrintable(output);
}

TEST(CsrBuilderTest, WritesTheSubjectAndAttributesExactly)
{
    const CsrSubject subject = studioSubject();
    const der::Object request = der::parse(der::derFromPem(CsrBuilder::build(generatedKeyPem(), subject)));
    ASSERT_EQ(request.size(), 3);
    const der::Object& info = request.at(0);
    ASSERT_EQ(info.size(), 4);
    EXPECT_EQ(info.at(0).smallInteger(), 0);

    const der::Object& name = info.at(1);
    ASSERT_EQ(name.size(), 4);
    const QStringList expectedOids{QStringLiteral("2.5.4.6"), QStringLiteral("2.5.4.10"), QStringLiteral("2.5.4.3"),
                                   QStringLiteral("2.5.4.5")};
    const QList<quint8> expectedTags{0x13, 0x0C, 0x0C, 0x13};
    for (qsizetype i = 0; i < 4; ++i) {
        ASSERT_TRUE(name.at(i).isSet());
        ASSERT_EQ(name.at(i).size(), 1);
        const der::Object& atv = name.at(i).at(0);
        EXPECT_EQ(atv.at(0).oid(), expectedOids.at(i)) << i;
        EXPECT_EQ(atv.at(1).tag(), expectedTags.at(i)) << i;
    }
    // The accented letters as UTF-8 (two octets each), the serial number in 16 printable octets.
    EXPECT_EQ(name.at(1).at(0).at(1).content(), subject.organizationName().toUtf8());
    EXPECT_EQ(name.at(1).at(0).at(1).content().size(), subject.organizationName().size() + 2);
    EXPECT_EQ(name.at(3).at(0).at(1).encoded(),
              QByteArray("\x13\x10"
                         "CUIT 20123456786"));
    // An empty attribute set, and the signature over exactly the request info.
    EXPECT_EQ(info.at(3).encoded(), QByteArray("\xA0\x00", 2));
    EXPECT_EQ(request.at(1).at(0).oid(), QStringLiteral("1.2.840.113549.1.1.11"));
    EXPECT_EQ(request.at(2).bitStringBytes().size(), 256);
}

TEST(CsrBuilderTest, KeyFormsOfTheSameKeyGiveTheSameRequest)
{
    EVP_PKEY* key = sharedRsaKey();
    const QString fromPkcs1 = CsrBuilder::build(pkcs1Pem(key), studioSubject());
    const QString fromPkcs8 = CsrBuilder::build(pkcs8Pem(key), studioSubject());
    EXPECT_EQ(fromPkcs1, fromPkcs8);
}

TEST(CsrBuilderTest, UnreadableKeysGiveTheKeyReadersErrors)
{
    const struct {
        const char* name;
        QString pem;
        const char* expectedTag;
    } cases[] = {
        {"not a key", QStringLiteral("hola"), "InvalidFormat"},
        {"encrypted, no passphrase", encryptedPkcs8Pem(sharedRsaKey(), EVP_aes_256_cbc(), "secreto"), "InvalidFormat"},
    };
    for (const auto& c : cases) {
        try {
            CsrBuilder::build(c.pem, studioSubject());
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const CertificateError& error) {
            EXPECT_TRUE(error.hasTag(QLatin1String(c.expectedTag))) << c.name << ": " << qPrintable(error.toString());
        }
    }
}
