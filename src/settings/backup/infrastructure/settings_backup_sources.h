#pragma once

#include "settings/backup/domain/auto_backup_preferences.h"
#include "settings/backup/domain/backup_folder_setting.h"

#include <memory>

namespace tallyra {

class AppPreferencesRepository;
class StudioSettingsService;

namespace db {
class Executor;
}

// The automatic-backup values of the preferences store, on the executor given.
class AppPreferencesAutoBackup final : public AutoBackupPreferences {
public:
    AppPreferencesAutoBackup(std::shared_ptr<AppPreferencesRepository> repository, db::Executor& executor);

    QCoro::Task<AutoBackupState> readAutoBackupState() override;
    QCoro::Task<void> setLastAutoBackupAt(QDateTime instant) override;

private:
    std::shared_ptr<AppPreferencesRepository> m_repository;
    db::Executor* m_executor;
};

// The studio's backup folder, loaded afresh on every call.
class StudioSettingsBackupFolder final : public BackupFolderSetting {
public:
    explicit StudioSettingsBackupFolder(std::shared_ptr<StudioSettingsService> service);

    QCoro::Task<std::optional<QString>> backupDir() override;

private:
    std::shared_ptr<StudioSettingsService> m_service;
};

} // namespace tallyra
