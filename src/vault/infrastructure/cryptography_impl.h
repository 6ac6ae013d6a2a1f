#pragma once

#include "vault/domain/crypto_service.h"

namespace tallyra {

// Argon2id (libargon2, version 1.3) and AES-256-GCM with 12-byte nonces (OpenSSL EVP).
class CryptographyImpl final : public CryptoService {
public:
    QCoro::Task<SecretKeyPtr> deriveKey(SecretText password, QByteArray salt, int iterations, int memoryKiB,
                                        int parallelism) override;
    SealedField encryptField(const SecretKey& key, QByteArrayView plaintext) const override;
    QByteArray decryptField(const SecretKey& key, const QByteArray& nonce, const QByteArray& ciphertext) const override;
    SecretKeyPtr deriveSubKey(const SecretKey& vaultKey, const QByteArray& salt) const override;

    // Raw Argon2id over bytes, with the optional secret and associated data Argon2 allows (the
    // vault uses neither). Runs on the calling thread, its lanes one after the other; reads the
    // password where it lies.
    static QByteArray argon2id(QByteArrayView password, QByteArrayView salt, QByteArrayView secret,
                               QByteArrayView associatedData, int iterations, int memoryKiB, int parallelism,
                               int outputLength);
    // Sealing under a given nonce (the published test vectors fix it); encryptField draws one.
    static QByteArray sealWithNonce(const SecretKey& key, const QByteArray& nonce, QByteArrayView plaintext);
};

// The sub-key under which the tax-agency integration seals a client's portal password:
// HKDF-SHA256 of the vault key with the row's 32-byte salt and a fixed purpose label.
SecretKeyPtr deriveSubKey(const SecretKey& vaultKey, const QByteArray& salt);

} // namespace tallyra
