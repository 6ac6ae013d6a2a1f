/*
 * Declares the asynchronous interface through which preferences are read and written one at a
 * time, with the automatic backup's values read together. The caller passes the executor on every
 * call, so it decides where the statement runs. AppPreferencesAutoBackup is one such caller: it
 * uses only readAutoBackupConfig and setLastAutoBackupAt.
 */
#pragma once

#include "settings/domain/auto_backup_config.h"
#include "settings/domain/palette.h"
#include "settings/domain/theme_mode_choice.h"
#include "settings/domain/ui_size.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

namespace tallyra {

namespace db {
class Executor;
}

// The only access to the preferences row (app_preferences, id 1). Getters give the stored
// value, or the preference's default when the row is missing; setters create the row when
// it is missing. Nothing is cached: every call goes to the executor given.
class AppPreferencesRepository {
public:
    // Virtual because implementations are held and destroyed through pointers to this interface.
    virtual ~AppPreferencesRepository() = default;

    // The executor is taken by reference here and below, so it must stay alive until the returned
    // task has finished, not just until the call returns.
    virtual QCoro::Task<UiSize> getUiSize(db::Executor& executor) = 0;
    virtual QCoro::Task<void> setUiSize(db::Executor& executor, UiSize value) = 0;
    virtual QCoro::Task<ThemeModeChoice> getThemeMode(db::Executor& executor) = 0;
    virtual QCoro::Task<void> setThemeMode(db::Executor& executor, ThemeModeChoice value) = 0;
    virtual QCoro::Task<Palette> getPalette(db::Executor& executor) = 0;
    virtual QCoro::Task<void> setPalette(db::Executor& executor, Palette value) = 0;

    virtual QCoro::Task<bool> getNavSidebarCollapsed(db::Executor& executor) = 0;
    virtual QCoro::Task<void> setNavSidebarCollapsed(db::Executor& executor, bool value) = 0;
    virtual QCoro::Task<bool> getShowRevertedDeletedCtaCte(db::Executor& executor) = 0;
    virtual QCoro::Task<void> setShowRevertedDeletedCtaCte(db::Executor& executor, bool value) = 0;
    virtual QCoro::Task<bool> getShowRevertedDeletedPagos(db::Executor& executor) = 0;
    virtual QCoro::Task<void> setShowRevertedDeletedPagos(db::Executor& executor, bool value) = 0;
    virtual QCoro::Task<bool> getShowRevertedDeletedDevengamientos(db::Executor& executor) = 0;
    virtual QCoro::Task<void> setShowRevertedDeletedDevengamientos(db::Executor& executor, bool value) = 0;
    virtual QCoro::Task<bool> getArcaProductionEnabled(db::Executor& executor) = 0;
    virtual QCoro::Task<void> setArcaProductionEnabled(db::Executor& executor, bool value) = 0;

    virtual QCoro::Task<bool> getEnableSubcategorias(db::Executor& executor) = 0;
    virtual QCoro::Task<void> setEnableSubcategorias(db::Executor& executor, bool value) = 0;
    virtual QCoro::Task<bool> getEnableClientGroups(db::Executor& executor) = 0;
    virtual QCoro::Task<void> setEnableClientGroups(db::Executor& executor, bool value) = 0;
    virtual QCoro::Task<bool> getDocumentsModuleSeenV1(db::Executor& executor) = 0;
    virtual QCoro::Task<void> setDocumentsModuleSeenV1(db::Executor& executor, bool value) = 0;
    // Seconds travel as a plain int, so unlike the retention the type itself enforces no range.
    virtual QCoro::Task<int> getVaultAutoLockSeconds(db::Executor& executor) = 0;
    virtual QCoro::Task<void> setVaultAutoLockSeconds(db::Executor& executor, int seconds) = 0;

    // Gives the last backup's instant and the retention in one read; the instant is empty when
    // none is stored.
    virtual QCoro::Task<AutoBackupConfig> readAutoBackupConfig(db::Executor& executor) = 0;
    // Taken by value, so a suspended task keeps its own copy of the instant. It leaves the
    // retention to the setter below.
    virtual QCoro::Task<void> setLastAutoBackupAt(db::Executor& executor, QDateTime instant) = 0;
    // The parameter type admits only 3 to 90, so a number out of range fails before it gets here.
    virtual QCoro::Task<void> setAutoBackupRetention(db::Executor& executor, BackupRetention retention) = 0;
};

} // namespace tallyra
