#pragma once

#include "vault/application/vault_state_notifier.h"

#include <QString>

#include <memory>
#include <optional>

namespace tallyra {

// Holds the passphrase of an encrypted studio key in memory for 30 idle minutes; the vault
// locking (evict) forgets it at once.
class PassphraseCache {
public:
    static constexpr std::chrono::seconds kIdle{1800};

    explicit PassphraseCache(VaultTimerFactory timers = defaultVaultTimer);
    std::optional<QString> get();
    void set(QString passphrase);
    void evict();

private:
    void restartTimer();

    VaultTimerFactory m_timers;
    std::optional<QString> m_passphrase;
    std::unique_ptr<VaultTimer> m_timer;
};

} // namespace tallyra
