/*
 * Reads a PEM certificate and extracts its CUIT, expiry, SHA-256 fingerprint and RSA modulus.
 * parse decodes the PEM, then parseDer walks the certificate's fields by position and passes the
 * subject, the expiry and the public key to helpers. Helpers may raise FormatException or
 * CertificateError; parse lets the second through and wraps the other standard exceptions as
 * invalidFormat. Expiry is judged against the time the caller supplies.
 */
#include "arca/infrastructure/cert_parser.h"

#include "arca/domain/arca_error.h"
#include "shared/domain/format_exception.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace tallyra {

namespace {

const QString oidRsaEncryption = QStringLiteral("1.2.840.113549.1.1.1");
const QString oidSerialNumber = QStringLiteral("2.5.4.5");
const QString oidCommonName = QStringLiteral("2.5.4.3");

[[noreturn]] void fail(const QString& message)
{
    throw FormatException(message);
}

// An unreadable or empty value gives nothing instead of stopping the parse, as another attribute
// may still hold the CUIT. Values that are not character strings are read octet by octet, with
// U+FFFD for octets above 127.
std::optional<QString> asn1StringValue(const der::Object& object)
{
    try {
        if (object.isCharacterString())
            return object.stringValue();
        if (object.content().isEmpty())
            return std::nullopt;
        QString text;
        for (const char octet : object.content())
            text.append(quint8(octet) > 127 ? QChar(QChar::ReplacementCharacter) : QChar(quint8(octet)));
        return text;
    } catch (const std::exception& error) {
        qDebug("Certificate attribute unreadable, skipped: %s", error.what());
        return std::nullopt;
    }
}

std::optional<Cuit> tryParseCuitFrom(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // Matches the first eleven digits in a row: "CUIT 20123456789" captures 20123456789, while
    // "20-12345678-9" has no such run and gives nothing. Cuit::tryParse then decides whether the
    // digits are acceptable.
    static const QRegularExpression run(QStringLiteral("(\\d{11})"));
    const QRegularExpressionMatch match = run.match(*text);
    if (!match.hasMatch())
        return std::nullopt;
    return Cuit::tryParse(match.captured(1));
}

std::optional<Cuit> firstCuitIn(const QStringList& values)
{
    for (const QString& value : values) {
        if (auto cuit = tryParseCuitFrom(value))
            return cuit;
    }
    return std::nullopt;
}

// Tries the subject's serialNumber, then its commonName, then each readable attribute in order. A
// field without a CUIT falls through to the next step, and wrongCuit is raised only when all have
// failed. If serialNumber or commonName occurs more than once, its last readable value is the one
// tried first.
Cuit extractCuit(const der::Object& subject)
{
    QStringList all;
    std::optional<QString> serial;
    std::optional<QString> commonName;
    // A subject is a SEQUENCE of SETs of type-and-value pairs; members of any other shape are
    // skipped.
    for (const der::Object& rdn : subject.elements()) {
        if (!rdn.isSet())
            continue;
        for (const der::Object& attribute : rdn.elements()) {
            if (!attribute.isSequence() || attribute.size() < 2 || !attribute.at(0).isOid())
                continue;
            const std::optional<QString> value = asn1StringValue(attribute.at(1));
            if (!value)
                continue;
            all.append(*value);
            const QString oid = attribute.at(0).oid();
            if (oid == oidSerialNumber)
                serial = value;
            else if (oid == oidCommonName)
                commonName = value;
        }
    }
    if (auto cuit = tryParseCuitFrom(serial))
        return *cuit;
    if (auto cuit = tryParseCuitFrom(commonName))
        return *cuit;
    if (auto cuit = firstCuitIn(all))
        return *cuit;
    throw CertificateError::wrongCuit();
}

QDateTime decodeTime(const der::Object& object)
{
    if (!object.isTime())
        fail(QStringLiteral("Unknown time tag: 0x") + QString::number(object.tag(), 16));
    return der::decodeX509Time(object);
}

// The key info pairs an algorithm identifier with a BIT STRING, which for RSA wraps a second DER
// SEQUENCE of modulus and exponent. The algorithm is checked first, because the content of another
// key type would not have that form.
der::UnsignedBigInt extractRsaModulus(const der::Object& spki)
{
    if (spki.size() < 2)
        throw CertificateError::invalidFormat(QStringLiteral("SubjectPublicKeyInfo SEQUENCE has fewer than 2 elements"));
    const der::Object& algorithm = spki.at(0);
    if (!algorithm.isSequence() || algorithm.size() == 0)
        throw CertificateError::invalidFormat(QStringLiteral("SubjectPublicKeyInfo AlgorithmIdentifier is not a SEQUENCE"));
    if (!algorithm.at(0).isOid())
        throw CertificateError::invalidFormat(
            QStringLiteral("SubjectPublicKeyInfo AlgorithmIdentifier OID is not an OID"));
    const QString oid = algorithm.at(0).oid();
    if (oid != oidRsaEncryption)
        throw CertificateError::invalidFormat(QStringLiteral("El certificado no usa RSA (OID encontrado: ") + oid
                                              + QStringLiteral("). ARCA requiere certificados RSA-2048."));
    der::Object publicKey;
    try {
        // The first content octet of a BIT STRING counts its unused bits; dropping it leaves the
        // inner SEQUENCE.
        publicKey = der::decodeSequence(spki.at(1).content().mid(1));
    } catch (const std::exception&) {
        throw CertificateError::invalidFormat(QStringLiteral("No se pudo parsear RSAPublicKey DER: ")
                                              + exceptionText(std::current_exception()));
    }
    if (publicKey.size() < 2)
        throw CertificateError::invalidFormat(QStringLiteral("RSAPublicKey SEQUENCE tiene menos de 2 elementos"));
    if (!publicKey.at(0).isInteger())
        throw CertificateError::invalidFormat(QStringLiteral("RSAPublicKey modulus is not an INTEGER"));
    try {
        return publicKey.at(0).unsignedInteger();
    } catch (const std::exception&) {
        throw CertificateError::invalidFormat(QStringLiteral("RSAPublicKey modulus unreadable: ") + exceptionText(std::current_exception()));
    }
}

// The day is the UTC one: an expiry at 01:00 UTC still falls on the day before in Argentina.
QString formatDate(const QDateTime& instant)
{
    return instant.toUTC().date().toString(QStringLiteral("dd/MM/yyyy"));
}

CertParseResult parseDer(const QByteArray& bytes, const QDateTime& now)
{
    const der::Object certificate = der::decodeSequence(bytes);
    if (certificate.size() < 3)
        fail(QStringLiteral("Certificate SEQUENCE too short"));
    const der::Object& tbs = certificate.at(0);
    if (!tbs.isSequence())
        fail(QStringLiteral("TBSCertificate is not a SEQUENCE"));
    // The version field is optional, and the fields after it move up one place when it is absent.
    // With it, validity, subject and key info are elements 4, 5 and 6; without it, 3, 4 and 5.
    const qsizetype v = tbs.size() > 0 && tbs.at(0).tag() == der::tag::context0 ? 1 : 0;

    // Each size check must precede the at() it guards: reading element v + 3 takes at least v + 4
    // elements.
    if (tbs.size() <= v + 3)
        fail(QStringLiteral("TBSCertificate too short to reach Validity"));
    const der::Object& validity = tbs.at(v + 3);
    if (!validity.isSequence() || validity.size() < 2)
        fail(QStringLiteral("Validity is not a SEQUENCE with 2 elements"));
    // Validity holds notBefore and then notAfter; only the second is read.
    const QDateTime notAfter = decodeTime(validity.at(1));

    if (tbs.size() <= v + 4)
        fail(QStringLiteral("TBSCertificate too short to reach Subject"));
    if (!tbs.at(v + 4).isSequence())
        fail(QStringLiteral("Subject is not a SEQUENCE"));
    const Cuit cuit = extractCuit(tbs.at(v + 4));

    if (tbs.size() <= v + 5)
        fail(QStringLiteral("TBSCertificate too short to reach SubjectPublicKeyInfo"));
    if (!tbs.at(v + 5).isSequence())
        fail(QStringLiteral("SubjectPublicKeyInfo is not a SEQUENCE"));
    der::UnsignedBigInt modulus = extractRsaModulus(tbs.at(v + 5));

    // The hash covers the encoded certificate rather than the PEM text, so different line breaks
    // in the PEM leave the fingerprint unchanged.
    const CertificateFingerprint fingerprint(
        QString::fromLatin1(QCryptographicHash::hash(certificate.encoded(), QCryptographicHash::Sha256).toHex()));
    // Checked last, so a malformed certificate is reported as malformed even when it has also
    // expired. At the exact instant of notAfter it is still accepted.
    if (notAfter < now)
        throw CertificateError::expired(formatDate(notAfter));
    return CertParseResult{cuit, notAfter, fingerprint, std::move(modulus)};
}

} // namespace

CertParseResult CertParser::parse(const QString& pem, const QDateTime& now)
{
    QByteArray bytes;
    // PEM and DER decoding have separate try blocks so that the message tells which of them
    // failed.
    try {
        bytes = der::derFromPem(pem);
    } catch (const std::exception&) {
        throw CertificateError::invalidFormat(QStringLiteral("PEM decode failed: ") + exceptionText(std::current_exception()));
    }
    try {
        return parseDer(bytes, now);
    } catch (const CertificateError&) {
        // Passed on unchanged, so wrongCuit and expired reach the caller as themselves and not as
        // invalidFormat.
        throw;
    } catch (const std::exception&) {
        throw CertificateError::invalidFormat(QStringLiteral("X.509 DER parse failed: ") + exceptionText(std::current_exception()));
    }
}

} // namespace tallyra
