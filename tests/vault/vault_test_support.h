/*
 * Builds a vault for tests over a real database file in a temporary home, with real encryption and
 * with time in the test's hands. VaultDatabase joins the database, a manual clock, the audit
 * service and the vault module, and hands the module its timers from FakeVaultTimers and its key
 * derivation through YieldingCrypto. A test calls initialize() for a database with no vault yet,
 * or setUp() for an unlocked one, then works through the notifier, the repository or plain SQL.
 * Coroutines are run through runTask, so the helpers read as ordinary blocking calls.
 */
#pragma once

#include "audit/application/audit_service.h"
#include "audit/infrastructure/sqlite_change_event_repository.h"
#include "audit/schema/change_events_table.h"
#include "db/disk_open.h"
#include "db/table/typed_ops.h"
#include "platform/clock.h"
#include "schema/tallyra_database.h"
#include "support/detached_work.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "vault/application/vault_reset_service.h"
#include "vault/application/vault_state_notifier.h"
#include "vault/domain/credential_repository.h"
#include "vault/domain/vault_errors.h"
#include "vault/infrastructure/cryptography_impl.h"
#include "vault/vault_module.h"
#include "vault/vault_module_internals.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <QFile>

#include <memory>
#include <vector>

namespace tallyra::test {

// Auto-lock timers that tests fire by hand.
class FakeVaultTimers {
public:
    // Shared by the list in FakeVaultTimers and the handle given to the vault, so a test can still
    // read it after the vault drops its timer.
    struct Entry {
        std::chrono::seconds delay{0};
        std::function<void()> expiry;
        bool cancelled = false;
    };

    VaultTimerFactory factory()
    {
        // Captures this, so the FakeVaultTimers object must outlive the factory and whatever holds
        // it.
        return [this](std::chrono::seconds delay, std::function<void()> expiry) -> std::unique_ptr<VaultTimer> {
            auto entry = std::make_shared<Entry>(Entry{delay, std::move(expiry), false});
            m_made.push_back(entry);
            return std::make_unique<Handle>(entry);
        };
    }

    // The one countdown still running, if any.
    std::shared_ptr<Entry> running() const
    {
        // Searches from the newest back: after A is replaced by B, A is marked cancelled and B is
        // found first.
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
            if (!(*it)->cancelled)
                return *it;
        }
        return nullptr;
    }

    // Runs the running countdown's expiry; false when none runs.
    bool fire()
    {
        const std::shared_ptr<Entry> entry = running();
        if (!entry)
            return false;
        // Runs a copy, with the entry held by a local pointer, because the callback may destroy
        // its own handle or make a new timer, which grows m_made. Firing does not mark the entry
        // cancelled; destroying the handle does.
        auto expiry = entry->expiry;
        expiry();
        return true;
    }

    // Counts cancelled timers too, so a rise shows that a countdown was started again.
    std::size_t madeCount() const { return m_made.size(); }

private:
    // Owning the handle is what keeps a countdown alive: destroying it marks the shared entry
    // cancelled, and running() then passes over it.
    class Handle final : public VaultTimer {
    public:
        explicit Handle(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
        ~Handle() override { m_entry->cancelled = true; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    std::vector<std::shared_ptr<Entry>> m_made;
};

// The real cryptography, except that a derivation always lets the event loop turn first (a small
// one may otherwise end before the caller gets control back).
class YieldingCrypto final : public CryptoService {
public:
    QCoro::Task<SecretKeyPtr> deriveKey(SecretText password, QByteArray salt, int iterations, int memoryKiB,
                                        int parallelism) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        auto derive = m_real.deriveKey(std::move(password), std::move(salt), iterations, memoryKiB, parallelism);
        SecretKeyPtr key = co_await std::move(derive);
        co_return key;
    }
    // Sealing, opening and subkeys go straight to the real implementation, so what lands in the
    // database is truly encrypted.
    SealedField encryptField(const SecretKey& key, QByteArrayView plaintext) const override
    {
        return m_real.encryptField(key, plaintext);
    }
    QByteArray decryptField(const SecretKey& key, const QByteArray& nonce, const QByteArray& ciphertext) const override
    {
        return m_real.decryptField(key, nonce, ciphertext);
    }
    SecretKeyPtr deriveSubKey(const SecretKey& vaultKey, const QByteArray& salt) const override
    {
        return m_real.deriveSubKey(vaultKey, salt);
    }

private:
    CryptographyImpl m_real;
};

// Small derivation settings: the tests run many derivations.
inline KdfParameters smallKdf()
{
    return KdfParameters{1, 64, 1};
}

// A fresh database file with the audit trail and a vault module over it.
class VaultDatabase {
public:
    // Members are built in the order they are declared, not in the order written here, so
    // everything passed to the vault must stay declared above it.
    VaultDatabase()
        : database(openOnDiskDatabase(home.sharedPaths())),
          vault(VaultModule::Deps{.database = database,
                                  .clock = clock,
                                  .audit = [audit = audit] { return std::shared_ptr<AuditServicePort>(audit); },
                                  .readAutoLockSeconds = {},
                                  .writeAutoLockSeconds = {},
                                  .kdf = smallKdf(),
                                  .timerFactory = timers.factory(),
                                  .crypto = std::make_shared<YieldingCrypto>()})
    {
    }
    // Detached work may still use the database, so it is finished before the close. Both happen in
    // the body, while the vault and the other members still exist.
    ~VaultDatabase()
    {
        finishDetachedWork();
        database.close();
    }

