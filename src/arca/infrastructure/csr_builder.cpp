/*
 * Builds a PKCS#10 certificate request from a PEM private key and a subject. The key is parsed
 * first, its public half and the encoded name go into the request info, and that info is signed
 * with the same key. The signed bytes, the algorithm and the signature are then wrapped together
 * and armored as PEM.
 */
#include "arca/infrastructure/csr_builder.h"

#include "arca/domain/der.h"
#include "arca/infrastructure/arca_oids.h"
#include "arca/infrastructure/key_parser.h"
#include "arca/infrastructure/rsa_sha256_signer.h"

namespace tallyra {

namespace {

QByteArray algorithmIdentifier(const QString& oid)
{
    return der::wrapInSequence({der::encodeDerOid(oid), der::encodeDerNull()});
}

// One relative distinguished name holding one attribute.
QByteArray rdn(const QString& oid, const QByteArray& value)
{
    return der::wrapInSet({der::wrapInSequence({der::encodeDerOid(oid), value})});
}

QByteArray encodeName(const CsrSubject& subject)
{
    // Country and serial number use PrintableString, as X.520 defines them; the two names use
    // UTF-8, so accented letters survive.
    return der::wrapInSequence({rdn(oids::countryName, der::encodeDerPrintableString(QStringLiteral("AR"))),
                                rdn(oids::organizationName, der::encodeDerUtf8String(subject.organizationName())),
                                rdn(oids::commonName, der::encodeDerUtf8String(subject.commonName())),
                                rdn(oids::serialNumber, der::encodeDerPrintableString(subject.serialNumberValue()))});
}

QByteArray encodeSubjectPkInfo(const RsaPrivateKey& key)
{
    const QByteArray publicKey =
        der::wrapInSequence({der::encodeDerInteger(key.modulus()), der::encodeDerInteger(key.publicExponent())});
    return der::wrapInSequence({algorithmIdentifier(oids::rsaEncryption), der::encodeDerBitString(publicKey)});
}

} // namespace

QString CsrBuilder::build(const QString& privateKeyPem, const CsrSubject& subject)
{
    const RsaPrivateKey key = KeyParser::parse(privateKeyPem);
    // The attributes field is written even though it is empty, since PKCS#10 does not make it
    // optional.
    const QByteArray info = der::wrapInSequence(
        {der::encodeDerInteger({}), encodeName(subject), encodeSubjectPkInfo(key), der::wrapInImplicitContext0({})});
    const QByteArray signature = RsaSha256Signer::sign(info, key);
    // Embeds the very bytes that were signed; encoding the info differently here would invalidate
    // the signature.
    const QByteArray request =
        der::wrapInSequence({info, algorithmIdentifier(oids::sha256WithRsa), der::encodeDerBitString(signature)});
    return der::pemArmor(request, QStringLiteral("CERTIFICATE REQUEST"));
}

QString CsrRequestBuilder::build(const QString& privateKeyPem, const CsrSubject& subject) const
{
    return CsrBuilder::build(privateKeyPem, subject);
}

} // namespace tallyra
