/*
 * Checks the login request XML and its CMS signature against independent references: expected
 * texts are written out, and OpenSSL, as library and as command line, judges what the signer
 * produced. A request is signed, decoded from base64 and handed to the openssl tool through files
 * in a temporary directory, together with the certificate. The DER is also walked field by field,
 * because a valid signature alone would not show which optional parts are present.
 */
#include "arca_fixtures.h"
#include "openssl_cli.h"

#include "arca/domain/der.h"
#include "arca/infrastructure/cms_signer.h"
#include "arca/infrastructure/key_parser.h"
#include "arca/domain/tra_builder.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace tallyra;
using namespace tallyra::arca_test;

namespace {

QString writeBytes(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    // The file object closes when the function returns, which flushes the bytes before the openssl
    // process opens the path.
    QFile file(path);
    // ASSERT needs a function that returns void, so a failed open is only recorded here and the
    // path is still returned.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QString studioCertificate(bool version1 = false)
{
    return makeCertificatePem({.subject = {{QStringLiteral("CN"), QStringLiteral("estudio")},
                                           {QStringLiteral("serialNumber"), QStringLiteral("CUIT 20123456786")}},
                               .version1 = version1});
}

// Gives 0 when nothing matches, because an empty capture converts to 0; the check that ids start
// at 1 then fails.
qint64 uniqueIdOf(const QString& request)
{
    static const QRegularExpression pattern(QStringLiteral("<uniqueId>(\\d+)</uniqueId>"));
    return pattern.match(request).captured(1).toLongLong();
}

} // namespace

TEST(TraBuilderTest, WritesTheRequestWithTheWindowAroundTheInstant)
{
    // The window runs from five minutes before the instant to seven minutes after it: 12:00 gives
    // 11:55 and 12:07.
    const QDateTime instant(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC);
    const QString request = TraBuilder::build(QStringLiteral("ws_sr_constancia_inscripcion"), instant);
    // The id differs from call to call, so it is read back from the result; everything else must
    // match to the character.
    const QString expected =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><loginTicketRequest version=\"1.0\"><header><uniqueId>%1"
            "</uniqueId><genTime>2026-03-05T11:55:00-00:00</genTime><expTime>2026-03-05T12:07:00-00:00</expTime>"
            "</header><service>ws_sr_constancia_inscripcion</service></loginTicketRequest>")
            .arg(uniqueIdOf(request));
    EXPECT_EQ(request, expected);

    // A local instant with milliseconds: converted to UTC, fractions dropped.
    const QDateTime local(QDate(2026, 3, 5), QTime(9, 0, 0, 987), Qt::OffsetFromUTC, -3 * 3600);
    // 09:00:00.987 at three hours behind UTC is 12:00:00.987 UTC, so both times equal those of the
    // first request.
    const QString fromLocal = TraBuilder::build(QStringLiteral("wsfe"), local);
    EXPECT_TRUE(fromLocal.contains(QStringLiteral("<genTime>2026-03-05T11:55:00-00:00</genTime>")));
    EXPECT_TRUE(fromLocal.contains(QStringLiteral("<expTime>2026-03-05T12:07:00-00:00</expTime>")));
}

TEST(TraBuilderTest, UniqueIdsArePositive32BitAndDiffer)
{
    // Every call gets the same instant, so ids derived from it alone would collide and leave the
    // set smaller than 50.
    const QDateTime instant = QDateTime::currentDateTimeUtc();
    QSet<qint64> seen;
    for (int i = 0; i < 50; ++i) {
        const qint64 id = uniqueIdOf(TraBuilder::build(QStringLiteral("wsfe"), instant));
        EXPECT_GE(id, 1);
        // 2147483647 is 2^31 - 1, the largest signed 32-bit value.
        EXPECT_LE(id, 2147483647);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50);
}

