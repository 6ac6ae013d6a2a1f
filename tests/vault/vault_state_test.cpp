/*
 * Drives the vault's state notifier through setup, unlock, lock, timer expiry and restart, on a
 * database, clock and timers held by the fixture. A stored row becomes the locked state through
 * initialize(), setup() writes the row and unlocks, unlock() checks a password against it, and
 * lock() or the timer drops the key. Tests of overlapping work start a task, change the state
 * before it ends and then run it to completion, which fixes the outcome of each overlap. Rows
 * written behind the notifier's back stand for data from earlier runs.
 */
#include "vault_test_support.h"

#include "support/wait_until.h"

#include "vault/infrastructure/cryptography_impl.h"
#include "vault/infrastructure/sqlite_master_key_meta_repository.h"
#include "vault/vault_module_internals.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

using namespace tallyra;
using tallyra::test::failureOf;
using tallyra::test::runTask;

namespace {

const QString kWrongPassword = QStringLiteral("WrongMasterPasswordError: incorrect master password");

// GoogleTest builds a new fixture for each test, so no row, key, timer or attempt count carries
// over.
class VaultStateTest : public ::testing::Test {
protected:
    VaultStateNotifier& vault() { return db.notifier(); }
    // Reads through its own repository, so assertions see what was stored and not what the
    // notifier holds.
    std::optional<MasterKeyMeta> storedRow() { return runTask(SqliteMasterKeyMetaRepository().load(db.database)); }

    // Writes a master key row sealed under `password` with the given parameters.
    void writeRow(const QString& password, KdfParameters kdf)
    {
        CryptographyImpl crypto;
        const QByteArray salt = freshSalt();
        const SecretKeyPtr key = runTask(
            crypto.deriveKey(SecretText::fromString(password), salt, kdf.iterations, kdf.memoryKiB, kdf.parallelism));
        // The password itself is not stored. A known text is sealed under the derived key, and a
        // later password is right if its key opens that text.
        const SealedField verifier = crypto.encryptField(*key, VaultStateNotifier::verifierText());
        const MasterKeyMeta meta =
            MasterKeyMeta::create(salt, kdf, verifier.nonce, verifier.ciphertext, db.clock->nowUtc());
        // Saves straight to the database, so the notifier's state does not change until
        // initialize() reads the row.
        runTask(SqliteMasterKeyMetaRepository().save(db.database, meta));
    }

    test::VaultDatabase db;
};

} // namespace

TEST_F(VaultStateTest, StartsNotInitialisedAndStaysSoWhenLocked)
{
    EXPECT_EQ(vault().state().kind(), VaultStateKind::notInitialized);
    db.initialize();
    EXPECT_EQ(vault().state().kind(), VaultStateKind::notInitialized);
    // Locking an empty vault must not report it as locked, since there is no password that could
    // open it.
    vault().lock();
    EXPECT_EQ(vault().state().kind(), VaultStateKind::notInitialized);
    EXPECT_EQ(vault().key(), nullptr);
    EXPECT_EQ(failureOf(vault().unlock(SecretText::fromString(u"cualquiera"))),
              QStringLiteral("VaultNotInitializedError: vault not initialized"));
}

// The start-up reads the vault's record while the user may already be unlocking: a read that
// answers after the unlock has ended leaves the vault unlocked.
TEST_F(VaultStateTest, AReadOfTheRecordThatAnswersAfterAnUnlockLeavesTheVaultUnlocked)
{
    db.initialize();
    runTask(vault().setup(SecretText::fromString(u"maestra-1234")));
    vault().lock();
    // A transaction held open keeps the read waiting until the unlock is over.
    QTimer release;
    release.setSingleShot(true);
    bool holding = false;
    // The lambda uses `release` and `holding` by reference, so both are declared before the task
    // and outlive it.
    auto held = db.database.transaction<void>([&](db::Executor&) -> QCoro::Task<void> {
        holding = true;
        co_await qCoro(&release, &QTimer::timeout);
    });
    // Waits until the transaction is really open; otherwise the read started next could get in
    // ahead of it and the overlap would not happen.
    ASSERT_TRUE(test::waitUntil([&] { return holding; }));
    auto lateRead = vault().initialize();
    // Has to finish while the transaction is still held, so it cannot depend on the database being
    // free.
    runTask(vault().unlock(SecretText::fromString(u"maestra-1234")));
    ASSERT_EQ(vault().state().kind(), VaultStateKind::unlocked);

    // The timer starts only now, when the transaction is already waiting for its signal. Ending
    // the transaction lets the late read answer, and that answer would say locked if it were
    // applied as it stands.
    release.start(0);
    runTask(std::move(held));
    runTask(std::move(lateRead));
    EXPECT_EQ(vault().state().kind(), VaultStateKind::unlocked);
    EXPECT_NE(vault().key(), nullptr);
}

