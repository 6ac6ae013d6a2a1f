#pragma once

namespace tallyra {

// Argon2id cost settings: iterations, memory in KiB, lanes.
struct KdfParameters {
    int iterations = 2;
    int memoryKiB = 32768;
    int parallelism = 4;

    // What setup and a password change write: 2 iterations, 32 MiB, 4 lanes.
    static KdfParameters vault() { return {}; }
    bool operator==(const KdfParameters&) const = default;
};

// The widest settings this system runs. A stored row may come from a restored backup, so its
// values are checked against these before a derivation takes memory or time.
inline constexpr int kKdfMaxIterations = 16;
inline constexpr int kKdfMaxMemoryKiB = 262144; // 256 MiB
inline constexpr int kKdfMaxParallelism = 16;

// Throws VaultKdfParametersError when a value lies outside the bounds (memory must also give
// each lane its 8 KiB, as Argon2 requires).
void checkKdfParameters(const KdfParameters& parameters);

} // namespace tallyra
