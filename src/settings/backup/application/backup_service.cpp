#include "settings/backup/application/backup_service.h"

#include "db/disk_open.h"
#include "db/pending_restore.h"
#include "db/sqlite/executor.h"
#include "platform/clock.h"
#include "platform/product_paths.h"
#include "settings/backup/domain/auto_backup_preferences.h"
#include "settings/backup/domain/backup_errors.h"
#include "settings/backup/domain/backup_folder_setting.h"
#include "settings/backup/domain/vault_presence_detector.h"
#include "shared/logging/logger.h"
#include "shared/logging/stack_trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace tallyra {

namespace {

Logger logger()
{
    return Logger::get(QStringLiteral("tallyra.settings.backup_service"));
}

void ensureFolder(const QString& folder)
{
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        throw BackupFileError(QStringLiteral("No se pudo crear la carpeta \"%1\".").arg(folder));
}

void removeIfPresent(const QString& path)
{
    QFile file(path);
    if (file.exists() && !file.remove())
        throw BackupFileError(QStringLiteral("No se pudo borrar \"%1\": %2").arg(path, file.errorString()));
}

bool isSameFile(const QString& a, const QString& b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

const QByteArray& sqliteHeader()
{
    static const QByteArray header("SQLite format 3\0", 16);
    return header;
}

constexpr qint64 kMinimumSqliteFileSize = 100;
constexpr qint64 kUserVersionOffset = 60;

} // namespace

BackupService::BackupService(db::DatabaseConnection& database, std::shared_ptr<const ProductPaths> paths,
                             std::shared_ptr<BackupFolderSetting> studioSettings,
                             std::shared_ptr<AutoBackupPreferences> appPreferences,
                             std::shared_ptr<const Clock> clock,
                             std::shared_ptr<VaultPresenceDetector> vaultPresenceDetector)
    : m_database(database)
    , m_paths(std::move(paths))
    , m_studioSettings(std::move(studioSettings))
    , m_appPreferences(std::move(appPreferences))
    , m_clock(std::move(clock))
    , m_vaultPresenceDetector(std::move(vaultPresenceDetector))
{
}

BackupService::~BackupService() = default;

QString BackupService::databaseFile() const
{
    return databaseFilePath(*m_paths);
}

QString BackupService::defaultBackupDir() const
{
    return QDir(m_paths->documentsProductDir()).filePath(QStringLiteral("backups"));
}

QString BackupService::autoBackupDir() const
{
    return QDir(m_paths->productDir()).filePath(QStringLiteral("backups/auto"));
}

QString BackupService::stampFormat(const QDateTime& localTime)
{
    return localTime.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QString BackupService::manualStamp(const QDateTime& localTime)
{
    QString iso = localTime.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    iso.replace(QLatin1Char(':'), QLatin1Char('-'));
    iso.replace(QLatin1Char('.'), QLatin1Char('-'));
    return iso;
}

QCoro::Task<QString> BackupService::backupNow()
{
    const QString database = databaseFile();
    if (!QFileInfo::exists(database))
        throw BackupStateError(QStringLiteral("No se encontró el archivo de base de datos en ") + database);

    auto resolving = resolveBackupDir();
    const QString folder = co_await std::move(resolving);
    ensureFolder(folder);

    const QString name = QStringLiteral("tallyra_") + manualStamp(m_clock->nowLocal()) + QStringLiteral(".db");
    const QString target = QDir(folder).filePath(name);
    // SQLite refuses to write a snapshot over a non-empty file; a backup of that name is replaced.
    removeIfPresent(target);
    auto writing = vacuumInto(target);
    co_await std::move(writing);
    co_return target;
}

QCoro::Task<void> BackupService::autoBackupOnStartup()
{
    if (!m_appPreferences)
        throw UnimplementedError(QStringLiteral(
            "BackupService.autoBackupOnStartup requires appPreferences, autoBackupDir and vacuumInto to be "
            "wired at construction time."));

    std::exception_ptr failure;
    try {
        auto reading = m_appPreferences->readAutoBackupState();
        const AutoBackupState state = co_await std::move(reading);

        const QDateTime now = m_clock->nowLocal();
        // A last backup in the future counts as recent too.
        if (state.lastAutoBackupAt && state.lastAutoBackupAt->msecsTo(now) <= kAutoBackupIntervalSeconds * 1000)
            co_return;

        const QString folder = autoBackupDir();
        ensureFolder(folder);
        const QString target =
            QDir(folder).filePath(QStringLiteral("auto_") + stampFormat(now) + QStringLiteral(".db"));
        auto writing = vacuumInto(target);
        co_await std::move(writing);

        auto recording = m_appPreferences->setLastAutoBackupAt(now.toUTC());
        co_await std::move(recording);

        try {
            cleanupOldAutoBackups(folder, state.retention);
        } catch (...) {
            logger().warning(QStringLiteral("auto cleanup failed"), std::current_exception(), currentStackTrace());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logger().severe(QStringLiteral("auto backup on startup failed"), failure, currentStackTrace());
}

QCoro::Task<RestoreResult> BackupService::restoreFromFile(QString file, bool vaultAlreadyConfirmed)
{
    validateSourceIsSqlite(file);
    validateSourceSchemaVersion(file);

    if (m_vaultPresenceDetector && !vaultAlreadyConfirmed) {
        auto inspecting = m_vaultPresenceDetector->inspectFile(file);
        const VaultPresence presence = co_await std::move(inspecting);
        if (presence != VaultPresence::absent)
            throw VaultWarningRequiredException(presence);
    }

    auto snapshotting = writePreRestoreSnapshot();
    const QString snapshot = co_await std::move(snapshotting);

    auto staging = stagePendingRestoreSidecar(file);
    co_await std::move(staging);

    RestoreResult result;
    result.snapshotFile = snapshot;
    co_return result;
}

QCoro::Task<QString> BackupService::resolveBackupDir()
{
    if (m_studioSettings) {
        auto reading = m_studioSettings->backupDir();
        const std::optional<QString> chosen = co_await std::move(reading);
        if (chosen) {
            const QString trimmed = chosen->trimmed();
            if (!trimmed.isEmpty())
                co_return trimmed;
        }
    }
    co_return defaultBackupDir();
}

QCoro::Task<void> BackupService::vacuumInto(QString target)
{
    // One statement on the worker, so it sees a committed state between other statements. The
    // path is bound, never spliced into the SQL text: any file name works, quotes included.
    db::SqlParams params;
    params.emplace_back(target);
    auto statement = m_database.execute(QStringLiteral("VACUUM INTO ?"), std::move(params));
    co_await std::move(statement);
}

void BackupService::cleanupOldAutoBackups(const QString& folder, int retention) const
{
    const QDir dir(folder);
    if (!dir.exists())
        return;

    QFileInfoList backups;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort)) {
        const QString name = entry.fileName();
        if (name.startsWith(QStringLiteral("auto_")) && name.endsWith(QStringLiteral(".db")))
            backups.append(entry);
    }
    if (backups.size() <= retention)
        return;

    std::stable_sort(backups.begin(), backups.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified();
        const QDateTime tb = b.lastModified();
        return ta != tb ? ta < tb : a.fileName() < b.fileName();
    });
    const qsizetype excess = backups.size() - retention;
    for (qsizetype i = 0; i < excess; ++i) {
        const QString path = backups.at(i).absoluteFilePath();
        QFile file(path);
        if (!file.remove()) {
            const auto error = std::make_exception_ptr(
                BackupFileError(QStringLiteral("No se pudo borrar \"%1\": %2").arg(path, file.errorString())));
            logger().warning(QStringLiteral("failed to delete backup file ") + path, error);
        }
    }
}

void BackupService::validateSourceIsSqlite(const QString& file)
{
    const QFileInfo info(file);
    if (!info.isFile() || info.size() < kMinimumSqliteFileSize)
        throw NotASqliteFile(file);
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly) || source.read(sqliteHeader().size()) != sqliteHeader())
        throw NotASqliteFile(file);
}

