/*
 * Gives notifier tests a preferences store held in plain fields, plus a gate for stopping a read
 * midway. The getters and setters backed by a field go through two private templates, read and
 * write, which check the executor, apply the failure switches and then touch the field. A test
 * sets the public fields before or during a call, holds reads by pointing `readGate` at a Gate,
 * and continues them with release(). The other preferences answer with fixed values and ignore
 * writes.
 */
#pragma once

#include "core/error.h"
#include "db/sqlite/executor.h"
#include "settings/domain/app_preferences_repository.h"

#include <coroutine>

namespace tallyra::test {

// An error type of its own lets a test tell a failure raised by this store from other errors.
TALLYRA_DECLARE_ERROR(StoreDown, Error)

// Holds awaiting coroutines until the test releases them.
class Gate {
public:
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->m_open; }
        // There is room for one handle: a second coroutine waiting on the same closed gate would
        // replace the first, which release() would then not resume.
        void await_suspend(std::coroutine_handle<> handle) { gate->m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
    bool hasWaiter() const { return static_cast<bool>(m_waiter); }
    void release()
    {
        // Opened before resuming, so a resumed coroutine that reads again passes straight through.
        // The handle is taken out first because resume() runs the coroutine inside this call, and
        // it may reach the gate again.
        m_open = true;
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

private:
    bool m_open = false;
    std::coroutine_handle<> m_waiter;
};

// An in-memory preferences store whose reads and writes can be made to fail or to wait. Its
// callers must hand it `database` (never opened): a read or write through any other executor fails.
class FakePreferences final : public AppPreferencesRepository {
public:
    // Serves as an identity: its address is compared, and the setup function is empty.
    db::DatabaseConnection database{[](db::SqliteConnection&) {}};
    UiSize uiSize = UiSize::medium;
    ThemeModeChoice themeMode = ThemeModeChoice::system;
    Palette palette = Palette::warm;
    bool navCollapsed = false;
    bool ctaCte = false, pagos = false, devengamientos = false, arca = false;
    bool failReads = false;
    bool failWrites = false;
    // Null lets reads run through without waiting. The gate belongs to the test and must outlive a
    // read that waits on it.
    Gate* readGate = nullptr;
    // Counts attempted writes through the right executor, failed ones included.
    int writes = 0;

    QCoro::Task<UiSize> getUiSize(db::Executor& e) override { return read(e, &uiSize); }
    QCoro::Task<void> setUiSize(db::Executor& e, UiSize v) override { return write(e, &uiSize, v); }
    QCoro::Task<ThemeModeChoice> getThemeMode(db::Executor& e) override { return read(e, &themeMode); }
    QCoro::Task<void> setThemeMode(db::Executor& e, ThemeModeChoice v) override { return write(e, &themeMode, v); }
    QCoro::Task<Palette> getPalette(db::Executor& e) override { return read(e, &palette); }
    QCoro::Task<void> setPalette(db::Executor& e, Palette v) override { return write(e, &palette, v); }
    QCoro::Task<bool> getNavSidebarCollapsed(db::Executor& e) override { return read(e, &navCollapsed); }
    QCoro::Task<void> setNavSidebarCollapsed(db::Executor& e, bool v) override { return write(e, &navCollapsed, v); }
    QCoro::Task<bool> getShowRevertedDeletedCtaCte(db::Executor& e) override { return read(e, &ctaCte); }
    QCoro::Task<void> setShowRevertedDeletedCtaCte(db::Executor& e, bool v) override { return write(e, &ctaCte, v); }
    QCoro::Task<bool> getShowRevertedDeletedPagos(db::Executor& e) override { return read(e, &pagos); }
    QCoro::Task<void> setShowRevertedDeletedPagos(db::Executor& e, bool v) override { return write(e, &pagos, v); }
    QCoro::Task<bool> getShowRevertedDeletedDevengamientos(db::Executor& e) override
    {
        return read(e, &devengamientos);
    }
    QCoro::Task<void> setShowRevertedDeletedDevengamientos(db::Executor& e, bool v) override
    {
        return write(e, &devengamientos, v);
    }
    QCoro::Task<bool> getArcaProductionEnabled(db::Executor& e) override { return read(e, &arca); }
    QCoro::Task<void> setArcaProductionEnabled(db::Executor& e, bool v) override { return write(e, &arca, v); }

    // Not used by the notifiers under test.
    QCoro::Task<bool> getEnableSubcategorias(db::Executor&) override { co_return true; }
    QCoro::Task<void> setEnableSubcategorias(db::Executor&, bool) override { co_return; }
    QCoro::Task<bool> getEnableClientGroups(db::Executor&) override { co_return false; }
    QCoro::Task<void> setEnableClientGroups(db::Executor&, bool) override { co_return; }
    QCoro::Task<bool> getDocumentsModuleSeenV1(db::Executor&) override { co_return false; }
    QCoro::Task<void> setDocumentsModuleSeenV1(db::Executor&, bool) override { co_return; }
    QCoro::Task<int> getVaultAutoLockSeconds(db::Executor&) override { co_return 600; }
    QCoro::Task<void> setVaultAutoLockSeconds(db::Executor&, int) override { co_return; }
    QCoro::Task<AutoBackupConfig> readAutoBackupConfig(db::Executor&) override { co_return AutoBackupConfig{}; }
    QCoro::Task<void> setLastAutoBackupAt(db::Executor&, QDateTime) override { co_return; }
    QCoro::Task<void> setAutoBackupRetention(db::Executor&, BackupRetention) override { co_return; }

private:
    void checkExecutor(const db::Executor& executor) const
    {
        if (&executor != &database)
            throw StoreDown(QStringLiteral("called through another executor"));
    }
    // The field is passed by address and read after the gate, so a value or `failReads` changed
    // while the read waits still takes effect in its result.
    template <typename T>
    QCoro::Task<T> read(db::Executor& executor, T* field)
    {
        checkExecutor(executor);
        if (readGate)
            co_await readGate->wait();
        if (failReads)
            throw StoreDown(QStringLiteral("read failed"));
        co_return *field;
    }
    template <typename T>
    QCoro::Task<void> write(db::Executor& executor, T* field, T value)
    {
        checkExecutor(executor);
        ++writes;
        if (failWrites)
            throw StoreDown(QStringLiteral("disk full"));
        *field = value;
        // The one coroutine keyword in this body; it makes write a coroutine, so that its throws
        // arrive through the task instead of at the call.
        co_return;
    }
};

} // namespace tallyra::test
