#include "arca_fixtures.h"

#include "arca/domain/der.h"
#include "shared/domain/format_exception.h"

#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <random>

using namespace tallyra;
using namespace tallyra::arca_test;

namespace {

QByteArray fromHex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

QString formatMessage(const std::function<void()>& action)
{
    try {
        action();
    } catch (const FormatException& error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(DerEncodingTest, LengthOctets)
{
    const QPair<qsizetype, const char*> cases[] = {{0, "00"},      {127, "7f"},     {128, "8180"},
                                                   {255, "81ff"},  {256, "820100"}, {65536, "83010000"}};
    for (const auto& [length, expected] : cases)
        EXPECT_EQ(der::derLength(length).toHex(), QByteArray(expected)) << length;
}

TEST(DerEncodingTest, Wrappers)
{
    EXPECT_EQ(der::wrapInSequence({}).toHex(), QByteArray("3000"));
    const QByteArray element(200, 'x');
    EXPECT_EQ(der::wrapInSequence({element}), fromHex("3081c8") + element);
    EXPECT_EQ(der::wrapInSet({fromHex("0500"), fromHex("0101ff")}).toHex(), QByteArray("310505000101ff"));
    EXPECT_EQ(der::wrapInImplicitContext0({}).toHex(), QByteArray("a000"));
    EXPECT_EQ(der::encodeDerBitString({}).toHex(), QByteArray("030100"));
    EXPECT_EQ(der::encodeDerOctetString("ab").toHex(), QByteArray("04026162"));
    EXPECT_EQ(der::encodeDerPrintableString(QStringLiteral("CUIT 1")).toHex(), QByteArray("1306435549542031"));
    EXPECT_EQ(der::encodeDerUtf8String(QStringLiteral("ñ")).toHex(), QByteArray("0c02c3b1"));
}

// OpenSSL's own encoder is the reference for OIDs and INTEGERs.
TEST(DerEncodingTest, OidsMatchOpenSsl)
{
    EXPECT_EQ(der::encodeDerOid(QStringLiteral("1.2.840.113549.1.1.1")).toHex(), QByteArray("06092a864886f70d010101"));
    EXPECT_EQ(der::encodeDerOid(QStringLiteral("2.16.840.1.101.3.4.2.1")).toHex(), QByteArray("0609608648016503040201"));
    for (const char* dotted : {"1.2.840.113549.1.9.16.2.47", "2.5.4.5", "1.3.6.1.4.1.311.60.2.1.3", "2.999.1",
                               "0.9.2342.19200300.100.1.25", "1.2.840.10045.2.1"}) {
        ASN1_OBJECT* object = OBJ_txt2obj(dotted, 1);
        ASSERT_NE(object, nullptr) << dotted;
        unsigned char* out = nullptr;
        const int length = i2d_ASN1_OBJECT(object, &out);
        const QByteArray reference(reinterpret_cast<const char*>(out), length);
        OPENSSL_free(out);
        ASN1_OBJECT_free(object);
        const QByteArray ours = der::encodeDerOid(QString::fromLatin1(dotted));
        EXPECT_EQ(ours.toHex(), reference.toHex()) << dotted;
        EXPECT_EQ(der::parse(ours).oid(), QString::fromLatin1(dotted));
    }
    EXPECT_THROW(der::encodeDerOid(QStringLiteral("1.x.3")), FormatException);
    EXPECT_THROW(der::encodeDerOid(QStringLiteral("3.1")), FormatException);
}

TEST(DerEncodingTest, IntegersMatchOpenSsl)
{
    for (const char* hex : {"", "01", "7f", "80", "ff", "0100", "00ff", "8000000000000000000001",
                            "ffffffffffffffffffffffffffffffffffffffff"}) {
        const QByteArray magnitude = fromHex(hex);
        BIGNUM* bn = BN_bin2bn(reinterpret_cast<const unsigned char*>(magnitude.constData()), int(magnitude.size()),
                               nullptr);
        ASN1_INTEGER* integer = BN_to_ASN1_INTEGER(bn, nullptr);
        unsigned char* out = nullptr;
        const int length = i2d_ASN1_INTEGER(integer, &out);
        const QByteArray reference(reinterpret_cast<const char*>(out), length);
        OPENSSL_free(out);
        ASN1_INTEGER_free(integer);
        BN_free(bn);
        const der::UnsignedBigInt value = der::UnsignedBigInt::fromBigEndian(magnitude);
        const QByteArray ours = der::encodeDerInteger(value);
        EXPECT_EQ(ours.toHex(), reference.toHex()) << hex;
        EXPECT_EQ(der::parse(ours).unsignedInteger(), value) << hex;
    }
    EXPECT_EQ(der::parse(fromHex("0201ff")).smallInteger(), -1);
    EXPECT_THROW(der::parse(fromHex("0201ff")).unsignedInteger(), FormatException);
}

TEST(DerParseTest, ReadsNestedObjectsWithTheirEncodings)
{
    const QByteArray inner = der::wrapInSequence({der::encodeDerOid(QStringLiteral("2.5.4.3")),
                                                  der::encodeDerUtf8String(QStringLiteral("Estudio Núñez"))});
    const QByteArray outer = der::wrapInSequence({der::wrapInSet({inner}), der::encodeDerNull()});
    qsizetype consumed = 0;
    const der::Object object = der::parse(outer + QByteArray("trailing"), &consumed);
    EXPECT_EQ(consumed, outer.size());
    EXPECT_EQ(object.encoded(), outer);
    ASSERT_EQ(object.size(), 2);
    EXPECT_TRUE(object.at(0).isSet());
    EXPECT_EQ(object.at(0).at(0).encoded(), inner);
    EXPECT_EQ(object.at(0).at(0).at(1).stringValue(), QStringLiteral("Estudio Núñez"));
    EXPECT_EQ(object.at(1).tag(), der::tag::null);
    const der::Object bmp = der::parse(fromHex("1e0400f100e9"));
    EXPECT_EQ(bmp.stringValue(), QStringLiteral("ñé"));
}

TEST(DerParseTest, DecodeSequenceNamesTheTag)
{
    EXPECT_EQ(formatMessage([] { der::decodeSequence(fromHex("0500")); }),
              QStringLiteral("Expected SEQUENCE at top level, got tag 0x5"));
    EXPECT_EQ(formatMessage([] { der::decodeSequence(fromHex("a000")); }),
              QStringLiteral("Expected SEQUENCE at top level, got tag 0xa0"));
}

TEST(DerParseTest, MalformedInputIsRefusedWithAClearError)
{
    QByteArray deep;
    for (int i = 0; i < 2000; ++i)
        deep = der::wrapInSequence({deep});
    const QPair<QByteArray, QString> cases[] = {
        {QByteArray(), QStringLiteral("DER truncated: no tag")},
        {fromHex("30"), QStringLiteral("DER truncated: no length")},
        {fromHex("3005020101"), QStringLiteral("DER truncated: content of 5 bytes")},
        {fromHex("30800201010000"), QStringLiteral("DER indefinite length")},
        {fromHex("30820100"), QStringLiteral("DER truncated: content of 256 bytes")},
        {fromHex("3085ffffffffff"), QStringLiteral("DER length of 5 octets")},
        {fromHex("3084ffffffff00"), QStringLiteral("DER truncated: content of 4294967295 bytes")},
        {fromHex("3083"), QStringLiteral("DER truncated: length octets")},
        {fromHex("1f8101"), QStringLiteral("DER multi-octet tag")},
        {fromHex("3003300102"), QStringLiteral("DER truncated: no length")},
        {fromHex("3003300202"), QStringLiteral("DER truncated: content of 2 bytes")},
        {deep, QStringLiteral("DER nesting deeper than")},
    };
    for (const auto& [bytes, prefix] : cases) {
        const QString message = formatMessage([&bytes] { der::parse(bytes); });
        EXPECT_TRUE(message.startsWith(prefix)) << bytes.left(16).toHex().toStdString() << ": " << message.toStdString();
    }
    EXPECT_EQ(formatMessage([] { der::parse(fromHex("06022a86")).oid(); }),
              QStringLiteral("OBJECT IDENTIFIER truncated in its last arc"));
    EXPECT_EQ(formatMessage([] { der::parse(fromHex("0300")).bitStringBytes(); }),
              QStringLiteral("BIT STRING with empty content"));
}

// Every prefix and thousands of corrupted copies of a real certificate: the parser either reads
// them or refuses them with a FormatException; it never reads out of bounds or crashes.
TEST(DerParseTest, SurvivesTruncatedAndCorruptedCertificates)
{
    QByteArray certificate;
    makeCertificatePem({{{QStringLiteral("CN"), QStringLiteral("20123456786")}}}, &certificate);
    for (qsizetype length = 0; length < certificate.size(); ++length)
        EXPECT_THROW(der::parse(certificate.left(length)), FormatException) << length;
    std::mt19937 generator(23);
    std::uniform_int_distribution<qsizetype> position(0, certificate.size() - 1);
    std::uniform_int_distribution<int> octet(0, 255);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray corrupted = certificate;
        for (int flips = 1 + round % 4; flips > 0; --flips)
            corrupted[position(generator)] = char(octet(generator));
        try {
            const der::Object object = der::parse(corrupted);
            EXPECT_LE(object.encoded().size(), corrupted.size());
        } catch (const FormatException&) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(PemTest, DecodesAroundNoiseAndRefusesWhatIsNotOneBlock)
{
    const QByteArray der = QByteArray::fromHex("3003020101") + QByteArray(60, 'z');
    const QString clean = der::pemArmor(der, QStringLiteral("CERTIFICATE"));
    EXPECT_EQ(der::derFromPem(clean), der);
    QString noisy = clean;
    noisy.replace(QLatin1Char('\n'), QStringLiteral("  \r\n\r\n"));
    EXPECT_EQ(der::derFromPem(noisy), der);
    EXPECT_EQ(der::derFromPem(QStringLiteral("-----BEGIN X-----\n-----END X-----\n")), QByteArray());

    const QString chain = clean + QLatin1Char('\n') + clean;
    EXPECT_TRUE(formatMessage([&] { der::derFromPem(chain); })
                    .startsWith(QStringLiteral("Invalid PEM: base64 decode failed — ")));
    for (const QString& text : QStringList{QStringLiteral("Bag Attributes\n") + clean, QStringLiteral("MIIB"), QString()})
        EXPECT_EQ(formatMessage([&] { der::derFromPem(text); }), QStringLiteral("Invalid PEM: missing BEGIN/END markers"));
    EXPECT_TRUE(formatMessage([&] { der::derFromPem(legacyEncryptedPkcs1Pem(sharedRsaKey(), "clave")); })
                    .startsWith(QStringLiteral("Invalid PEM: base64 decode failed")));
}

TEST(PemTest, HeaderType)
{
    EXPECT_EQ(der::pemHeaderType(encryptedPkcs8Pem(sharedRsaKey(), EVP_aes_256_cbc(), "clave")),
              QStringLiteral("ENCRYPTED PRIVATE KEY"));
    EXPECT_EQ(der::pemHeaderType(QStringLiteral("junk\n  -----BEGIN RSA PRIVATE KEY-----\nAA==\n")),
              QStringLiteral("RSA PRIVATE KEY"));
    EXPECT_EQ(der::pemHeaderType(QStringLiteral("no markers here")), std::nullopt);
}

TEST(PemTest, ArmourLines)
{
    const QString one = der::pemArmor(QByteArray(48, 'a'), QStringLiteral("PRIVATE KEY"));
    QStringList lines = one.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("-----BEGIN PRIVATE KEY-----"));
    EXPECT_EQ(lines.at(1).size(), 64);
    EXPECT_EQ(lines.at(2), QStringLiteral("-----END PRIVATE KEY-----"));
    lines = der::pemArmor(QByteArray(49, 'a'), QStringLiteral("CERTIFICATE REQUEST")).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(1).size(), 64);
    EXPECT_EQ(lines.at(2).size(), 4);
    EXPECT_TRUE(lines.at(3).endsWith(QStringLiteral("-----")));
    // OpenSSL reads our armour.
    const QString pem = der::pemArmor(QByteArray::fromHex("3003020101"), QStringLiteral("X"));
    const QByteArray latin = pem.toLatin1();
    Bio bio(BIO_new_mem_buf(latin.constData(), int(latin.size())));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    ASSERT_EQ(PEM_read_bio(bio.get(), &name, &header, &data, &length), 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data), int(length)).toHex(), QByteArray("3003020101"));
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
}

