/*
 * Decides whether a release signature fits the installer's hash and version, using OpenSSL
 * functions reached through cryptoLibrary(). `verify` decodes the signature, takes the raw key out
 * of the PEM, rebuilds the signed message and lets OpenSSL compare them; it returns nothing, so
 * coming back without an exception is the success. The PEM is parsed on each call, which means
 * that an unusable key shows up in `verify` and not in the constructor.
 */
#include "onboarding/infrastructure/signature_verifier.h"

#include "onboarding/domain/update_errors.h"
#include "onboarding/domain/update_info.h"
#include "platform/crypto_library.h"

#include <QRegularExpression>

#include <openssl/evp.h>

#include <memory>

namespace tallyra {

namespace {

// SEQUENCE { SEQUENCE { OID 1.3.101.112 } BIT STRING (33 bytes, no unused bits) }: what every
// Ed25519 SubjectPublicKeyInfo starts with. Another header is another kind of key.
constexpr unsigned char ed25519SpkiHeader[12] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};

// Frees through the same loaded library that made the key. unique_ptr does not call it for a null
// pointer.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_PKEY_free)(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_MD_CTX_free)(context); }
};

} // namespace

SignatureVerifier::SignatureVerifier(QString releasePublicKeyPem) : m_publicKeyPem(std::move(releasePublicKeyPem)) {}

QByteArray SignatureVerifier::signedMessage(const QString& sha256, const QString& version)
{
    // No separators and no change of case: hash "ab12" and version "1.4.0" give "ab121.4.0"
    // followed by the slug. The signer must build the same bytes, so any change here invalidates
    // existing signatures.
    return (sha256 + version + QLatin1String(productSlug)).toUtf8();
}

QByteArray SignatureVerifier::parsePublicKey(const QString& pem)
{
    static const QRegularExpression armour(QStringLiteral("-----(BEGIN|END) PUBLIC KEY-----"));
    static const QRegularExpression space(QStringLiteral("\\s"));
    QString body = pem;
    body.remove(armour);
    body.remove(space);
    // Strict decoding: by default Qt skips characters outside the alphabet, and a damaged key
    // could then pass as another one.
    const auto decoded = QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without an error, hence the separate test.
    if (!decoded || body.isEmpty())
        throw SignatureMismatchException(QStringLiteral("Release public key PEM contains invalid base64"));
    const QByteArray spki = *decoded;
    // 12 header bytes and 32 key bytes make 44. With the size settled here, mid(12) below yields
    // exactly the 32 key bytes.
    if (spki.size() != 44)
        throw SignatureMismatchException(QStringLiteral(
            "Release public key has unexpected SPKI size - expected 44 bytes (12-byte Ed25519 header + 32-byte key)"));
    if (!spki.startsWith(QByteArray::fromRawData(reinterpret_cast<const char*>(ed25519SpkiHeader), 12)))
        throw SignatureMismatchException(QStringLiteral("Release public key is not an Ed25519 key (unexpected SPKI header)"));
    return spki.mid(12);
}

void SignatureVerifier::verify(const QString& sha256, const QString& signatureBase64, const QString& version) const
{
    const auto signature =
        QByteArray::fromBase64Encoding(signatureBase64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Only the encoding is judged here; a signature of the wrong length is left for
    // EVP_DigestVerify to reject.
    if (!signature)
        throw UpdateException(QStringLiteral("Release signature is not valid base64"));
    const QByteArray key = parsePublicKey(m_publicKeyPem);
    const QByteArray message = signedMessage(sha256, version);

    std::unique_ptr<EVP_PKEY, PkeyFree> publicKey(TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_PKEY_new_raw_public_key)(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
        static_cast<size_t>(key.size())));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_MD_CTX_new)());
    // The chain stops at the first failure, so a null key or context does not reach OpenSSL.
    // Results are compared with 1 because an error may be a negative number, which would count as
    // true. The digest argument is null because Ed25519 does its own hashing, and the message goes
    // in as a whole in one call.
    const bool valid = publicKey && context
        && TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_DigestVerifyInit)(context.get(), nullptr, nullptr, nullptr,
                                                                      publicKey.get())
            == 1
        && TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_DigestVerify)(
               context.get(), reinterpret_cast<const unsigned char*>(signature.decoded.constData()),
               static_cast<size_t>(signature.decoded.size()),
               reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()))
            == 1;
    if (!valid)
        throw SignatureMismatchException(QStringLiteral("Ed25519 release signature verification failed"));
}

} // namespace tallyra
