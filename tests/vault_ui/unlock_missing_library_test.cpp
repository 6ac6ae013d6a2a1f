// The key derivation's library is opened on the first unlock; when it is missing or damaged the
// unlock dialog names it and says to reinstall, instead of an unexpected error.
#include "vault_ui_test_support.h"

#include "platform/loaded_library.h"
#include "platform/work_pool.h"

#include <QCoro/QCoroFuture>
#include <QPushButton>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// The real cryptography until the derivation's library goes missing; then the derivation fails on
// its worker thread as the real one does, opening a library that is not there.
class LosingLibraryCrypto final : public CryptoService {
public:
    QCoro::Task<SecretKeyPtr> deriveKey(SecretText password, QByteArray salt, int iterations, int memoryKiB,
                                        int parallelism) override
    {
        // Read on each derivation, so one object can serve the setup normally and then fail the
        // unlock.
        if (!libraryGone) {
            auto derive = m_real.deriveKey(std::move(password), std::move(salt), iterations, memoryKiB, parallelism);
            SecretKeyPtr key = co_await std::move(derive);
            co_return key;
        }
        // Fails on the pool's thread and not on the caller's, so the error has to cross threads
        // before the dialog can show it.
        auto deriving = runOnWorkPool([] {
            // Created on the first derivation after the loss, not at program start. The
            // description given here is what the dialog's message quotes next to the file name.
            static LoadedLibrary missing("libargon2-no-esta.so.1",
                                         QStringLiteral("la biblioteca de derivación de claves"));
            missing.symbol("argon2id_hash_raw");
            // Gives the lambda its QByteArray result type; the test counts on the failure coming
            // first.
            return QByteArray();
        });
        // The worker's failure surfaces at this await, so no key is made from the empty bytes.
        QByteArray bytes = co_await std::move(deriving);
        co_return SecretKey::adopt(bytes);
    }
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

    // Set by the test through its own pointer to the object the vault also holds, so the change
    // takes effect without rebuilding the module.
    bool libraryGone = false;

private:
    CryptographyImpl m_real;
};

} // namespace

// Sets up a working vault, locks it, takes the library away and then unlocks through the dialog
// with the right password, so the missing library is the one thing left to fail.
TEST(UnlockMissingLibraryTest, TheUnlockDialogNamesTheMissingLibrary)
{
    // Wired by hand because VaultDatabase has YieldingCrypto built in. The order matters as it
    // does there: locals are destroyed in reverse, so the vault goes before the timers and the
    // database it refers to.
    TempHome home;
    auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC));
    TallyraDatabase database(openOnDiskDatabase(home.sharedPaths()));
    auto audit = std::make_shared<AuditService>(std::make_shared<SqliteChangeEventRepository>(), clock, database);
    FakeVaultTimers timers;
    auto crypto = std::make_shared<LosingLibraryCrypto>();
    VaultModule vault(VaultModule::Deps{.database = database,
                                        .clock = clock,
                                        .audit = [audit] { return std::shared_ptr<AuditServicePort>(audit); },
                                        .readAutoLockSeconds = {},
                                        .writeAutoLockSeconds = {},
                                        .kdf = smallKdf(),
                                        .timerFactory = timers.factory(),
                                        .crypto = crypto});
    runTask(vault.state().initialize());
    runTask(vault.state().setup(SecretText::fromString(u"maestra-1234")));
    vault.state().lock();
    // Must come after the setup, which needs a real derivation to create the vault.
    crypto->libraryGone = true;

    TestWindow ui;
    // Started and not waited for: the dialog's task ends when the user closes it, so running it to
    // its end here would block the test.
    auto result = start(showUnlockDialog(&ui.window, VaultDialogDeps{&vault.state(), &vault.resetService(), {}}));
    UnlockDialog* unlock = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (unlock = ui.visible<UnlockDialog>()) != nullptr; }));
    type(unlock->findChild<QLineEdit*>(QStringLiteral("unlockPassword")), QStringLiteral("maestra-1234"));
    click(unlock->findChild<QPushButton*>(QStringLiteral("unlockButton")));
    // The end of the busy state marks the end of the attempt. The dialog stays open after a
    // failure, so the pointer remains usable.
    ASSERT_TRUE(waitUntil([&] { return !unlock->isBusy(); }));
    EXPECT_EQ(
        visibleText(unlock->findChild<QLabel*>(QStringLiteral("unlockError"))),
        QStringLiteral("Tallyra no pudo abrir la biblioteca de derivación de claves (libargon2-no-esta.so.1): "
                       "falta en la computadora o su archivo está dañado. Reinstalá Tallyra y volvé a intentar."));
    EXPECT_FALSE(vault.state().state().isUnlocked());

    // Cancelling ends the dialog's task, and its result is awaited so that nothing is still using
    // the vault when the database closes.
    click(unlock->findChild<QPushButton*>(QStringLiteral("cancelButton")));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    database.close();
}
