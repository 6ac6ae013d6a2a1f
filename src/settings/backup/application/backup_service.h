#pragma once

#include "db/schema_version.h"
#include "settings/backup/domain/restore_result.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <exception>
#include <memory>

namespace tallyra {

namespace db {
class DatabaseConnection;
}

class AutoBackupPreferences;
class BackupFolderSetting;
class Clock;
class ProductPaths;
class VaultPresenceDetector;

// Copies of the database file and the staged restore. Every copy of the open database is a
// consistent snapshot written by SQLite on the database worker (VACUUM INTO with the target
// bound as a parameter), never a byte copy of the file while it is in use.
class BackupService {
public:
    static constexpr qint64 kAutoBackupIntervalSeconds = 18 * 60 * 60;
    static constexpr qint32 kSupportedSchemaVersion = db::kSchemaVersion;

    // `appPreferences` and `vaultPresenceDetector` may be null: without the first the automatic
    // backup is refused, without the second the restore skips the vault check. The database
    // must be the one open on "tallyra.db" of `paths`.
    BackupService(db::DatabaseConnection& database, std::shared_ptr<const ProductPaths> paths,
                  std::shared_ptr<BackupFolderSetting> studioSettings,
                  std::shared_ptr<AutoBackupPreferences> appPreferences, std::shared_ptr<const Clock> clock,
                  std::shared_ptr<VaultPresenceDetector> vaultPresenceDetector = nullptr);
    ~BackupService();
    BackupService(const BackupService&) = delete;
    BackupService& operator=(const BackupService&) = delete;

    // Manual backup into the backup folder; gives the file written.
    QCoro::Task<QString> backupNow();
    // At most once every 18 hours; failures are logged. Throws AutoBackupNotMade when no copy
    // was written (the user is to be told why), and UnimplementedError when built without
    // `appPreferences`; a failure after the copy was written (recording it, pruning) is only logged.
    QCoro::Task<void> autoBackupOnStartup();
    // Validates `file`, asks the vault detector unless already confirmed, writes a safety
    // snapshot and stages `file` to replace the database at the next start.
    QCoro::Task<RestoreResult> restoreFromFile(QString file, bool vaultAlreadyConfirmed = false);

    QString databaseFile() const;
    QString defaultBackupDir() const;
    QString autoBackupDir() const;

    // A copy is written under its name followed by this, checked, then renamed: a backup cut
    // short leaves no file under a backup name.
    static QString partialSuffix() { return QStringLiteral(".partial"); }
    // What SQLite appends to a file for its rollback journal.
    static QString journalSuffix() { return QStringLiteral("-journal"); }

    // Points at which a copy can be observed (tests stop the process there): "started" (the
    // empty temporary file made), "copied" (written, not yet checked) and "checked" (checked,
    // not yet renamed).
    using CheckpointHook = void (*)(const char* point);
    static void setCheckpointHook(CheckpointHook hook);

    // "yyyyMMdd-HHmmss" of a local time.
    static QString stampFormat(const QDateTime& localTime);
    // The manual backup's stamp: the local ISO-8601 time with ':' and '.' turned into '-'.
    static QString manualStamp(const QDateTime& localTime);

private:
    // Expires with the service: the start-up backup runs unattended and may outlive it (the
    // window closed mid-copy), so it stops at its next step instead of touching a gone service.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    QCoro::Task<QString> resolveBackupDir();
    QCoro::Task<void> vacuumInto(QString target);
    // VACUUM INTO a temporary name, integrity_check, rename. `replace` lets the copy take the
    // place of an existing file of that name; otherwise an existing target fails the copy.
    QCoro::Task<void> writeCheckedCopy(QString target, bool replace);
    // Temporary files of copies that a killed run left behind in `folder`.
    static void removeStaleTemporaries(const QString& folder);
    void cleanupOldAutoBackups(const QString& folder, int retention) const;
    // The chosen file is a regular file within the size a backup has, with SQLite's header and a
    // schema version this program reads; a chosen link is held to that through its target. The file
    // to restore from: `file`, or the link's target. Blocks: runs on the work pool.
    static QString validateSource(const QString& file);
    QCoro::Task<QString> writePreRestoreSnapshot();
    // A consistent copy of `file` into `partial`, written by SQLite.
    QCoro::Task<void> copyForRestore(QString file, QString partial);
    // Why a copy is refused (damaged, of an unknown version, holding what the program does not
    // make), with what the log is to say; no error when it may be staged. `file` is the chosen
    // file the errors name. Writes only to drop the planner's statistics from the copy, and logs
    // that; runs off the window's thread.
    struct RestoreRefusal {
        std::exception_ptr error;
        QString logged;
    };
    static RestoreRefusal checkRestoreCopy(const QString& file, const QString& copy);

    db::DatabaseConnection& m_database;
    std::shared_ptr<const ProductPaths> m_paths;
    std::shared_ptr<BackupFolderSetting> m_studioSettings;
    std::shared_ptr<AutoBackupPreferences> m_appPreferences;
    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<VaultPresenceDetector> m_vaultPresenceDetector;
};

} // namespace tallyra
