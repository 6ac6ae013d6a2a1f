/*
 * Wires the vault's parts together, building each at its first request and keeping it in a member.
 * A request pulls in what it depends on: the credential service needs the credential store, which
 * needs the vault state, which needs the cryptography and the master key repository. The parts
 * share one state notifier, so a lock or reset is seen by them all. The checks take no lock, so
 * first requests belong on one thread.
 */
#include "vault/vault_module.h"

#include "audit/domain/audit_service_port.h"
#include "core/error.h"
#include "db/sqlite/executor.h"
#include "vault/application/audited_credential_repository.h"
#include "vault/application/credential_service.h"
#include "vault/application/vault_reset_service.h"
#include "vault/infrastructure/cryptography_impl.h"
#include "vault/infrastructure/sqlite_credential_repository.h"
#include "vault/infrastructure/sqlite_master_key_meta_repository.h"

namespace tallyra {

// The database is held by reference and has to outlive the module. The audit function must be set,
// while the two auto-lock functions may be empty.
VaultModule::VaultModule(Deps deps) : m_deps(std::move(deps)) {}

// Defined here because the header only forward-declares VaultResetService, and unique_ptr needs
// the complete type to delete it.
VaultModule::~VaultModule() = default;

std::shared_ptr<CryptoService> VaultModule::crypto()
{
    if (!m_crypto)
        m_crypto = m_deps.crypto ? m_deps.crypto : std::make_shared<CryptographyImpl>();
    return m_crypto;
}

std::shared_ptr<MasterKeyMetaRepository> VaultModule::masterKeys()
{
    if (!m_masterKeys)
        m_masterKeys = std::make_shared<SqliteMasterKeyMetaRepository>();
    return m_masterKeys;
}

VaultStateNotifier& VaultModule::state()
{
    // The store, the credential service and the reset service keep plain pointers to this
    // notifier, so a shared service handed out must not be used after the module is gone.
    if (!m_state) {
        VaultStateNotifier::Deps deps;
        deps.crypto = crypto();
        deps.masterKeys = masterKeys();
        deps.database = &m_deps.database;
        deps.clock = m_deps.clock;
        deps.timerFactory = m_deps.timerFactory;
        deps.kdf = m_deps.kdf;
        m_state = std::make_unique<VaultStateNotifier>(std::move(deps));
    }
    return *m_state;
}

std::shared_ptr<CredentialRepository> VaultModule::credentials()
{
    if (!m_credentials) {
        VaultStateNotifier* notifier = &state();
        // The key is read at every call, so a lock is felt by the next read or write at once.
        auto store = std::make_shared<SqliteCredentialRepository>(
            crypto(), [notifier] { return notifier->key(); }, m_deps.clock);
        m_credentials = std::make_shared<AuditedCredentialRepository>(store, m_deps.audit());
    }
    return m_credentials;
}

std::shared_ptr<CredentialService> VaultModule::credentialService()
{
    if (!m_credentialService) {
        CredentialService::Deps deps;
        deps.credentials = credentials();
        deps.database = &m_deps.database;
        deps.vault = &state();
        deps.audit = m_deps.audit();
        m_credentialService = std::make_shared<CredentialService>(std::move(deps));
    }
    return m_credentialService;
}

VaultResetService& VaultModule::resetService()
{
    if (!m_resetService) {
        VaultStateNotifier* notifier = &state();
        VaultResetService::Deps deps;
        deps.database = &m_deps.database;
        deps.masterKeys = masterKeys();
        // Asked at call time, so the reset service sees the state as it is then, not as it was
        // when built.
        deps.currentState = [notifier] { return notifier->state().kind(); };
        deps.markReset = [notifier] { notifier->markReset(); };
        deps.audit = m_deps.audit();
        m_resetService = std::make_unique<VaultResetService>(std::move(deps));
    }
    return *m_resetService;
}

CachedFuture<int>& VaultModule::autoLockSeconds()
{
    if (!m_autoLockSeconds) {
        // Copied into the closure, so the cached reader does not depend on the module's members.
        auto read = m_deps.readAutoLockSeconds;
        m_autoLockSeconds = std::make_unique<CachedFuture<int>>([read]() -> QCoro::Task<int> {
            if (!read)
                co_return 600;
            auto reading = read();
            const int seconds = co_await std::move(reading);
            co_return seconds;
        });
    }
    return *m_autoLockSeconds;
}

// Not a coroutine itself: without a writer it throws at the call, not at the await. The value
// cached by autoLockSeconds() is left untouched.
QCoro::Task<void> VaultModule::saveAutoLockSeconds(int seconds)
{
    if (!m_deps.writeAutoLockSeconds)
        throw StateError(QStringLiteral("the auto-lock delay cannot be stored"));
    return m_deps.writeAutoLockSeconds(seconds);
}

} // namespace tallyra
