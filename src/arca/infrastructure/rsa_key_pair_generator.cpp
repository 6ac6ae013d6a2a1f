/*
 * Generates a 2048-bit RSA key and returns it as unencrypted PKCS#8 PEM. generate moves the slow
 * work to the pool; there generateNow asks OpenSSL for the key, copies its numbers into an
 * RsaPrivateKey, and wraps that key's PKCS#1 bytes for the PEM.
 */
#include "arca/infrastructure/rsa_key_pair_generator.h"

#include "arca/domain/der.h"
#include "arca/infrastructure/arca_oids.h"
#include "core/error.h"
#include "platform/crypto_library.h"
#include "platform/work_pool.h"

#include <QCoro/QCoroFuture>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>

namespace tallyra {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_PKEY_free)(key); }
};

// Copies one number out of an OpenSSL key. The null pointer makes OpenSSL allocate the BIGNUM,
// which this function must then free.
der::UnsignedBigInt param(EVP_PKEY* key, const char* name)
{
    BIGNUM* value = nullptr;
    if (TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_PKEY_get_bn_param)(key, name, &value) != 1)
        throw StateError(QStringLiteral("generated key lacks %1").arg(QLatin1String(name)));
    // Rounds bits up to whole bytes: 2048 bits need 256, while 65537 has 17 bits and needs 3.
    QByteArray bytes((TALLYRA_LOADED_CALL(cryptoLibrary(), BN_num_bits)(value) + 7) / 8, '\0');
    TALLYRA_LOADED_CALL(cryptoLibrary(), BN_bn2bin)(value, reinterpret_cast<unsigned char*>(bytes.data()));
    // The clearing variant zeroes the number before freeing it, as it may be a prime or the
    // private exponent.
    TALLYRA_LOADED_CALL(cryptoLibrary(), BN_clear_free)(value);
    return der::UnsignedBigInt::fromBigEndian(bytes);
}

} // namespace

QByteArray RsaKeyPairGenerator::encodePkcs8Plain(const QByteArray& pkcs1)
{
    return der::wrapInSequence({der::encodeDerInteger({}),
                                der::wrapInSequence({der::encodeDerOid(oids::rsaEncryption), der::encodeDerNull()}),
                                der::encodeDerOctetString(pkcs1)});
}

QString RsaKeyPairGenerator::generateNow()
{
    // OpenSSL's generator draws from its own DRBG, seeded from the system's secure source; the
    // exponent is 65537.
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_PKEY_Q_keygen)(nullptr, nullptr, "RSA", std::size_t(2048)));
    if (!key) {
        char reason[256] = {};
        // Takes the oldest queued error as the reason; the rest are then cleared, because the
        // queue belongs to the thread and the pool may reuse it.
        const unsigned long code = TALLYRA_LOADED_CALL(cryptoLibrary(), ERR_get_error)();
        TALLYRA_LOADED_CALL(cryptoLibrary(), ERR_error_string_n)(code, reason, sizeof reason);
        TALLYRA_LOADED_CALL(cryptoLibrary(), ERR_clear_error)();
        throw StateError(QStringLiteral("RSA key generation failed: ") + QString::fromLatin1(reason));
    }
    const RsaPrivateKey rsa = RsaPrivateKey::fromComponents(
        param(key.get(), OSSL_PKEY_PARAM_RSA_N), param(key.get(), OSSL_PKEY_PARAM_RSA_E),
        param(key.get(), OSSL_PKEY_PARAM_RSA_D), param(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1),
        param(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2));
    QByteArray pkcs1 = rsa.toPkcs1Der();
    QByteArray pkcs8 = encodePkcs8Plain(pkcs1);
    const QString pem = der::pemArmor(pkcs8, QStringLiteral("PRIVATE KEY"));
    // Both arrays hold the private key unencrypted, so they are overwritten once the PEM has been
    // built from them.
    pkcs1.fill('\0');
    pkcs8.fill('\0');
    return pem;
}

QCoro::Task<QString> RsaKeyPairGenerator::generate()
{
    auto generating = runOnWorkPool(&RsaKeyPairGenerator::generateNow);
    // The worker's own failure reaches the caller unchanged.
    QString pem = co_await std::move(generating);
    co_return pem;
}

} // namespace tallyra
