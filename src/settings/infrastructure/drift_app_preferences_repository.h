/*
 * Declares a preferences store that is bound to one database connection and uses it for all its
 * calls. Each public getter and setter returns a task, and its value or failure arrives by
 * awaiting that task. Private helpers carry most of the work: one pair for typed columns, the
 * others for switches addressed by column name. Running tasks still use the members, so the
 * repository must outlive any unfinished task.
 */
#pragma once

#include "settings/domain/app_preferences_repository.h"

#include <memory>
#include <optional>

namespace tallyra {

class Clock;
namespace db {
class DatabaseConnection;
}
// A declaration is enough for these two types here, since they appear only in function signatures;
// code that defines or calls those functions needs the full types.
struct AppPreferencesRow;
struct AppPreferencesCompanion;

// A stored value of a plain preference column that is neither an integer nor NULL.
TALLYRA_DECLARE_ERROR(PreferenceValueTypeError, Error)

// The preferences store over the database. Typed columns go through the table's row class and
// value set; the columns appended by upgrades are read and written with plain SQL on row 1.
class DriftAppPreferencesRepository final : public AppPreferencesRepository {
public:
    // A null clock is replaced by a SystemClock, so m_clock is set either way; the clock decides
    // the save times written to the row.
    explicit DriftAppPreferencesRepository(db::DatabaseConnection& database,
                                           std::shared_ptr<const Clock> clock = nullptr);
    ~DriftAppPreferencesRepository() override;

    QCoro::Task<UiSize> getUiSize() override;
    QCoro::Task<void> setUiSize(UiSize value) override;
    QCoro::Task<ThemeModeChoice> getThemeMode() override;
    QCoro::Task<void> setThemeMode(ThemeModeChoice value) override;
    QCoro::Task<Palette> getPalette() override;
    QCoro::Task<void> setPalette(Palette value) override;

    QCoro::Task<bool> getNavSidebarCollapsed() override;
    QCoro::Task<void> setNavSidebarCollapsed(bool value) override;
    QCoro::Task<bool> getShowRevertedDeletedCtaCte() override;
    QCoro::Task<void> setShowRevertedDeletedCtaCte(bool value) override;
    QCoro::Task<bool> getShowRevertedDeletedPagos() override;
    QCoro::Task<void> setShowRevertedDeletedPagos(bool value) override;
    QCoro::Task<bool> getShowRevertedDeletedDevengamientos() override;
    QCoro::Task<void> setShowRevertedDeletedDevengamientos(bool value) override;
    QCoro::Task<bool> getArcaProductionEnabled() override;
    QCoro::Task<void> setArcaProductionEnabled(bool value) override;

    QCoro::Task<bool> getEnableSubcategorias() override;
    QCoro::Task<void> setEnableSubcategorias(bool value) override;
    QCoro::Task<bool> getEnableClientGroups() override;
    QCoro::Task<void> setEnableClientGroups(bool value) override;
    QCoro::Task<bool> getDocumentsModuleSeenV1() override;
    QCoro::Task<void> setDocumentsModuleSeenV1(bool value) override;
    QCoro::Task<int> getVaultAutoLockSeconds() override;
    QCoro::Task<void> setVaultAutoLockSeconds(int seconds) override;

    QCoro::Task<AutoBackupConfig> readAutoBackupConfig() override;
    QCoro::Task<void> setLastAutoBackupAt(QDateTime instant) override;
    QCoro::Task<void> setAutoBackupRetention(BackupRetention retention) override;

private:
    QCoro::Task<std::optional<AppPreferencesRow>> readRow();
    QCoro::Task<void> writeTyped(AppPreferencesCompanion values);
    // The two switch readers agree on integers, NULL and a missing row; on any other type this one
    // throws, and the lenient one gives false.
    QCoro::Task<bool> readStrictSwitch(QString column);
    QCoro::Task<bool> readLenientSwitch(QString column);
    QCoro::Task<void> writeSwitch(QString column, bool value);

    // Borrowed, not owned: the connection must outlive the repository.
    db::DatabaseConnection& m_database;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace tallyra