TEST_F(VaultStateTest, SetupWritesTheRowAndUnlocksWithTheTimerRunning)
{
    db.initialize();
    int announced = 0;
    // Connected after initialize(), so the count covers setup alone. It must be one: listeners
    // should not see a state in between.
    QObject::connect(&vault(), &VaultStateNotifier::stateChanged, [&] { ++announced; });
    runTask(vault().setup(SecretText::fromString(u"maestra-1234")));
    EXPECT_EQ(vault().state().kind(), VaultStateKind::unlocked);
    EXPECT_NE(vault().key(), nullptr);
    EXPECT_EQ(announced, 1);
    const std::optional<MasterKeyMeta> row = storedRow();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->kdfSalt.size(), 32);
    EXPECT_EQ(row->kdfParameters(), test::smallKdf());
    EXPECT_EQ(row->verifierNonce.size(), 12);
    // The verifier text has 23 bytes and the GCM tag 16, so 39 are stored.
    EXPECT_EQ(row->verifierCiphertext.size(), 23 + 16);
    EXPECT_EQ(row->createdAt, db.clock->nowUtc());
    EXPECT_EQ(row->lastChangedAt, row->createdAt);
    // Stops the test here if no timer runs, because the next line dereferences it.
    ASSERT_TRUE(db.timers.running());
    EXPECT_EQ(db.timers.running()->delay, std::chrono::seconds(600));
}

TEST_F(VaultStateTest, SetupNeverReplacesAnExistingRow)
{
    writeRow(QStringLiteral("primera-clave"), test::smallKdf());
    const std::optional<MasterKeyMeta> before = storedRow();
    // Not initialised yet in this run, so nothing is held: the stored row still refuses the setup.
    EXPECT_EQ(failureOf(vault().setup(SecretText::fromString(u"segunda-clave"))),
              QStringLiteral("VaultAlreadyInitializedError: vault already initialized"));
    // A new setup would seal with a fresh nonce, so an unchanged ciphertext shows that the row was
    // not rewritten, even with an equal text.
    EXPECT_EQ(storedRow()->verifierCiphertext, before->verifierCiphertext);
    db.initialize();
    EXPECT_EQ(vault().state().kind(), VaultStateKind::locked);
    EXPECT_EQ(failureOf(vault().setup(SecretText::fromString(u"segunda-clave"))),
              QStringLiteral("VaultAlreadyInitializedError: vault already initialized"));
    EXPECT_EQ(storedRow()->kdfSalt, before->kdfSalt);
    // The first password still opening the vault shows that the refused setups left the row
    // usable.
    runTask(vault().unlock(SecretText::fromString(u"primera-clave")));
    EXPECT_TRUE(vault().state().isUnlocked());
}

TEST_F(VaultStateTest, UnlockCountsWrongPasswordsUntilTheRightOne)
{
    db.setUp(QStringLiteral("maestra-1234"));
    vault().lock();
    EXPECT_EQ(vault().state().kind(), VaultStateKind::locked);
    // Ten failures in a row raise the count one by one without blocking the vault: the right
    // password still works and sets the count back to 0.
    for (int attempt = 1; attempt <= 10; ++attempt) {
        EXPECT_EQ(failureOf(vault().unlock(SecretText::fromString(QStringLiteral("otra-%1").arg(attempt)))),
                  kWrongPassword);
        EXPECT_EQ(vault().failedAttempts(), attempt);
        EXPECT_EQ(vault().state().kind(), VaultStateKind::locked);
    }
    runTask(vault().unlock(SecretText::fromString(u"maestra-1234")));
    EXPECT_TRUE(vault().state().isUnlocked());
    EXPECT_EQ(vault().failedAttempts(), 0);
}

TEST_F(VaultStateTest, AWrongPasswordLeavesAnUnlockedVaultWithItsKey)
{
    db.setUp();
    const SecretKeyPtr key = vault().key();
    EXPECT_EQ(failureOf(vault().unlock(SecretText::fromString(u"equivocada"))), kWrongPassword);
    // Compares pointers, so the vault must keep the very same key object and not an equal copy.
    // The failure is still counted.
    EXPECT_EQ(vault().key(), key);
    EXPECT_EQ(vault().failedAttempts(), 1);
}