TEST(CmsSignerTest, OpensslVerifiesTheSignatureOverTheExactRequest)
{
    const QString certificate = studioCertificate();
    // The verification below succeeds only if the certificate carries the public half of this key.
    const RsaPrivateKey key = KeyParser::parse(pkcs8Pem(sharedRsaKey()));
    const QString request =
        TraBuilder::build(QStringLiteral("ws_sr_constancia_inscripcion"), QDateTime::currentDateTimeUtc());
    const QString base64 = CmsSigner::sign(request, certificate, key);
    EXPECT_FALSE(base64.contains(QLatin1Char('\n')));
    EXPECT_EQ(CmsSigner::sign(request, certificate, key), base64) << "signing is deterministic";

    QTemporaryDir dir;
    const QString cms = writeBytes(dir, QStringLiteral("tra.cms"), QByteArray::fromBase64(base64.toLatin1()));
    const QString cert = writeBytes(dir, QStringLiteral("cert.pem"), certificate.toUtf8());
    const QString out = dir.filePath(QStringLiteral("content.xml"));
    // The structure carries no certificate: the verifier gets it from outside, and trusts it as CA.
    const OpensslRun run =
        runOpenssl({QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-inform"), QStringLiteral("DER"),
                    QStringLiteral("-in"), cms, QStringLiteral("-certfile"), cert, QStringLiteral("-CAfile"), cert,
                    QStringLiteral("-purpose"), QStringLiteral("any"), QStringLiteral("-out"), out});
    ASSERT_EQ(run.exitCode, 0) << run.output.constData();
    // The tool writes out the content embedded in the CMS, so equality shows that the request
    // travels inside it byte for byte.
    QFile content(out);
    ASSERT_TRUE(content.open(QIODevice::ReadOnly));
    EXPECT_EQ(content.readAll(), request.toUtf8());

    // Structure: signedData, no certificates, the signer's messageDigest is the content's SHA-256.
    const der::Object info = der::parse(QByteArray::fromBase64(base64.toLatin1()));
    EXPECT_EQ(info.at(0).oid(), QStringLiteral("1.2.840.113549.1.7.2"));
    // The second field is an explicit wrapper whose content is a complete SEQUENCE, so that
    // content is parsed again.
    const der::Object signedData = der::parse(info.at(1).content());
    // Version, digest algorithms, content and signer infos make four. Embedded certificates would
    // come before the signer infos and shift index 3.
    ASSERT_EQ(signedData.size(), 4);
    const der::Object& signerInfo = signedData.at(3).at(0);
    ASSERT_EQ(signerInfo.size(), 6);
    // 0xA0 is context tag 0 in constructed form, here the signed attributes. When they are present
    // the signature covers them, and the content is bound to it only through the digest checked
    // below.
    EXPECT_EQ(signerInfo.at(3).tag(), 0xA0);
    const der::Object& digestAttribute = signerInfo.at(3).at(1);
    EXPECT_EQ(digestAttribute.at(0).oid(), QStringLiteral("1.2.840.113549.1.9.4"));
    // An attribute is a type followed by a SET of values; the inner at(0) takes the first value,
    // whose content is the raw 32 bytes.
    EXPECT_EQ(digestAttribute.at(1).at(0).content(),
              QCryptographicHash::hash(request.toUtf8(), QCryptographicHash::Sha256));
}

TEST(CmsSignerTest, FindsIssuerAndSerialWithOrWithoutTheVersionField)
{
    // Version 1 is the DER default and is left out, so the serial comes first in the certificate
    // body. With the field present, serial and issuer each sit one place later.
    for (const bool version1 : {false, true}) {
        QByteArray certDer;
        const QString certificate = makeCertificatePem(
            {.subject = {{QStringLiteral("CN"), QStringLiteral("estudio")}}, .version1 = version1}, &certDer);
        // d2i_X509 advances the pointer it is given, hence a separate cursor over the bytes that
        // certDer owns.
        const unsigned char* cursor = reinterpret_cast<const unsigned char*>(certDer.constData());
        std::unique_ptr<X509, X509Free> parsed(d2i_X509(nullptr, &cursor, long(certDer.size())));
        ASSERT_NE(parsed, nullptr);
        // A null output pointer makes i2d allocate the buffer, which must be released with
        // OPENSSL_free; the QByteArray copies are taken before that.
        unsigned char* issuer = nullptr;
        const int issuerLength = i2d_X509_NAME(X509_get_issuer_name(parsed.get()), &issuer);
        unsigned char* serial = nullptr;
        const int serialLength = i2d_ASN1_INTEGER(X509_get_serialNumber(parsed.get()), &serial);
        // Both parts are whole DER elements with tag and length, issuer first, so only the outer
        // SEQUENCE is added.
        const QByteArray expected =
            der::wrapInSequence({QByteArray(reinterpret_cast<const char*>(issuer), issuerLength),
                                 QByteArray(reinterpret_cast<const char*>(serial), serialLength)});
        OPENSSL_free(issuer);
        OPENSSL_free(serial);
        EXPECT_EQ(CmsSigner::extractIssuerAndSerial(certificate), expected) << "version1=" << version1;

        // And OpenSSL finds the signer by them.
        const RsaPrivateKey key = KeyParser::parse(pkcs8Pem(sharedRsaKey()));
        const QString base64 = CmsSigner::sign(QStringLiteral("<a/>"), certificate, key);
        QTemporaryDir dir;
        const QString cms = writeBytes(dir, QStringLiteral("x.cms"), QByteArray::fromBase64(base64.toLatin1()));
        const QString cert = writeBytes(dir, QStringLiteral("c.pem"), certificate.toUtf8());
        // The -noverify option skips the chain check but not the signature check, and a wrong
        // issuer or serial would leave the tool without a matching signer.
        const OpensslRun run =
            runOpenssl({QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-inform"),
                        QStringLiteral("DER"), QStringLiteral("-in"), cms, QStringLiteral("-certfile"), cert,
                        QStringLiteral("-noverify"), QStringLiteral("-out"), dir.filePath(QStringLiteral("o"))});
        EXPECT_EQ(run.exitCode, 0) << "version1=" << version1 << run.output.constData();
    }
}