    VaultStateNotifier& notifier() { return vault.state(); }
    // Reaches the repository itself, so tests can store and read rows without going through the
    // service the tab uses.
    CredentialRepository& credentials() { return *internals(vault).credentials(); }

    void initialize() { runTask(notifier().initialize()); }
    // Initialises and sets up the vault with `password`, leaving it unlocked.
    void setUp(const QString& password = QStringLiteral("maestra-1234"))
    {
        initialize();
        runTask(notifier().setup(SecretText::fromString(password)));
    }

    Credential add(const QString& clientId, const QString& system, const QString& username, const QString& password,
                   std::optional<QString> label = std::nullopt, std::optional<QString> notes = std::nullopt)
    {
        // Absent notes stay std::nullopt instead of turning into an empty secret.
        CredentialDraft draft{clientId,
                              system,
                              SecretText::fromString(username),
                              SecretText::fromString(password),
                              std::move(label),
                              notes ? std::optional<SecretText>(SecretText::fromString(*notes)) : std::nullopt};
        return runTask(credentials().create(database, std::move(draft)));
    }

    db::QueryResult query(const QString& sql, db::SqlParams params = {})
    {
        return runTask(database.select(sql, std::move(params)));
    }
    // The first value must be an integer, as with COUNT(*); std::get throws on another type.
    qint64 count(const QString& sql) { return std::get<qint64>(query(sql).scalar()); }
    void exec(const QString& sql, db::SqlParams params = {}) { runTask(database.execute(sql, std::move(params))); }

    // Oldest first, read from the table again on each call, so it can be polled while work is
    // still writing.
    std::vector<ChangeEvent> events()
    {
        const std::vector<ChangeEventRow> rows =
            runTask(db::selectAll(database, changeEventsTable(), QStringLiteral("ORDER BY id ASC")));
        std::vector<ChangeEvent> stored;
        for (const ChangeEventRow& row : rows)
            stored.push_back(SqliteChangeEventRepository::toDomain(row));
        return stored;
    }

    // Every byte of the database file and its write-ahead log.
    QByteArray fileBytes() const
    {
        // Recent writes may sit in the write-ahead log before they reach the main file, so a
        // search for plaintext needs both. A file that cannot be opened adds nothing.
        QByteArray all;
        for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
            QFile file(home.productDir() + QStringLiteral("/tallyra.db") + suffix);
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }

    // Declared first and so destroyed last: the directory outlives the database inside it.
    TempHome home;
    // One clock for both the audit service and the vault, so their times agree.
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC));
    TallyraDatabase database;
    std::shared_ptr<AuditService> audit =
        std::make_shared<AuditService>(std::make_shared<SqliteChangeEventRepository>(), clock, database);
    FakeVaultTimers timers;
    // Declared last and so destroyed first, while the timers, the audit service and the database
    // it was given still exist.
    VaultModule vault;
};

// The text form of what a task throws; empty (and a test failure) when it throws nothing.
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    // A value returned by the task is dropped; what counts is the exception.
    try {
        runTask(std::move(task));
    } catch (const Error& error) {
        return error.toString();
    } catch (const std::exception& other) {
        // ADD_FAILURE marks the test as failed but does not stop it, so an empty string is still
        // returned to the caller.
        ADD_FAILURE() << "unexpected exception: " << other.what();
        return {};
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

} // namespace tallyra::test
