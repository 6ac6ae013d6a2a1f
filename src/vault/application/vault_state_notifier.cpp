#include "vault/application/vault_state_notifier.h"

#include "db/sqlite/executor.h"
#include "platform/clock.h"
#include "shared/domain/iso_time.h"
#include "shared/logging/logger.h"
#include "vault/domain/credential_repository.h"
#include "vault/domain/vault_errors.h"

#include <QTimer>

#include <limits>

namespace tallyra {

namespace {

Logger vaultLogger()
{
    return Logger::get(QStringLiteral("tallyra.vault"));
}

class QtVaultTimer final : public VaultTimer {
public:
    QtVaultTimer(std::chrono::seconds delay, std::function<void()> onExpiry) : m_onExpiry(std::move(onExpiry))
    {
        // QTimer counts int milliseconds: longer delays are cut to the longest it can hold.
        constexpr qint64 longest = std::numeric_limits<int>::max();
        const qint64 ms = std::clamp<qint64>(qint64(delay.count()) * 1000, 0, longest);
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::VeryCoarseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The callback may destroy this timer: run a copy.
            auto expiry = m_onExpiry;
            expiry();
        });
        m_timer.start(int(ms));
    }

private:
    QTimer m_timer;
    std::function<void()> m_onExpiry;
};

} // namespace

std::unique_ptr<VaultTimer> defaultVaultTimer(std::chrono::seconds delay, std::function<void()> onExpiry)
{
    return std::make_unique<QtVaultTimer>(delay, std::move(onExpiry));
}

const QByteArray& VaultStateNotifier::verifierText()
{
    static const QByteArray text = QByteArrayLiteral("tallyra-vault-verifier1");
    static_assert(sizeof("tallyra-vault-verifier1") - 1 == 23);
    return text;
}

VaultStateNotifier::VaultStateNotifier(Deps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps))
{
    if (!m_deps.timerFactory)
        m_deps.timerFactory = &defaultVaultTimer;
}

VaultStateNotifier::~VaultStateNotifier()
{
    cancelTimer();
}

