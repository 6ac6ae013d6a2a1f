/*
 * Signs bytes with an RSA key through OpenSSL, reached by way of the loaded crypto library. The
 * key goes in as PKCS#1 DER and becomes an EVP_PKEY, and a digest context then hashes and signs
 * the data in one call. A failed OpenSSL step ends in signingFailed(), which turns the library's
 * queued error into a CertificateError.
 */
#include "arca/infrastructure/rsa_sha256_signer.h"

#include "arca/domain/arca_error.h"
#include "platform/crypto_library.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace tallyra {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_PKEY_free)(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_MD_CTX_free)(ctx); }
};

// Takes the oldest queued OpenSSL error as the reason, then empties the queue so that leftovers
// are not blamed on a later call on this thread.
[[noreturn]] void signingFailed(const char* step)
{
    const unsigned long code = TALLYRA_LOADED_CALL(cryptoLibrary(), ERR_get_error)();
    char reason[256] = {};
    TALLYRA_LOADED_CALL(cryptoLibrary(), ERR_error_string_n)(code, reason, sizeof reason);
    TALLYRA_LOADED_CALL(cryptoLibrary(), ERR_clear_error)();
    throw CertificateError::invalidFormat(
        QStringLiteral("RSA-SHA256 signing failed: %1: %2").arg(QLatin1String(step), QString::fromLatin1(reason)));
}

} // namespace

QByteArray RsaSha256Signer::sign(const QByteArray& data, const RsaPrivateKey& key)
{
    QByteArray pkcs1;
    try {
        pkcs1 = key.toPkcs1Der();
    } catch (const CertificateError&) {
        throw;
    } catch (const Error& error) {
        throw CertificateError::invalidFormat(QStringLiteral("RSA-SHA256 signing failed: ") + error.toString());
    }
    // d2i_PrivateKey moves the pointer it is given past what it read, so it gets this separate
    // one.
    const auto* cursor = reinterpret_cast<const unsigned char*>(pkcs1.constData());
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        TALLYRA_LOADED_CALL(cryptoLibrary(), d2i_PrivateKey)(EVP_PKEY_RSA, nullptr, &cursor, long(pkcs1.size())));
    // The DER is overwritten before the null check, so this also happens when the key is refused.
    pkcs1.fill('\0');
    if (!pkey)
        signingFailed("key");
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_MD_CTX_new)());
    if (!ctx
        || TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_DigestSignInit)(
               ctx.get(), nullptr, TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_sha256)(), nullptr, pkey.get())
            != 1)
        signingFailed("init");
    // The call with a null output buffer only asks for the largest size, 256 bytes for a 2048-bit
    // key. The second call writes the signature and sets length to what it used, to which the
    // array is then cut.
    size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    if (TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_DigestSign)(ctx.get(), nullptr, &length, in, size_t(data.size())) != 1)
        signingFailed("size");
    QByteArray signature(qsizetype(length), '\0');
    if (TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_DigestSign)(
            ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, in, size_t(data.size()))
        != 1)
        signingFailed("sign");
    signature.truncate(qsizetype(length));
    return signature;
}

} // namespace tallyra