TEST(X509TimeTest, ReadsBothFormsCenturiesZonesAndFallbacks)
{
    const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
    };
    const QPair<QByteArray, QDateTime> cases[] = {
        {der::tlv(der::tag::utcTime, "491231235959Z"), utc(2049, 12, 31, 23, 59, 59)},
        {der::tlv(der::tag::utcTime, "760101000000Z"), utc(1976, 1, 1, 0, 0, 0)},
        {der::tlv(der::tag::utcTime, "750101000000Z"), utc(2075, 1, 1, 0, 0, 0)},
        {der::tlv(der::tag::utcTime, "260305120000-0300"), utc(2026, 3, 5, 15, 0, 0)},
        {der::tlv(der::tag::generalizedTime, "20500101000000Z"), utc(2050, 1, 1, 0, 0, 0)},
        {der::tlv(der::tag::generalizedTime, "20260305120000.25+0130"), utc(2026, 3, 5, 10, 30, 0, 250)},
        // Not typed as a time: read at fixed positions as UTC.
        {der::tlv(der::tag::printableString, "260305120000Z"), utc(2026, 3, 5, 12, 0, 0)},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(der::decodeX509Time(der::parse(bytes)), expected) << bytes.toStdString();
    const QDateTime local = der::decodeX509Time(der::parse(der::tlv(der::tag::generalizedTime, "20260305120000")));
    EXPECT_EQ(local, QDateTime(QDate(2026, 3, 5), QTime(12, 0)).toUTC());
    EXPECT_EQ(formatMessage([] { der::decodeX509Time(der::parse(fromHex("0400"))); }),
              QStringLiteral("Cannot decode X.509 time from tag 0x4"));
    for (const char* bad : {"2603", "26130512000Z", "26x305120000Z", "260305120000Q"})
        EXPECT_THROW(der::decodeX509Time(der::parse(der::tlv(der::tag::utcTime, bad))), FormatException) << bad;
}
