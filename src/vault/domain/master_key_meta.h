#pragma once

#include "vault/domain/kdf_parameters.h"

#include <QByteArray>
#include <QDateTime>

namespace tallyra {

// The master key row as the vault sees it: how to derive the key, and the sealed verifier that
// proves a password.
struct MasterKeyMeta {
    qint64 id = 1;
    QByteArray kdfSalt;
    int kdfMemory = 32768;
    int kdfIterations = 2;
    int kdfParallelism = 4;
    QByteArray verifierNonce;
    QByteArray verifierCiphertext;
    QDateTime createdAt;
    QDateTime lastChangedAt;

    // A new row: both times `now`.
    static MasterKeyMeta create(QByteArray salt, const KdfParameters& parameters, QByteArray nonce, QByteArray ciphertext,
                                const QDateTime& now);

    KdfParameters kdfParameters() const { return {kdfIterations, kdfMemory, kdfParallelism}; }
    // The same row after a password change.
    MasterKeyMeta copyWith(QByteArray salt, const KdfParameters& parameters, QByteArray nonce,
                           QByteArray ciphertext, QDateTime changedAt) const;
};

} // namespace tallyra
