#pragma once

#include "shared/application/cached_future.h"
#include "vault/application/vault_state_notifier.h"

#include <functional>
#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

class AuditServicePort;
class Clock;
class CredentialRepository;
class CredentialService;
class CryptoService;
class MasterKeyMetaRepository;
class VaultResetService;

// The credential vault: its cryptography, its state, the client credentials store (audited) and
// the reset service, each built at its first use and kept for the run.
class VaultModule {
public:
    struct Deps {
        db::DatabaseConnection& database;
        std::shared_ptr<const Clock> clock;
        // The audit trail (built when the first audited write is).
        std::function<std::shared_ptr<AuditServicePort>()> audit;
        // The stored auto-lock delay (preferences), read and written.
        std::function<QCoro::Task<int>()> readAutoLockSeconds;
        std::function<QCoro::Task<void>(int seconds)> writeAutoLockSeconds;
        // For tests: small derivation settings, a hand-fired timer, another cryptography.
        KdfParameters kdf = KdfParameters::vault();
        VaultTimerFactory timerFactory;
        std::shared_ptr<CryptoService> crypto;
    };

    explicit VaultModule(Deps deps);
    ~VaultModule();
    VaultModule(const VaultModule&) = delete;
    VaultModule& operator=(const VaultModule&) = delete;

    std::shared_ptr<CryptoService> crypto();
    VaultStateNotifier& state();
    // What the credential screens work through: the audited store on this database.
    std::shared_ptr<CredentialService> credentialService();
    VaultResetService& resetService();
    // The stored auto-lock delay, read once and kept until invalidated.
    CachedFuture<int>& autoLockSeconds();
    QCoro::Task<void> saveAutoLockSeconds(int seconds);

private:
    friend class VaultModuleInternals;
    // What only the wiring reaches, through VaultModuleInternals.
    std::shared_ptr<MasterKeyMetaRepository> masterKeys();
    // The audited store, keyed by the current vault state; the credential service works over it.
    std::shared_ptr<CredentialRepository> credentials();

    Deps m_deps;
    std::shared_ptr<CryptoService> m_crypto;
    std::shared_ptr<MasterKeyMetaRepository> m_masterKeys;
    std::unique_ptr<VaultStateNotifier> m_state;
    std::shared_ptr<CredentialRepository> m_credentials;
    std::shared_ptr<CredentialService> m_credentialService;
    std::unique_ptr<VaultResetService> m_resetService;
    std::unique_ptr<CachedFuture<int>> m_autoLockSeconds;
};

} // namespace tallyra