void BackupService::validateSourceSchemaVersion(const QString& file)
{
    QFile source(file);
    QByteArray bytes;
    if (source.open(QIODevice::ReadOnly) && source.seek(kUserVersionOffset))
        bytes = source.read(4);
    if (bytes.size() < 4)
        throw RestoreSchemaInvalid(0);
    const qint32 version = qFromBigEndian<qint32>(bytes.constData());
    if (version < 1)
        throw RestoreSchemaInvalid(version);
    if (version > kSupportedSchemaVersion)
        throw RestoreSchemaTooNew(version, kSupportedSchemaVersion);
}

QCoro::Task<QString> BackupService::writePreRestoreSnapshot()
{
    auto resolving = resolveBackupDir();
    const QString folder = co_await std::move(resolving);
    ensureFolder(folder);
    const QString target = QDir(folder).filePath(QStringLiteral("pre-restore_") + stampFormat(m_clock->nowLocal())
                                                 + QStringLiteral(".db"));
    auto writing = vacuumInto(target);
    co_await std::move(writing);
    co_return target;
}

QCoro::Task<void> BackupService::stagePendingRestoreSidecar(QString file)
{
    const QString database = databaseFile();
    ensureFolder(QFileInfo(database).absolutePath());
    const QString sidecar = pendingRestorePath(database);

    // Written under another name first: a copy cut short must never be taken for a staged restore.
    const QString partial = sidecar + QStringLiteral(".partial");
    removeIfPresent(partial);
    if (isSameFile(file, database)) {
        // The live file is open and may be written meanwhile: take a snapshot, not its bytes.
        auto writing = vacuumInto(partial);
        co_await std::move(writing);
    } else {
        QFile source(file);
        if (!source.copy(partial))
            throw BackupFileError(
                QStringLiteral("No se pudo copiar \"%1\": %2").arg(file, source.errorString()));
    }
    removeIfPresent(sidecar);
    QFile staged(partial);
    if (!staged.rename(sidecar))
        throw BackupFileError(QStringLiteral("No se pudo preparar \"%1\": %2").arg(sidecar, staged.errorString()));
}

} // namespace tallyra
