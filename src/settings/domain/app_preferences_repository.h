#pragma once

#include "settings/domain/auto_backup_config.h"
#include "settings/domain/palette.h"
#include "settings/domain/theme_mode_choice.h"
#include "settings/domain/ui_size.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

namespace tallyra {

// The only access to the preferences row (app_preferences, id 1). Getters give the stored
// value, or the preference's default when the row is missing; setters create the row when
// it is missing. Nothing is cached: every call goes to the database.
class AppPreferencesRepository {
public:
    virtual ~AppPreferencesRepository() = default;

    virtual QCoro::Task<UiSize> getUiSize() = 0;
    virtual QCoro::Task<void> setUiSize(UiSize value) = 0;
    virtual QCoro::Task<ThemeModeChoice> getThemeMode() = 0;
    virtual QCoro::Task<void> setThemeMode(ThemeModeChoice value) = 0;
    virtual QCoro::Task<Palette> getPalette() = 0;
    virtual QCoro::Task<void> setPalette(Palette value) = 0;

    virtual QCoro::Task<bool> getNavSidebarCollapsed() = 0;
    virtual QCoro::Task<void> setNavSidebarCollapsed(bool value) = 0;
    virtual QCoro::Task<bool> getShowRevertedDeletedCtaCte() = 0;
    virtual QCoro::Task<void> setShowRevertedDeletedCtaCte(bool value) = 0;
    virtual QCoro::Task<bool> getShowRevertedDeletedPagos() = 0;
    virtual QCoro::Task<void> setShowRevertedDeletedPagos(bool value) = 0;
    virtual QCoro::Task<bool> getShowRevertedDeletedDevengamientos() = 0;
    virtual QCoro::Task<void> setShowRevertedDeletedDevengamientos(bool value) = 0;
    virtual QCoro::Task<bool> getArcaProductionEnabled() = 0;
    virtual QCoro::Task<void> setArcaProductionEnabled(bool value) = 0;

    virtual QCoro::Task<bool> getEnableSubcategorias() = 0;
    virtual QCoro::Task<void> setEnableSubcategorias(bool value) = 0;
    virtual QCoro::Task<bool> getEnableClientGroups() = 0;
    virtual QCoro::Task<void> setEnableClientGroups(bool value) = 0;
    virtual QCoro::Task<bool> getDocumentsModuleSeenV1() = 0;
    virtual QCoro::Task<void> setDocumentsModuleSeenV1(bool value) = 0;
    virtual QCoro::Task<int> getVaultAutoLockSeconds() = 0;
    virtual QCoro::Task<void> setVaultAutoLockSeconds(int seconds) = 0;

    virtual QCoro::Task<AutoBackupConfig> readAutoBackupConfig() = 0;
    virtual QCoro::Task<void> setLastAutoBackupAt(QDateTime instant) = 0;
    virtual QCoro::Task<void> setAutoBackupRetention(BackupRetention retention) = 0;
};

} // namespace tallyra
