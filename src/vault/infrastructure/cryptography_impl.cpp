/*
 * Derives vault keys from passwords with Argon2id, seals and opens single fields with AES-256-GCM,
 * and derives sub-keys with HKDF. A password and its salt enter through deriveKey, which checks
 * them and hands the slow work to a pool; the bytes that come back end in a SecretKey, which the
 * caller then passes to each field operation. Sealing draws a nonce and returns it beside the
 * ciphertext, and opening needs both back. No key is kept between calls: what calls share is the
 * loaded libraries.
 */
#include "vault/infrastructure/cryptography_impl.h"

#include "core/error.h"
#include "platform/crypto_library.h"
#include "platform/work_pool.h"
#include "vault/domain/kdf_parameters.h"
#include "vault/domain/vault_errors.h"

#include <QCoro/QCoroFuture>

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace tallyra {

namespace {

// Opened on the first unlock: the program does not link it.
LoadedLibrary& argon2Library()
{
    // The static is constructed on the first call, and the language makes that happen once even
    // when several workers arrive together.
    static LoadedLibrary library(TALLYRA_ARGON2_SONAME, QStringLiteral("la biblioteca de derivación de claves"));
    return library;
}

constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;
constexpr int kMinSaltLength = 16;
// HKDF info of the portal-password sub-keys (25 bytes).
constexpr char kPortalPasswordInfo[] = "clave-fiscal-password-key";

// Lets a throw at any step after the context exists still release it; freeing it also clears the
// key schedule inside.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const
    {
        TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_CIPHER_CTX_free)(context);
    }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

[[noreturn]] void cipherFailure(const char* step)
{
    throw StateError(QStringLiteral("AES-256-GCM failed at %1").arg(QLatin1String(step)));
}

const unsigned char* bytesOf(QByteArrayView data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// Sealing and opening both start here, so they enforce the same nonce length; a wrong one is an
// ArgumentError, not a failed authentication.
CipherContext gcmContext(bool encrypt, const SecretKey& key, const QByteArray& nonce)
{
    if (nonce.size() != kNonceLength)
        throw ArgumentError(QStringLiteral("AES-GCM nonce must be 12 bytes (got %1)").arg(nonce.size()));
    CipherContext context(TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_CIPHER_CTX_new)());
    if (!context)
        cipherFailure("context");
    const auto init = encrypt ? TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_EncryptInit_ex)
                              : TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_DecryptInit_ex);
    // Initialisation takes two calls because the nonce length is set between them: the cipher must
    // be chosen before its length can be set, and the nonce is read at that length.
    if (init(context.get(), TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_aes_256_gcm)(), nullptr, nullptr, nullptr) != 1)
        cipherFailure("init");
    if (TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_CIPHER_CTX_ctrl)(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength,
                                                                  nullptr)
        != 1)
        cipherFailure("nonce length");
    if (init(context.get(), nullptr, nullptr, key.data(), bytesOf(nonce)) != 1)
        cipherFailure("key");
    return context;
}

// Runs on the pool worker and takes its arguments by value, so they stay alive without the caller.
QByteArray deriveBytes(SecretText password, QByteArray salt, KdfParameters parameters)
{
    return CryptographyImpl::argon2id(password.utf8(), salt, {}, {}, parameters.iterations, parameters.memoryKiB,
                                      parameters.parallelism, int(SecretKey::kLength));
}

// argon2_context wants mutable pointers; with no clearing flag set it only reads them.
uint8_t* argonInput(QByteArrayView bytes)
{
    // An empty input becomes a null pointer with length 0, which libargon2 accepts for the
    // password, secret and associated data.
    return bytes.isEmpty() ? nullptr : reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
}

} // namespace

QByteArray secureRandomBytes(int length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    // A result other than 1 throws, so the uninitialised bytes are never handed out as random
    // ones. Length 0 skips the call and gives an empty array.
    if (length > 0
        && TALLYRA_LOADED_CALL(cryptoLibrary(), RAND_bytes)(reinterpret_cast<unsigned char*>(bytes.data()), length)
            != 1)
        throw StateError(QStringLiteral("the secure random source failed"));
    return bytes;
}

QByteArray freshSalt()
{
    QByteArray salt;
    // Three rounds give 12, 24, then 36 bytes, and the last 4 are cut off.
    while (salt.size() < 32)
        salt += secureRandomBytes(kNonceLength);
    return salt.left(32);
}