void VaultStateNotifier::publish(VaultState state)
{
    // The key of the state replaced goes here; its buffer is wiped once no operation still uses it.
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void VaultStateNotifier::cancelTimer()
{
    m_timer.reset();
}

void VaultStateNotifier::resetTimer()
{
    cancelTimer();
    m_timer = m_deps.timerFactory(std::chrono::seconds(m_autoLockSeconds), [this] {
        vaultLogger().info(QStringLiteral("vault locked after %1 s").arg(m_autoLockSeconds));
        lock();
    });
}

QCoro::Task<void> VaultStateNotifier::initialize()
{
    auto load = m_deps.masterKeys->load(*m_deps.database);
    std::optional<MasterKeyMeta> meta = co_await std::move(load);
    // An unlock or a setup that ended while this read was out is newer than what it read: the
    // start-up's read answering late must not lock a vault the user just opened.
    if (m_state.isUnlocked())
        co_return;
    m_meta = std::move(meta);
    publish(m_meta ? VaultState::locked() : VaultState::notInitialized());
}

QCoro::Task<void> VaultStateNotifier::setup(SecretText password)
{
    if (m_meta)
        throw VaultAlreadyInitializedError();
    const quint64 lockSerial = m_lockSerial;
    const QByteArray salt = freshSalt();
    const KdfParameters kdf = m_deps.kdf;
    auto derive = m_deps.crypto->deriveKey(std::move(password), salt, kdf.iterations, kdf.memoryKiB, kdf.parallelism);
    SecretKeyPtr key = co_await std::move(derive);
    const SealedField verifier = m_deps.crypto->encryptField(*key, verifierText());
    const MasterKeyMeta meta =
        MasterKeyMeta::create(salt, kdf, verifier.nonce, verifier.ciphertext, m_deps.clock->nowUtc());
    // Never over an existing row: every secret sealed under its key would be lost.
    auto insert = m_deps.masterKeys->insertNew(*m_deps.database, meta);
    const bool written = co_await std::move(insert);
    if (!written)
        throw VaultAlreadyInitializedError();
    m_meta = meta;
    if (lockSerial != m_lockSerial) {
        // A lock came while the key was derived: the vault exists, but stays closed.
        publish(VaultState::locked());
        co_return;
    }
    publish(VaultState::unlocked(std::move(key)));
    resetTimer();
}

QCoro::Task<SecretKeyPtr> VaultStateNotifier::proveWith(MasterKeyMeta meta, SecretText password)
{
    // The row may come from a restored backup: its parameters are checked before any memory is taken.
    checkKdfParameters(meta.kdfParameters());
    auto derive = m_deps.crypto->deriveKey(std::move(password), meta.kdfSalt, meta.kdfIterations, meta.kdfMemory,
                                           meta.kdfParallelism);
    SecretKeyPtr key = co_await std::move(derive);
    try {
        QByteArray opened = m_deps.crypto->decryptField(*key, meta.verifierNonce, meta.verifierCiphertext);
        wipe(opened);
    } catch (const DecryptionAuthError&) {
        throw WrongMasterPasswordError();
    }
    co_return key;
}

QCoro::Task<void> VaultStateNotifier::unlock(SecretText password)
{
    if (!m_meta)
        throw VaultNotInitializedError();
    const quint64 lockSerial = m_lockSerial;
    SecretKeyPtr key;
    try {
        auto prove = proveWith(*m_meta, std::move(password));
        key = co_await std::move(prove);
    } catch (const WrongMasterPasswordError&) {
        ++m_failedAttempts;
        throw;
    }
    if (lockSerial != m_lockSerial)
        throw VaultLockedError(); // locked meanwhile: the lock wins and the key is dropped here
    m_failedAttempts = 0;
    publish(VaultState::unlocked(std::move(key)));
    resetTimer();
}

void VaultStateNotifier::lock()
{
    ++m_lockSerial;
    cancelTimer();
    if (m_state.kind() == VaultStateKind::notInitialized)
        return;
    publish(VaultState::locked());
}

void VaultStateNotifier::updateAutoLockSeconds(int seconds)
{
    m_autoLockSeconds = seconds;
    if (m_state.isUnlocked())
        resetTimer();
}

QCoro::Task<QList<UnresealedCredential>> VaultStateNotifier::changeMasterPassword(CredentialRepository& credentials,
                                                                                  db::Executor& database,
                                                                                  SecretText current, SecretText next)
{
    if (!m_state.isUnlocked() || !m_meta)
        throw VaultLockedError();
    const quint64 lockSerial = m_lockSerial;
    const MasterKeyMeta before = *m_meta;
    auto prove = proveWith(before, std::move(current));
    co_await std::move(prove);
    const QByteArray salt = freshSalt();
    const KdfParameters kdf = m_deps.kdf;
    auto derive = m_deps.crypto->deriveKey(std::move(next), salt, kdf.iterations, kdf.memoryKiB, kdf.parallelism);
    SecretKeyPtr newKey = co_await std::move(derive);
    if (lockSerial != m_lockSerial || !m_state.isUnlocked())
        throw VaultLockedError();
    const SecretKeyPtr oldKey = m_state.key();
    const SealedField verifier = m_deps.crypto->encryptField(*newKey, verifierText());
    const QDateTime changedAt = m_deps.clock->nowUtc();
    const MasterKeyMeta after = before.copyWith(salt, kdf, verifier.nonce, verifier.ciphertext, changedAt);

    CredentialRepository* store = &credentials;
    MasterKeyMetaRepository* masterKeys = m_deps.masterKeys.get();
    const quint64* liveSerial = &m_lockSerial;
    auto outcome = std::make_shared<ResealOutcome>();
    auto body = [store, masterKeys, oldKey, newKey, after, changedAt, lockSerial, liveSerial,
                 outcome](db::Executor& handle) -> QCoro::Task<void> {
        auto reseal = store->resealAll(handle, oldKey, newKey, isoUtcText(changedAt));
        *outcome = co_await std::move(reseal);
        auto save = masterKeys->save(handle, after);
        co_await std::move(save);
        // A lock while the rows were re-sealed wins: nothing of the change is kept.
        if (*liveSerial != lockSerial)
            throw VaultLockedError();
    };
    try {
        auto transaction = db::inTransaction(database, std::move(body));
        co_await std::move(transaction);
    } catch (...) {
        throw BulkReencryptError(std::current_exception());
    }
    m_meta = after;
    if (lockSerial != m_lockSerial) {
        // Locked while the commit ran: the new password is in force, the vault stays closed.
        publish(VaultState::locked());
        co_return outcome->skipped;
    }
    publish(VaultState::unlocked(std::move(newKey)));
    resetTimer();
    co_return outcome->skipped;
}

void VaultStateNotifier::markReset()
{
    if (m_state.kind() == VaultStateKind::notInitialized)
        throw VaultNotInitializedError();
    cancelTimer();
    m_meta.reset();
    m_failedAttempts = 0;
    publish(VaultState::notInitialized());
}

} // namespace tallyra
