/*
 * Adapts the settings stores to the two narrow interfaces the backup reads from. Each call goes
 * through to the repository or service and nothing is kept between calls, so a changed setting
 * shows on the next one.
 */
#include "settings/backup/infrastructure/settings_backup_sources.h"

#include "settings/application/studio_settings_service.h"
#include "settings/domain/app_preferences_repository.h"

namespace tallyra {

// The executor is kept as a plain pointer and not owned: it must outlive this object and its
// running tasks.
AppPreferencesAutoBackup::AppPreferencesAutoBackup(std::shared_ptr<AppPreferencesRepository> repository,
                                                   db::Executor& executor)
    : m_repository(std::move(repository))
    , m_executor(&executor)
{
}

QCoro::Task<AutoBackupState> AppPreferencesAutoBackup::readAutoBackupState()
{
    auto reading = m_repository->readAutoBackupConfig(*m_executor);
    const AutoBackupConfig config = co_await std::move(reading);
    AutoBackupState state;
    state.lastAutoBackupAt = config.lastAutoBackupAt;
    // BackupRetention refuses numbers outside 3..90, so the plain int needs no further check.
    state.retention = config.retention.value();
    co_return state;
}

QCoro::Task<void> AppPreferencesAutoBackup::setLastAutoBackupAt(QDateTime instant)
{
    auto writing = m_repository->setLastAutoBackupAt(*m_executor, std::move(instant));
    co_await std::move(writing);
}

StudioSettingsBackupFolder::StudioSettingsBackupFolder(std::shared_ptr<StudioSettingsService> service)
    : m_service(std::move(service))
{
}

QCoro::Task<std::optional<QString>> StudioSettingsBackupFolder::backupDir()
{
    auto loading = m_service->load();
    const StudioSettings settings = co_await std::move(loading);
    std::optional<QString> folder = settings.backupDir;
    co_return folder;
}

} // namespace tallyra
