#pragma once

#include "vault/application/vault_state_notifier.h"
#include "vault/domain/secret_text.h"

#include <memory>
#include <optional>

namespace tallyra {

// Holds the passphrase of an encrypted studio key in memory for 30 idle minutes, in a buffer that
// is wiped when it goes; the vault locking (evict) forgets it at once.
class PassphraseCache {
public:
    static constexpr std::chrono::seconds kIdle{1800};

    explicit PassphraseCache(VaultTimerFactory timers = defaultVaultTimer);
    std::optional<SecretText> get();
    void set(SecretText passphrase);
    void evict();

private:
    void restartTimer();

    VaultTimerFactory m_timers;
    std::optional<SecretText> m_passphrase;
    std::unique_ptr<VaultTimer> m_timer;
};

} // namespace tallyra
