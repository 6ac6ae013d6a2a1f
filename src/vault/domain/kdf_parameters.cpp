/*
 * Refuses key-derivation settings outside the fixed bounds by throwing, so a caller may go on to
 * derive once the check returns.
 */
#include "vault/domain/kdf_parameters.h"

#include "vault/domain/vault_errors.h"

namespace tallyra {

void checkKdfParameters(const KdfParameters& p)
{
    const bool lanes = p.parallelism >= 1 && p.parallelism <= kKdfMaxParallelism;
    const bool passes = p.iterations >= 1 && p.iterations <= kKdfMaxIterations;
    // Testing lanes first keeps 8 * parallelism from overflowing on a huge stored value; with 4
    // lanes the least memory is 32 KiB.
    const bool memory = lanes && p.memoryKiB >= 8 * p.parallelism && p.memoryKiB <= kKdfMaxMemoryKiB;
    if (lanes && passes && memory)
        return;
    throw VaultKdfParametersError(QStringLiteral("key-derivation parameters out of bounds (iterations %1, memory %2 KiB, "
                                                 "parallelism %3)")
                                      .arg(p.iterations)
                                      .arg(p.memoryKiB)
                                      .arg(p.parallelism));
}

} // namespace tallyra
