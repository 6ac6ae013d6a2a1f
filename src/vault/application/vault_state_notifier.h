#pragma once

#include "vault/domain/credential_repository.h"
#include "vault/domain/crypto_service.h"
#include "vault/domain/kdf_parameters.h"
#include "vault/domain/master_key_meta_repository.h"
#include "vault/domain/vault_state.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

class Clock;
class CredentialRepository;

// A running auto-lock countdown; destroying it cancels it.
class VaultTimer {
public:
    virtual ~VaultTimer() = default;
};

// Makes a one-shot countdown that calls `onExpiry` after `delay`.
using VaultTimerFactory =
    std::function<std::unique_ptr<VaultTimer>(std::chrono::seconds delay, std::function<void()> onExpiry)>;

// An ordinary one-shot timer on the current thread's event loop.
std::unique_ptr<VaultTimer> defaultVaultTimer(std::chrono::seconds delay, std::function<void()> onExpiry);

// The vault's state machine: not initialised, locked, or unlocked with the key derived from the
// master password. Every transition is announced by stateChanged(). Lives for the whole run.
class VaultStateNotifier final : public QObject {
    Q_OBJECT
public:
    struct Deps {
        std::shared_ptr<CryptoService> crypto;
        std::shared_ptr<MasterKeyMetaRepository> masterKeys;
        db::Executor* database = nullptr;
        std::shared_ptr<const Clock> clock;
        VaultTimerFactory timerFactory; // default: defaultVaultTimer
        // What setup and a password change derive with (tests use small ones).
        KdfParameters kdf = KdfParameters::vault();
    };

    // The 23-byte text sealed at setup and at every password change; opening it proves a password.
    static const QByteArray& verifierText();

    explicit VaultStateNotifier(Deps deps, QObject* parent = nullptr);
    ~VaultStateNotifier() override;

    const VaultState& state() const { return m_state; }
    SecretKeyPtr key() const { return m_state.key(); }
    int failedAttempts() const { return m_failedAttempts; }
    int autoLockSeconds() const { return m_autoLockSeconds; }

    // Reads the master key row: locked when there is one, not initialised otherwise.
    QCoro::Task<void> initialize();
    // Creates the vault and leaves it unlocked. Never replaces an existing row.
    QCoro::Task<void> setup(SecretText password);
    QCoro::Task<void> unlock(SecretText password);
    // Drops the key at once. Also wins over a derivation running meanwhile.
    void lock();
    void updateAutoLockSeconds(int seconds);
    // Re-seals every row of client_credentials and the verifier under a key derived from `next`,
    // in one transaction; on any failure nothing changes (BulkReencryptError). A damaged row that
    // does not open under the old key does not stop the others: it is left as it is and given back.
    QCoro::Task<QList<UnresealedCredential>> changeMasterPassword(CredentialRepository& credentials,
                                                                  db::Executor& database, SecretText current,
                                                                  SecretText next);
    // After the vault's rows were destroyed: back to not initialised.
    void markReset();

Q_SIGNALS:
    void stateChanged();

private:
    void publish(VaultState state);
    void resetTimer();
    void cancelTimer();
    // Derives a key from `password` with `meta`'s salt and parameters and opens its verifier;
    // throws WrongMasterPasswordError when it does not open.
    QCoro::Task<SecretKeyPtr> proveWith(MasterKeyMeta meta, SecretText password);

    Deps m_deps;
    VaultState m_state = VaultState::notInitialized();
    std::optional<MasterKeyMeta> m_meta;
    int m_autoLockSeconds = 600;
    int m_failedAttempts = 0;
    // Goes up with every lock: an operation that sees it move while it derived drops its key.
    quint64 m_lockSerial = 0;
    std::unique_ptr<VaultTimer> m_timer;
};

} // namespace tallyra
