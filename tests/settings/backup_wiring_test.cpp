/*
 * Runs the backup service against real repositories on one database to check that the stored
 * settings steer it. The test saves a backup folder and makes a manual backup, then stores a
 * retention of three and goes through repeated startups on a manual clock. Files on disk and the
 * stored time of the last backup show the result.
 */
#include "backup_test_support.h"

#include "settings/application/studio_settings_service.h"
#include "settings/backup/infrastructure/settings_backup_sources.h"
#include "settings/infrastructure/sqlite_app_preferences_repository.h"
#include "settings/infrastructure/sqlite_studio_settings_repository.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::BackupHarness;
using tallyra::test::fileNames;
using tallyra::test::runTask;

// The service over the real preferences and studio settings stores of the same database.
TEST(BackupWiringTest, ReadsAndWritesTheRealPreferenceAndStudioRows)
{
    BackupHarness h;
    h.open();
    auto preferences = std::make_shared<SqliteAppPreferencesRepository>(h.clock);
    auto studio = std::make_shared<StudioSettingsService>(
        std::make_shared<SqliteStudioSettingsRepository>(h.clock), h.paths, *h.database);
    BackupService service(*h.database, h.paths, std::make_shared<StudioSettingsBackupFolder>(studio),
                          std::make_shared<AppPreferencesAutoBackup>(preferences, *h.database), h.clock);

    const QString chosen = h.home.root() + QStringLiteral("/estudio");
    StudioSettings settings;
    // The padding spaces must not reach the path: the backup is expected in the folder without
    // them.
    settings.backupDir = QStringLiteral(" ") + chosen + QStringLiteral(" ");
    runTask(studio->save(settings));
    EXPECT_EQ(QFileInfo(runTask(service.backupNow())).absolutePath(), chosen);

    runTask(preferences->setAutoBackupRetention(*h.database, BackupRetention(3)));
    for (int start = 0; start < 5; ++start) {
        runTask(service.autoBackupOnStartup());
        // One second past the interval makes the next startup due again, so five startups are due
        // and retention leaves three files.
        h.clock->advanceSeconds(BackupService::kAutoBackupIntervalSeconds + 1);
    }
    EXPECT_EQ(fileNames(service.autoBackupDir()).size(), 3);
    const AutoBackupConfig config = runTask(preferences->readAutoBackupConfig(*h.database));
    ASSERT_TRUE(config.lastAutoBackupAt.has_value());
    // The loop advances the clock once more after the last backup, so the stored time lies one
    // step behind now.
    EXPECT_EQ(*config.lastAutoBackupAt,
              h.clock->nowUtc().addSecs(-(BackupService::kAutoBackupIntervalSeconds + 1)));
}
