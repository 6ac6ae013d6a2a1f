/*
 * Builds a CMS SignedData message around a text and returns it as Base64. The content's SHA-256
 * goes into a set of signed attributes, and the RSA key signs those attributes, not the content
 * directly. The signer is named by issuer and serial number taken from the certificate, and a
 * certificate without that shape raises FormatException before anything is signed. The DER is then
 * nested from the inside out: signer info, wrapped content, signed data, content info.
 */
#include "arca/infrastructure/cms_signer.h"

#include "arca/domain/der.h"
#include "arca/infrastructure/arca_oids.h"
#include "arca/infrastructure/rsa_sha256_signer.h"
#include "shared/domain/format_exception.h"

#include <QCryptographicHash>

namespace tallyra {

namespace {

QByteArray algorithmIdentifier(const QString& oid)
{
    return der::wrapInSequence({der::encodeDerOid(oid), der::encodeDerNull()});
}

QByteArray contextExplicit0(const QByteArray& encoded)
{
    return der::tlv(der::tag::context0, encoded);
}

// contentType = data and the content's SHA-256, as a SET (tag 0x31).
QByteArray buildSignedAttrs(const QByteArray& digest)
{
    const QByteArray contentType =
        der::wrapInSequence({der::encodeDerOid(oids::contentType), der::wrapInSet({der::encodeDerOid(oids::cmsData)})});
    const QByteArray messageDigest = der::wrapInSequence(
        {der::encodeDerOid(oids::messageDigest), der::wrapInSet({der::encodeDerOctetString(digest)})});
    // With a 32-byte digest, messageDigest encodes longer than contentType, so this order is the
    // ascending one DER asks of a SET OF.
    return der::wrapInSet({contentType, messageDigest});
}

} // namespace

QByteArray CmsSigner::extractIssuerAndSerial(const QString& certificatePem)
{
    const der::Object certificate = der::parse(der::derFromPem(certificatePem));
    if (!certificate.isSequence() || certificate.size() < 1 || !certificate.at(0).isSequence())
        throw FormatException(QStringLiteral("certificate is not a SEQUENCE holding a TBSCertificate"));
    const der::Object& tbs = certificate.at(0);
    // An explicit version field shifts everything one place.
    const qsizetype v = (tbs.size() > 0 && tbs.at(0).tag() == der::tag::context0) ? 1 : 0;
    // With a version, v is 1: serial at 1, signature algorithm at 2, issuer at 3, so four fields
    // are needed. Without one they sit at 0, 1 and 2.
    if (tbs.size() < v + 3 || !tbs.at(v).isInteger() || !tbs.at(v + 2).isSequence())
        throw FormatException(QStringLiteral("TBSCertificate lacks serial number or issuer"));
    // The issuer goes first, the reverse of the certificate's order; both keep their original
    // encoding so that they match it byte for byte.
    return der::wrapInSequence({tbs.at(v + 2).encoded(), tbs.at(v).encoded()});
}

QString CmsSigner::sign(const QString& content, const QString& certificatePem, const RsaPrivateKey& key)
{
    const QByteArray bytes = content.toUtf8();
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    const QByteArray sid = extractIssuerAndSerial(certificatePem);
    const QByteArray signedAttrs = buildSignedAttrs(digest);
    // CMS signs the attributes in their SET form, so this must run before the tag is changed.
    const QByteArray signature = RsaSha256Signer::sign(signedAttrs, key);
    // Stored under [0] IMPLICIT: only the first octet changes.
    QByteArray storedAttrs = signedAttrs;
    storedAttrs[0] = char(der::tag::context0);

    const QByteArray signerInfo =
        der::wrapInSequence({der::encodeDerInteger(der::UnsignedBigInt::fromBigEndian(QByteArray(1, '\x01'))), sid,
                             algorithmIdentifier(oids::sha256), storedAttrs, algorithmIdentifier(oids::sha256WithRsa),
                             der::encodeDerOctetString(signature)});
    const QByteArray encapContentInfo =
        der::wrapInSequence({der::encodeDerOid(oids::cmsData), contextExplicit0(der::encodeDerOctetString(bytes))});
    const QByteArray signedData = der::wrapInSequence(
        {der::encodeDerInteger(der::UnsignedBigInt::fromBigEndian(QByteArray(1, '\x01'))),
         der::wrapInSet({algorithmIdentifier(oids::sha256)}), encapContentInfo, der::wrapInSet({signerInfo})});
    const QByteArray contentInfo =
        der::wrapInSequence({der::encodeDerOid(oids::cmsSignedData), contextExplicit0(signedData)});
    return QString::fromLatin1(contentInfo.toBase64());
}

} // namespace tallyra
