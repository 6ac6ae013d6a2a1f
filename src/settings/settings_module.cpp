/*
 * Wires the settings feature together: repositories, services, preference notifiers and the backup
 * parts. Each accessor creates its object on first use, keeps it in a member and returns that same
 * object afterwards. Accessors call one another for what they need, so asking for the backup
 * service also creates the studio settings service and the repositories under it, and no order of
 * calls is required from outside.
 */
#include "settings/settings_module.h"

#include "db/disk_open.h"
#include "db/sqlite/executor.h"
#include "platform/product_paths.h"
#include "settings/api_log/sqlite_api_log_repository.h"
#include "settings/application/api_log_service.h"
#include "settings/application/auto_backup_config_provider.h"
#include "settings/application/preference_notifiers.h"
#include "settings/application/studio_settings_service.h"
#include "settings/backup/application/backup_service.h"
#include "settings/backup/infrastructure/sqlite_vault_presence_detector.h"
#include "settings/backup/infrastructure/settings_backup_sources.h"
#include "settings/domain/studio_settings.h"
#include "settings/infrastructure/sqlite_app_preferences_repository.h"
#include "settings/infrastructure/sqlite_studio_settings_repository.h"
#include "shared/application/cached_future.h"

namespace tallyra {

SettingsModule::SettingsModule(Deps deps)
    : m_deps(std::move(deps))
{
}

// Defaulted here, where the includes above make the types held by the unique_ptr members complete.
SettingsModule::~SettingsModule() = default;

// Shared by all preference accessors. The load starts once, when the notifier is created, so a
// caller may receive it before the stored value has arrived. The notifiers use a single
// preferences repository and the module's database.
template <typename Notifier>
Notifier& SettingsModule::notifier(std::unique_ptr<Notifier>& slot)
{
    if (!slot) {
        slot = std::make_unique<Notifier>(appPreferencesRepository(), m_deps.database);
        slot->load();
    }
    return *slot;
}

std::shared_ptr<StudioSettingsRepository> SettingsModule::studioSettingsRepository()
{
    if (!m_studioSettingsRepository)
        m_studioSettingsRepository = std::make_shared<SqliteStudioSettingsRepository>(m_deps.clock);
    return m_studioSettingsRepository;
}

std::shared_ptr<StudioSettingsService> SettingsModule::studioSettingsService()
{
    if (!m_studioSettingsService)
        m_studioSettingsService =
            std::make_shared<StudioSettingsService>(studioSettingsRepository(), m_deps.paths, m_deps.database);
    return m_studioSettingsService;
}

// The lambda holds its own shared_ptr to the service, so the service lives at least as long as the
// cached future that calls it.
CachedFuture<StudioSettings>& SettingsModule::studioSettings()
{
    if (!m_studioSettings) {
        m_studioSettings = std::make_unique<CachedFuture<StudioSettings>>(
            [service = studioSettingsService()] { return service->load(); });
    }
    return *m_studioSettings;
}

std::shared_ptr<AppPreferencesRepository> SettingsModule::appPreferencesRepository()
{
    if (!m_appPreferencesRepository)
        m_appPreferencesRepository = std::make_shared<SqliteAppPreferencesRepository>(m_deps.clock);
    return m_appPreferencesRepository;
}

// The reference points into a member of the module, so it must not be used after the module is
// gone. The same goes for the other accessors that return references.
UiSizeNotifier& SettingsModule::uiSize()
{
    return notifier(m_uiSize);
}

ThemeModeNotifier& SettingsModule::themeMode()
{
    return notifier(m_themeMode);
}

PaletteNotifier& SettingsModule::palette()
{
    return notifier(m_palette);
}

NavSidebarCollapsedNotifier& SettingsModule::navSidebarCollapsed()
{
    return notifier(m_navSidebarCollapsed);
}

ShowRevertedDeletedCtaCteNotifier& SettingsModule::showRevertedDeletedCtaCte()
{
    return notifier(m_showRevertedDeletedCtaCte);
}

ShowRevertedDeletedDevengamientosNotifier& SettingsModule::showRevertedDeletedDevengamientos()
{
    return notifier(m_showRevertedDeletedDevengamientos);
}

ShowRevertedDeletedPagosNotifier& SettingsModule::showRevertedDeletedPagos()
{
    return notifier(m_showRevertedDeletedPagos);
}

ArcaProductionEnabledNotifier& SettingsModule::arcaProductionEnabled()
{
    return notifier(m_arcaProductionEnabled);
}

std::shared_ptr<ApiLogRepository> SettingsModule::apiLogRepository()
{
    if (!m_apiLogRepository)
        m_apiLogRepository = std::make_shared<SqliteApiLogRepository>();
    return m_apiLogRepository;
}

std::shared_ptr<ApiLogService> SettingsModule::apiLogService()
{
    if (!m_apiLogService)
        m_apiLogService = std::make_shared<ApiLogService>(apiLogRepository(), m_deps.database);
    return m_apiLogService;
}

// Two levels of empty are kept apart: the outer one means not decided yet, the inner null pointer
// means decided that there is no detector. Testing only the pointer would repeat the decision on
// each call.
std::shared_ptr<VaultPresenceDetector> SettingsModule::vaultPresenceDetector()
{
    if (!m_vaultPresenceDetector) {
        // With no application support folder there is no database path to give a detector, so
        // callers get null. The answer is fixed by the first call, even if the folder is available
        // later.
        if (m_deps.paths->applicationSupportDir().isEmpty())
            m_vaultPresenceDetector = std::shared_ptr<VaultPresenceDetector>();
        else
            m_vaultPresenceDetector = std::make_shared<SqliteVaultPresenceDetector>(databaseFilePath(*m_deps.paths));
    }
    return *m_vaultPresenceDetector;
}

BackupService& SettingsModule::backupService()
{
    if (!m_backupService) {
        // The backup service gets its folder and its automatic backup settings through two
        // adapters over the same service and repository that the rest of the module uses. The
        // detector passed last may be null.
        m_backupService = std::make_unique<BackupService>(
            m_deps.database, m_deps.paths, std::make_shared<StudioSettingsBackupFolder>(studioSettingsService()),
            std::make_shared<AppPreferencesAutoBackup>(appPreferencesRepository(), m_deps.database), m_deps.clock,
            vaultPresenceDetector());
    }
    return *m_backupService;
}

AutoBackupConfigProvider& SettingsModule::autoBackupConfig()
{
    if (!m_autoBackupConfig)
        m_autoBackupConfig = std::make_unique<AutoBackupConfigProvider>(appPreferencesRepository(), m_deps.database);
    return *m_autoBackupConfig;
}

} // namespace tallyra