QByteArray CryptographyImpl::argon2id(QByteArrayView password, QByteArrayView salt, QByteArrayView secret,
                                      QByteArrayView associatedData, int iterations, int memoryKiB, int parallelism,
                                      int outputLength)
{
    QByteArray output(outputLength, '\0');
    // Value-initialising leaves the allocation callbacks null, so libargon2 manages its working
    // memory itself.
    argon2_context context{};
    context.out = reinterpret_cast<uint8_t*>(output.data());
    context.outlen = uint32_t(outputLength);
    context.pwd = argonInput(password);
    context.pwdlen = uint32_t(password.size());
    context.salt = argonInput(salt);
    context.saltlen = uint32_t(salt.size());
    context.secret = argonInput(secret);
    context.secretlen = uint32_t(secret.size());
    context.ad = argonInput(associatedData);
    context.adlen = uint32_t(associatedData.size());
    context.t_cost = uint32_t(iterations);
    context.m_cost = uint32_t(memoryKiB);
    // The lane count enters the hash, so it must be the one stored with the salt; the thread count
    // below does not change the output.
    context.lanes = uint32_t(parallelism);
    // The lanes are filled on the calling thread. Threads of the library's own would keep each
    // lane's last block, from which the output follows, in stacks the program cannot clear.
    context.threads = 1;
    context.version = ARGON2_VERSION_13;
    context.flags = ARGON2_DEFAULT_FLAGS;
    const int result = TALLYRA_LOADED_CALL(argon2Library(), argon2_ctx)(&context, Argon2_id);
    if (result != ARGON2_OK) {
        wipe(output);
        throw ArgumentError(QStringLiteral("Argon2id failed: ")
                            + QString::fromLatin1(TALLYRA_LOADED_CALL(argon2Library(), argon2_error_message)(result)));
    }
    return output;
}

QCoro::Task<SecretKeyPtr> CryptographyImpl::deriveKey(SecretText password, QByteArray salt, int iterations,
                                                      int memoryKiB, int parallelism)
{
    // As this is a coroutine, a refused salt or setting reaches the caller when it awaits the
    // task. The checks come before anything is queued, so a refused row costs no derivation.
    if (salt.size() < kMinSaltLength)
        throw ArgumentError(QStringLiteral("deriveKey salt must be at least 16 bytes (got %1)").arg(salt.size()));
    if (std::all_of(salt.cbegin(), salt.cend(), [](char byte) { return byte == '\0'; }))
        throw ArgumentError(QStringLiteral("deriveKey salt cannot be all zeros — likely a caller bug"));
    const KdfParameters parameters{iterations, memoryKiB, parallelism};
    checkKdfParameters(parameters);
    // On the program's pool: the derivation fills its memory and takes its time away from the
    // window, and the worker's stack, where libargon2 leaves the key, is cleared after it. The
    // worker shares the password's one buffer, which goes with the last holder.
    auto deriving = runOnWorkPool(&deriveBytes, std::move(password), salt, parameters);
    QByteArray bytes = co_await std::move(deriving);
    // Copies the 32 bytes into the key and wipes the array through its shared buffer, so another
    // array sharing it is overwritten too.
    SecretKeyPtr key = SecretKey::adopt(bytes);
    co_return key;
}

// The nonce must not repeat under one key: GCM would then reveal how two texts differ and lose its
// protection against forgery. The result is the ciphertext followed by the tag, so a 5-byte text
// gives 21 bytes.
QByteArray CryptographyImpl::sealWithNonce(const SecretKey& key, const QByteArray& nonce, QByteArrayView plaintext)
{
    CipherContext context = gcmContext(true, key, nonce);
    QByteArray sealed(plaintext.size() + kTagLength, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    int written = 0;
    // An empty text skips this step, and the result is the 16-byte tag alone.
    if (!plaintext.isEmpty()
        && TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_EncryptUpdate)(context.get(), out, &written, bytesOf(plaintext),
                                                                   int(plaintext.size()))
            != 1)
        cipherFailure("encrypt");
    int tail = 0;
    if (TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_EncryptFinal_ex)(context.get(), out + written, &tail) != 1)
        cipherFailure("final");
    // The tag exists only after the final call. GCM adds no padding, so that call writes nothing
    // and the tag starts right after the data.
    if (TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_CIPHER_CTX_ctrl)(context.get(), EVP_CTRL_GCM_GET_TAG, kTagLength,
                                                                  out + plaintext.size())
        != 1)
        cipherFailure("tag");
    return sealed;
}

