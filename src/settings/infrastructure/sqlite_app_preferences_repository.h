/*
 * Gives preferences their own asynchronous getters and setters, while the automatic backup
 * settings are read together as one config. Every operation receives the db::Executor it runs on,
 * so the object keeps no connection and the caller decides whether several calls share a
 * transaction. The clock is the only state held between calls.
 */
#pragma once

#include "settings/domain/app_preferences_repository.h"

#include <memory>

namespace tallyra {

class Clock;
// The forward declaration is enough for the by-value parameter of writeTyped; the full type is
// needed only where that method is defined or called.
struct AppPreferencesCompanion;

// A stored value of a plain preference column that is neither an integer nor NULL.
TALLYRA_DECLARE_ERROR(PreferenceValueTypeError, Error)

// The preferences store over the database. Typed columns go through the table's row class and
// value set; the columns appended by upgrades are read and written with plain SQL on row 1.
class SqliteAppPreferencesRepository final : public AppPreferencesRepository {
public:
    explicit SqliteAppPreferencesRepository(std::shared_ptr<const Clock> clock = nullptr);
    ~SqliteAppPreferencesRepository() override;

    // The executor goes into a coroutine by reference, here and below, so it must stay alive until
    // the returned task has finished.
    QCoro::Task<UiSize> getUiSize(db::Executor& executor) override;
    QCoro::Task<void> setUiSize(db::Executor& executor, UiSize value) override;
    QCoro::Task<ThemeModeChoice> getThemeMode(db::Executor& executor) override;
    QCoro::Task<void> setThemeMode(db::Executor& executor, ThemeModeChoice value) override;
    QCoro::Task<Palette> getPalette(db::Executor& executor) override;
    QCoro::Task<void> setPalette(db::Executor& executor, Palette value) override;

    QCoro::Task<bool> getNavSidebarCollapsed(db::Executor& executor) override;
    QCoro::Task<void> setNavSidebarCollapsed(db::Executor& executor, bool value) override;
    QCoro::Task<bool> getShowRevertedDeletedCtaCte(db::Executor& executor) override;
    QCoro::Task<void> setShowRevertedDeletedCtaCte(db::Executor& executor, bool value) override;
    QCoro::Task<bool> getShowRevertedDeletedPagos(db::Executor& executor) override;
    QCoro::Task<void> setShowRevertedDeletedPagos(db::Executor& executor, bool value) override;
    QCoro::Task<bool> getShowRevertedDeletedDevengamientos(db::Executor& executor) override;
    QCoro::Task<void> setShowRevertedDeletedDevengamientos(db::Executor& executor, bool value) override;
    QCoro::Task<bool> getArcaProductionEnabled(db::Executor& executor) override;
    QCoro::Task<void> setArcaProductionEnabled(db::Executor& executor, bool value) override;

    QCoro::Task<bool> getEnableSubcategorias(db::Executor& executor) override;
    QCoro::Task<void> setEnableSubcategorias(db::Executor& executor, bool value) override;
    QCoro::Task<bool> getEnableClientGroups(db::Executor& executor) override;
    QCoro::Task<void> setEnableClientGroups(db::Executor& executor, bool value) override;
    QCoro::Task<bool> getDocumentsModuleSeenV1(db::Executor& executor) override;
    QCoro::Task<void> setDocumentsModuleSeenV1(db::Executor& executor, bool value) override;
    QCoro::Task<int> getVaultAutoLockSeconds(db::Executor& executor) override;
    QCoro::Task<void> setVaultAutoLockSeconds(db::Executor& executor, int seconds) override;

    // Read as one value but written in pieces: the two setters below take one piece each, so
    // changing both needs two awaited calls.
    QCoro::Task<AutoBackupConfig> readAutoBackupConfig(db::Executor& executor) override;
    QCoro::Task<void> setLastAutoBackupAt(db::Executor& executor, QDateTime instant) override;
    QCoro::Task<void> setAutoBackupRetention(db::Executor& executor, BackupRetention retention) override;

private:
    // The values are taken by value so that they live in the coroutine's frame; a reference to a
    // caller's temporary could dangle once the coroutine suspends.
    QCoro::Task<void> writeTyped(db::Executor& executor, AppPreferencesCompanion values);

    // Shared ownership keeps the clock alive for as long as the repository.
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
