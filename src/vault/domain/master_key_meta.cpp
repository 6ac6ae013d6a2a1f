/*
 * Builds master key rows as values: a new row is a default one passed through the same replacement
 * of fields that a password change uses, so both fill the same set.
 */
#include "vault/domain/master_key_meta.h"

namespace tallyra {

MasterKeyMeta MasterKeyMeta::create(QByteArray salt, const KdfParameters& parameters, QByteArray nonce,
                                    QByteArray ciphertext, const QDateTime& now)
{
    MasterKeyMeta meta;
    meta.createdAt = now;
    return meta.copyWith(std::move(salt), parameters, std::move(nonce), std::move(ciphertext), now);
}

MasterKeyMeta MasterKeyMeta::copyWith(QByteArray salt, const KdfParameters& parameters, QByteArray nonce,
                                      QByteArray ciphertext, QDateTime changedAt) const
{
    // Starting from a copy keeps id and createdAt, the two fields not replaced below.
    MasterKeyMeta changed = *this;
    changed.kdfSalt = std::move(salt);
    changed.kdfIterations = parameters.iterations;
    changed.kdfMemory = parameters.memoryKiB;
    changed.kdfParallelism = parameters.parallelism;
    changed.verifierNonce = std::move(nonce);
    changed.verifierCiphertext = std::move(ciphertext);
    changed.lastChangedAt = std::move(changedAt);
    return changed;
}

} // namespace tallyra