SealedField CryptographyImpl::encryptField(const SecretKey& key, QByteArrayView plaintext) const
{
    SealedField field;
    // A new nonce for each call makes the same text seal to different bytes each time.
    field.nonce = secureRandomBytes(kNonceLength);
    field.ciphertext = sealWithNonce(key, field.nonce, plaintext);
    return field;
}

QByteArray CryptographyImpl::decryptField(const SecretKey& key, const QByteArray& nonce,
                                          const QByteArray& ciphertext) const
{
    // Too short to hold a tag, so it is reported like a wrong key. Exactly 16 bytes passes: it is
    // a sealed empty text.
    if (ciphertext.size() < kTagLength)
        throw DecryptionAuthError();
    const int dataLength = int(ciphertext.size()) - kTagLength;
    CipherContext context = gcmContext(false, key, nonce);
    QByteArray plain(dataLength, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int written = 0;
    // GCM decrypts before it verifies, so plain holds unproven bytes until the final call
    // succeeds.
    if (dataLength > 0
        && TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_DecryptUpdate)(context.get(), out, &written, bytesOf(ciphertext),
                                                                   dataLength)
            != 1)
        cipherFailure("decrypt");
    // The expected tag must be set before the final call, which compares it. For 21 bytes the data
    // is the first 5 and the tag the last 16.
    QByteArray tag = ciphertext.right(kTagLength);
    if (TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_CIPHER_CTX_ctrl)(context.get(), EVP_CTRL_GCM_SET_TAG, kTagLength,
                                                                  tag.data())
        != 1)
        cipherFailure("tag");
    int tail = 0;
    if (TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_DecryptFinal_ex)(context.get(), out + written, &tail) != 1) {
        // Unverified bytes are wiped, not returned, when the tag does not match.
        wipe(plain);
        throw DecryptionAuthError();
    }
    return plain;
}

SecretKeyPtr CryptographyImpl::deriveSubKey(const SecretKey& vaultKey, const QByteArray& salt) const
{
    // The qualified name reaches the free function; unqualified, it would find this method and
    // call itself forever.
    return tallyra::deriveSubKey(vaultKey, salt);
}

SecretKeyPtr deriveSubKey(const SecretKey& vaultKey, const QByteArray& salt)
{
    // The deleters are the loaded functions; decltype names only their type and needs no linked
    // symbol.
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(
        TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_KDF_fetch)(nullptr, "HKDF", nullptr),
        TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_KDF_free));
    if (!kdf)
        throw StateError(QStringLiteral("HKDF is not available"));
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(
        TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_KDF_CTX_new)(kdf.get()),
        TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_KDF_CTX_free));
    if (!context)
        throw StateError(QStringLiteral("HKDF context failed"));
    // The parameters store addresses, not copies, so digest, saltCopy and info must live until the
    // derivation returns.
    char digest[] = "SHA256";
    QByteArray saltCopy = salt;
    // Stops before the terminating null, which would otherwise enter the derivation and give
    // another key.
    QByteArray info(kPortalPasswordInfo);
    // No mode is given, so HKDF both extracts and expands. Changing the digest, salt or info
    // changes the sub-key, and what was sealed under the former one no longer opens.
    const OSSL_PARAM params[] = {
        TALLYRA_LOADED_CALL(cryptoLibrary(), OSSL_PARAM_construct_utf8_string)(OSSL_KDF_PARAM_DIGEST, digest, 0),
        TALLYRA_LOADED_CALL(cryptoLibrary(), OSSL_PARAM_construct_octet_string)(
            OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(vaultKey.data()), vaultKey.size()),
        TALLYRA_LOADED_CALL(cryptoLibrary(), OSSL_PARAM_construct_octet_string)(OSSL_KDF_PARAM_SALT, saltCopy.data(),
                                                                                std::size_t(saltCopy.size())),
        TALLYRA_LOADED_CALL(cryptoLibrary(), OSSL_PARAM_construct_octet_string)(OSSL_KDF_PARAM_INFO, info.data(),
                                                                                std::size_t(info.size())),
        TALLYRA_LOADED_CALL(cryptoLibrary(), OSSL_PARAM_construct_end)(),
    };
    QByteArray out(int(SecretKey::kLength), '\0');
    if (TALLYRA_LOADED_CALL(cryptoLibrary(), EVP_KDF_derive)(
            context.get(), reinterpret_cast<unsigned char*>(out.data()), std::size_t(out.size()), params)
        != 1)
        throw StateError(QStringLiteral("HKDF derivation failed"));
    // The working array is wiped once the key holds its own copy.
    return SecretKey::adopt(out);
}

} // namespace tallyra