TEST_F(VaultStateTest, TheTimerLocksAndADelayChangeRestartsItOnlyWhileUnlocked)
{
    // With no argument, setUp uses the password maestra-1234, which the unlock at the end relies
    // on.
    db.setUp();
    vault().updateAutoLockSeconds(60);
    ASSERT_TRUE(db.timers.running());
    EXPECT_EQ(db.timers.running()->delay, std::chrono::seconds(60));
    // Expires the timer by hand, so no real minute passes. Expiry must do all that a lock does:
    // drop the key and leave no timer running.
    ASSERT_TRUE(db.timers.fire());
    EXPECT_EQ(vault().state().kind(), VaultStateKind::locked);
    EXPECT_EQ(vault().key(), nullptr);
    EXPECT_FALSE(db.timers.running());

    // While locked, a new delay must not create a timer, so the count stays as it was. The value
    // is still remembered, and the next unlock starts with 3600 seconds.
    const std::size_t made = db.timers.madeCount();
    vault().updateAutoLockSeconds(3600);
    EXPECT_EQ(db.timers.madeCount(), made);
    runTask(vault().unlock(SecretText::fromString(u"maestra-1234")));
    EXPECT_EQ(db.timers.running()->delay, std::chrono::seconds(3600));
}

TEST_F(VaultStateTest, ARowWithOtherParametersUnlocksWithThem)
{
    // These costs differ from the ones setup uses in these tests. Deriving with any others would
    // give another key, and the right password would be reported as wrong.
    writeRow(QStringLiteral("heredada-clave"), KdfParameters{3, 65536, 4});
    db.initialize();
    runTask(vault().unlock(SecretText::fromString(u"heredada-clave")));
    EXPECT_TRUE(vault().state().isUnlocked());
}

TEST_F(VaultStateTest, ARowWithParametersOutOfBoundsFailsWithoutCountingAnAttempt)
{
    writeRow(QStringLiteral("heredada-clave"), test::smallKdf());
    // Changed by SQL after a valid write, because writeRow derives a key itself and would be
    // refused with these values. Both are far over the limits of 262144 KiB and 16 iterations.
    db.exec(QStringLiteral("UPDATE master_key_meta SET kdf_memory = 4194304, kdf_iterations = 4000000"));
    db.initialize();
    EXPECT_TRUE(failureOf(vault().unlock(SecretText::fromString(u"heredada-clave")))
                    .startsWith(QStringLiteral("VaultKdfParametersError: ")));
    EXPECT_EQ(vault().state().kind(), VaultStateKind::locked);
    // The password was never tested, so the failure says nothing about it and must not count as a
    // wrong attempt.
    EXPECT_EQ(vault().failedAttempts(), 0);
}

TEST_F(VaultStateTest, ALockDuringAnUnlockWins)
{
    db.setUp();
    vault().lock();
    // Keeps the task instead of running it to the end, so the lock falls between its start and its
    // finish. The unlock must notice this and fail, without publishing the key or starting a
    // timer.
    auto unlocking = vault().unlock(SecretText::fromString(u"maestra-1234"));
    vault().lock(); // the window was hidden while the key was derived
    EXPECT_EQ(failureOf(std::move(unlocking)), QStringLiteral("VaultLockedError: vault is locked"));
    EXPECT_EQ(vault().state().kind(), VaultStateKind::locked);
    EXPECT_EQ(vault().key(), nullptr);
    EXPECT_FALSE(db.timers.running());
}

TEST_F(VaultStateTest, ALockDuringSetupLeavesTheVaultCreatedAndLocked)
{
    db.initialize();
    auto setting = vault().setup(SecretText::fromString(u"maestra-1234"));
    vault().lock();
    // Unlike an interrupted unlock, setup ends without an error: the row is written and only the
    // unlocked state is given up. The chosen password therefore opens the vault afterwards.
    runTask(std::move(setting));
    EXPECT_EQ(vault().state().kind(), VaultStateKind::locked);
    EXPECT_TRUE(storedRow());
    runTask(vault().unlock(SecretText::fromString(u"maestra-1234")));
    EXPECT_TRUE(vault().state().isUnlocked());
}

TEST_F(VaultStateTest, AfterARestartTheVaultIsLockedUntilThePasswordIsGiven)
{
    db.setUp();
    VaultStateNotifier::Deps deps;
    deps.crypto = db.vault.crypto();
    deps.masterKeys = internals(db.vault).masterKeys();
    deps.database = &db.database;
    deps.clock = db.clock;
    deps.timerFactory = db.timers.factory();
    // A second notifier on the same database acts as the new run. The first one is still unlocked,
    // yet this one must start locked, because the key is held in memory and is not in the stored
    // row.
    VaultStateNotifier restarted(deps);
    runTask(restarted.initialize());
    EXPECT_EQ(restarted.state().kind(), VaultStateKind::locked);
    runTask(restarted.unlock(SecretText::fromString(u"maestra-1234")));
    EXPECT_TRUE(restarted.state().isUnlocked());
}
