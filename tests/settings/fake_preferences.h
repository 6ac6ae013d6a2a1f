#pragma once

#include "settings/domain/app_preferences_repository.h"
#include "core/error.h"

#include <coroutine>

namespace tallyra::test {

TALLYRA_DECLARE_ERROR(StoreDown, Error)

// Holds awaiting coroutines until the test releases them.
class Gate {
public:
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> handle) { gate->m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
    bool hasWaiter() const { return static_cast<bool>(m_waiter); }
    void release()
    {
        m_open = true;
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

private:
    bool m_open = false;
    std::coroutine_handle<> m_waiter;
};

// An in-memory preferences store whose reads and writes can be made to fail or to wait.
class FakePreferences final : public AppPreferencesRepository {
public:
    UiSize uiSize = UiSize::medium;
    ThemeModeChoice themeMode = ThemeModeChoice::system;
    Palette palette = Palette::warm;
    bool navCollapsed = false;
    bool ctaCte = false, pagos = false, devengamientos = false, arca = false;
    bool failReads = false;
    bool failWrites = false;
    Gate* readGate = nullptr;
    int writes = 0;

    QCoro::Task<UiSize> getUiSize() override { return read(&uiSize); }
    QCoro::Task<void> setUiSize(UiSize v) override { return write(&uiSize, v); }
    QCoro::Task<ThemeModeChoice> getThemeMode() override { return read(&themeMode); }
    QCoro::Task<void> setThemeMode(ThemeModeChoice v) override { return write(&themeMode, v); }
    QCoro::Task<Palette> getPalette() override { return read(&palette); }
    QCoro::Task<void> setPalette(Palette v) override { return write(&palette, v); }
    QCoro::Task<bool> getNavSidebarCollapsed() override { return read(&navCollapsed); }
    QCoro::Task<void> setNavSidebarCollapsed(bool v) override { return write(&navCollapsed, v); }
    QCoro::Task<bool> getShowRevertedDeletedCtaCte() override { return read(&ctaCte); }
    QCoro::Task<void> setShowRevertedDeletedCtaCte(bool v) override { return write(&ctaCte, v); }
    QCoro::Task<bool> getShowRevertedDeletedPagos() override { return read(&pagos); }
    QCoro::Task<void> setShowRevertedDeletedPagos(bool v) override { return write(&pagos, v); }
    QCoro::Task<bool> getShowRevertedDeletedDevengamientos() override { return read(&devengamientos); }
    QCoro::Task<void> setShowRevertedDeletedDevengamientos(bool v) override { return write(&devengamientos, v); }
    QCoro::Task<bool> getArcaProductionEnabled() override { return read(&arca); }
    QCoro::Task<void> setArcaProductionEnabled(bool v) override { return write(&arca, v); }

    // Not used by the notifiers under test.
    QCoro::Task<bool> getEnableSubcategorias() override { co_return true; }
    QCoro::Task<void> setEnableSubcategorias(bool) override { co_return; }
    QCoro::Task<bool> getEnableClientGroups() override { co_return false; }
    QCoro::Task<void> setEnableClientGroups(bool) override { co_return; }
    QCoro::Task<bool> getDocumentsModuleSeenV1() override { co_return false; }
    QCoro::Task<void> setDocumentsModuleSeenV1(bool) override { co_return; }
    QCoro::Task<int> getVaultAutoLockSeconds() override { co_return 600; }
    QCoro::Task<void> setVaultAutoLockSeconds(int) override { co_return; }
    QCoro::Task<AutoBackupConfig> readAutoBackupConfig() override { co_return AutoBackupConfig{}; }
    QCoro::Task<void> setLastAutoBackupAt(QDateTime) override { co_return; }
    QCoro::Task<void> setAutoBackupRetention(BackupRetention) override { co_return; }

private:
    template <typename T>
    QCoro::Task<T> read(T* field)
    {
        if (readGate)
            co_await readGate->wait();
        if (failReads)
            throw StoreDown(QStringLiteral("read failed"));
        co_return *field;
    }
    template <typename T>
    QCoro::Task<void> write(T* field, T value)
    {
        ++writes;
        if (failWrites)
            throw StoreDown(QStringLiteral("disk full"));
        *field = value;
        co_return;
    }
};

} // namespace tallyra::test
