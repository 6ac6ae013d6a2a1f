#pragma once

#include "vault/domain/secret_key.h"
#include "vault/domain/secret_text.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

namespace tallyra {

// One sealed field: the ciphertext with its 16-byte tag appended, and its 12-byte nonce.
struct SealedField {
    QByteArray ciphertext;
    QByteArray nonce;
};

// The vault's cryptography: Argon2id derivation of the key from a password, AES-256-GCM sealing
// of single fields. Holds no key.
class CryptoService {
public:
    virtual ~CryptoService() = default;

    // Runs on a worker of its own, never on the caller's thread. Throws ArgumentError for a
    // salt shorter than 16 bytes or all zeros, VaultKdfParametersError for parameters out of bounds.
    virtual QCoro::Task<SecretKeyPtr> deriveKey(SecretText password, QByteArray salt, int iterations, int memoryKiB,
                                                int parallelism) = 0;
    // A fresh random nonce every call.
    virtual SealedField encryptField(const SecretKey& key, QByteArrayView plaintext) const = 0;
    // Throws DecryptionAuthError when the tag does not verify (wrong key or nonce, altered data).
    virtual QByteArray decryptField(const SecretKey& key, const QByteArray& nonce,
                                    const QByteArray& ciphertext) const = 0;
    // The sub-key under which the tax-agency integration seals a client's portal password:
    // HKDF-SHA256 of the vault key with the row's 32-byte salt and a fixed purpose label.
    virtual SecretKeyPtr deriveSubKey(const SecretKey& vaultKey, const QByteArray& salt) const = 0;
};

// `length` bytes from the operating system's secure random source.
QByteArray secureRandomBytes(int length);
// A 32-byte salt, drawn in 12-byte blocks like the nonces.
QByteArray freshSalt();

} // namespace tallyra
