#pragma once

#include <memory>
#include <optional>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

template <typename T>
class CachedFuture;

class ApiLogRepository;
class ApiLogService;
class AppPreferencesRepository;
class ArcaProductionEnabledNotifier;
class AutoBackupConfigProvider;
class BackupService;
class Clock;
class NavSidebarCollapsedNotifier;
class PaletteNotifier;
class ProductPaths;
class ShowRevertedDeletedCtaCteNotifier;
class ShowRevertedDeletedDevengamientosNotifier;
class ShowRevertedDeletedPagosNotifier;
struct StudioSettings;
class StudioSettingsRepository;
class StudioSettingsService;
class ThemeModeNotifier;
class UiSizeNotifier;
class VaultPresenceDetector;

// The studio settings, the application preferences with their notifiers, the API log and the
// backups. Each object is built at its first use and the same one handed out for the rest of
// the run; each notifier starts loading at its first read.
class SettingsModule {
public:
    struct Deps {
        db::DatabaseConnection& database;
        std::shared_ptr<const Clock> clock;
        std::shared_ptr<const ProductPaths> paths;
    };

    explicit SettingsModule(Deps deps);
    ~SettingsModule();
    SettingsModule(const SettingsModule&) = delete;
    SettingsModule& operator=(const SettingsModule&) = delete;

    std::shared_ptr<StudioSettingsService> studioSettingsService();
    // Loaded at the first read; whoever saves the settings invalidates it.
    CachedFuture<StudioSettings>& studioSettings();

    UiSizeNotifier& uiSize();
    ThemeModeNotifier& themeMode();
    PaletteNotifier& palette();
    NavSidebarCollapsedNotifier& navSidebarCollapsed();
    ShowRevertedDeletedCtaCteNotifier& showRevertedDeletedCtaCte();
    ShowRevertedDeletedDevengamientosNotifier& showRevertedDeletedDevengamientos();
    ShowRevertedDeletedPagosNotifier& showRevertedDeletedPagos();
    ArcaProductionEnabledNotifier& arcaProductionEnabled();

    // The log's viewer reads and empties it through this.
    std::shared_ptr<ApiLogService> apiLogService();

    // Bound to the live database file; none when the application-support folder is unknown.
    std::shared_ptr<VaultPresenceDetector> vaultPresenceDetector();
    BackupService& backupService();
    // The automatic backup's values as the backup panel shows them (read at its first load).
    AutoBackupConfigProvider& autoBackupConfig();

private:
    friend class SettingsModuleInternals;
    // What only the wiring reaches, through SettingsModuleInternals.
    std::shared_ptr<StudioSettingsRepository> studioSettingsRepository();
    std::shared_ptr<AppPreferencesRepository> appPreferencesRepository();
    std::shared_ptr<ApiLogRepository> apiLogRepository();

    template <typename Notifier>
    Notifier& notifier(std::unique_ptr<Notifier>& slot);

    Deps m_deps;
    std::shared_ptr<StudioSettingsRepository> m_studioSettingsRepository;
    std::shared_ptr<StudioSettingsService> m_studioSettingsService;
    std::unique_ptr<CachedFuture<StudioSettings>> m_studioSettings;
    std::shared_ptr<AppPreferencesRepository> m_appPreferencesRepository;
    std::unique_ptr<UiSizeNotifier> m_uiSize;
    std::unique_ptr<ThemeModeNotifier> m_themeMode;
    std::unique_ptr<PaletteNotifier> m_palette;
    std::unique_ptr<NavSidebarCollapsedNotifier> m_navSidebarCollapsed;
    std::unique_ptr<ShowRevertedDeletedCtaCteNotifier> m_showRevertedDeletedCtaCte;
    std::unique_ptr<ShowRevertedDeletedDevengamientosNotifier> m_showRevertedDeletedDevengamientos;
    std::unique_ptr<ShowRevertedDeletedPagosNotifier> m_showRevertedDeletedPagos;
    std::unique_ptr<ArcaProductionEnabledNotifier> m_arcaProductionEnabled;
    std::shared_ptr<ApiLogRepository> m_apiLogRepository;
    std::shared_ptr<ApiLogService> m_apiLogService;
    std::optional<std::shared_ptr<VaultPresenceDetector>> m_vaultPresenceDetector;
    std::unique_ptr<BackupService> m_backupService;
    std::unique_ptr<AutoBackupConfigProvider> m_autoBackupConfig;
};

} // namespace tallyra
