#pragma once

#include "schema/tallyra_database.h"
#include "db/disk_open.h"
#include "db/sqlite/sqlite_connection.h"
#include "platform/clock.h"
#include "settings/backup/application/backup_service.h"
#include "settings/backup/domain/auto_backup_preferences.h"
#include "settings/backup/domain/backup_folder_setting.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <optional>

namespace tallyra::test {

// The preferences row as the automatic backup sees it.
class FakeAutoBackupPreferences final : public AutoBackupPreferences {
public:
    // QCoro's co_return moves from a non-const lvalue: hand back a copy.
    QCoro::Task<AutoBackupState> readAutoBackupState() override
    {
        AutoBackupState copy = state;
        co_return copy;
    }
    QCoro::Task<void> setLastAutoBackupAt(QDateTime instant) override
    {
        state.lastAutoBackupAt = instant;
        co_return;
    }

    AutoBackupState state;
};

class FakeBackupFolderSetting final : public BackupFolderSetting {
public:
    QCoro::Task<std::optional<QString>> backupDir() override
    {
        std::optional<QString> copy = folder;
        co_return copy;
    }

    std::optional<QString> folder;
};

// A live database on a throwaway home with the backup service around it.
struct BackupHarness {
    explicit BackupHarness(std::shared_ptr<const ProductPaths> productPaths = nullptr)
        : paths(productPaths ? std::move(productPaths) : home.sharedPaths())
        , clock(std::make_shared<ManualClock>(QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9, 123), Qt::LocalTime)))
        , database(std::make_unique<TallyraDatabase>(openOnDiskDatabase(paths)))
        , folder(std::make_shared<FakeBackupFolderSetting>())
        , preferences(std::make_shared<FakeAutoBackupPreferences>())
    {
    }

    BackupService makeService(std::shared_ptr<VaultPresenceDetector> detector = nullptr)
    {
        return BackupService(*database, paths, folder, preferences, clock, std::move(detector));
    }

    // Opens the live file (the start-up probe's first statement).
    void open() { runTask(database->select(QStringLiteral("SELECT 1"))); }

    QString databaseFile() const { return databaseFilePath(*paths); }

    TempHome home;
    std::shared_ptr<const ProductPaths> paths;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<TallyraDatabase> database;
    std::shared_ptr<FakeBackupFolderSetting> folder;
    std::shared_ptr<FakeAutoBackupPreferences> preferences;
};

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// One scalar read from any SQLite file, through a connection of its own.
inline db::SqlValue scalarOf(const QString& file, const QString& sql)
{
    db::SqliteConnection connection;
    connection.open(file);
    const db::SqlValue value = connection.query(sql).scalar();
    connection.close();
    return value;
}

inline QStringList fileNames(const QString& folder, const QString& pattern = QStringLiteral("*"))
{
    return QDir(folder).entryList(QStringList{pattern}, QDir::Files, QDir::Name);
}

} // namespace tallyra::test

namespace tallyra::test {

// The studio's name, which the tests use to tell one database file from another.
inline QString markerStatement()
{
    return QStringLiteral("INSERT INTO studio_settings (id, name) VALUES (1, ?) ON CONFLICT (id) DO UPDATE SET "
                          "name = excluded.name");
}

// A complete database file of the current version in another home, holding one marker (the
// studio's name) and optionally a vault key row; closed when this returns.
inline QString makeDatabaseFile(const TempHome& home, const QString& marker, bool withVault = false)
{
    TallyraDatabase source(openOnDiskDatabase(home.sharedPaths()));
    runTask(source.execute(markerStatement(), db::SqlParams{marker}));
    if (withVault)
        runTask(source.execute(QStringLiteral(
            "INSERT INTO master_key_meta (id, kdf_salt, verifier_nonce, verifier_ciphertext, created_at, "
            "last_changed_at) VALUES (1, x'01', x'02', x'03', '2025-01-01T00:00:00.000Z', "
            "'2025-01-01T00:00:00.000Z')")));
    source.close();
    return databaseFilePath(home.paths());
}

inline QString markerOf(const QString& file)
{
    const db::SqlValue value = scalarOf(file, QStringLiteral("SELECT name FROM studio_settings WHERE id = 1"));
    return std::holds_alternative<QString>(value) ? std::get<QString>(value) : QString();
}

} // namespace tallyra::test
