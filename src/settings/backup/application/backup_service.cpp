#include "settings/backup/application/backup_service.h"

#include "db/database_file_check.h"
#include "db/disk_open.h"
#include "db/pending_restore.h"
#include "db/schema_shape.h"
#include "db/sqlite/executor.h"
#include "db/sqlite/storage_failure.h"
#include "platform/clock.h"
#include "platform/picked_file.h"
#include "platform/private_files.h"
#include "platform/system_error_text.h"
#include "platform/product_paths.h"
#include "platform/work_pool.h"
#include "settings/backup/domain/auto_backup_preferences.h"
#include "settings/backup/domain/backup_errors.h"
#include "settings/backup/domain/backup_folder_setting.h"
#include "settings/backup/domain/vault_presence_detector.h"
#include "shared/logging/logger.h"
#include "shared/logging/own_folder.h"
#include "shared/logging/stack_trace.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallyra {

namespace {

Logger logger()
{
    return Logger::get(QStringLiteral("tallyra.settings.backup_service"));
}

[[noreturn]] void refuseFolder(QString error, const QString& nextStep)
{
    if (error.endsWith(QLatin1Char('.')))
        error.chop(1);
    throw BackupFileError(error + QStringLiteral(". ") + nextStep);
}

void ensureFolder(const QString& folder, const QString& nextStep)
{
    QString error;
    if (!makePrivateFolder(folder, &error))
        refuseFolder(std::move(error), nextStep);
}

// The studio's backup folder, which the user chose: the refusal says what to do next.
void ensureBackupFolder(const QString& folder)
{
    ensureFolder(folder, QStringLiteral("Elegí otra carpeta con «Elegir directorio», o corregí esa ruta, y volvé a "
                                        "intentar."));
}

// A folder of the program's own: only the disk or its permissions can be at fault.
QString ownFolderStep()
{
    return QStringLiteral("Revisá el espacio y los permisos de esa carpeta y volvé a intentar.");
}

void ensureOwnFolder(const QString& folder)
{
    ensureFolder(folder, ownFolderStep());
}

const QString kAutoBackupFolder = QStringLiteral("backups/auto");

// The automatic copies' folder, "backups/auto" of the data folder: a link at one of its names is
// replaced by the program's own folder, never followed, so no copy is written and no old copy
// pruned elsewhere.
bool makeAutoBackupFolder(const QString& dataFolder, QString* error = nullptr)
{
    return makeOwnFolderNoted(logger(), dataFolder, kAutoBackupFolder, error);
}

// Whether anything, a link included, stands at the data folder's "backups".
bool hasBackupsEntry(const QString& dataFolder)
{
    struct stat found {};
    return ::lstat(QFile::encodeName(QDir(dataFolder).filePath(QStringLiteral("backups"))).constData(), &found) == 0;
}

BackupService::CheckpointHook& checkpointHook()
{
    static BackupService::CheckpointHook hook = nullptr;
    return hook;
}

void checkpoint(const char* point)
{
    if (BackupService::CheckpointHook hook = checkpointHook())
        hook(point);
}

// Temporary files of copies still being written in this process; a stale one is any other.
QSet<QString>& copiesInProgress()
{
    static QSet<QString> paths;
    return paths;
}

struct CopyInProgress {
    explicit CopyInProgress(QString p) : path(std::move(p)) { copiesInProgress().insert(path); }
    ~CopyInProgress() { copiesInProgress().remove(path); }
    QString path;
};

bool isBackupName(const QString& name)
{
    return name.startsWith(QStringLiteral("tallyra_")) || name.startsWith(QStringLiteral("auto_"))
           || name.startsWith(QStringLiteral("pre-restore_"));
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

// The error a write into `folder` on its disk meets now, found by writing a small file there (in
// the nearest folder that exists); 0 when that works.
int folderWriteError(const QString& folder)
{
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo(existing).isDir()) {
        const QString parent = QFileInfo(existing).absolutePath();
        if (parent == existing)
            return ENOENT;
        existing = parent;
    }
    const QByteArray probe = QFile::encodeName(QDir(existing).filePath(QStringLiteral(".tallyra-write-probe")));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno == EEXIST ? 0 : errno;
    const QByteArray block(4096, '\0');
    int error = ::write(fd, block.constData(), size_t(block.size())) == block.size() ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    ::unlink(probe.constData());
    // The owner's write bit off counts as refused, as the program's own folders are its user's.
    struct stat info {};
    if (error == 0 && ::stat(QFile::encodeName(existing).constData(), &info) == 0 && info.st_uid == ::geteuid()
        && (info.st_mode & S_IWUSR) == 0)
        error = EACCES;
    return error;
}

// Why the automatic backup into `folder` made no copy, in the user's words.
AutoBackupNotMade notMade(const QString& folder, const std::exception_ptr& failure)
{
    using Cause = AutoBackupNotMade::Cause;
    QString detail;
    try {
        std::rethrow_exception(failure);
    } catch (const db::StorageFailureException& storage) {
        if (storage.isDiskFull())
            return AutoBackupNotMade(Cause::diskFull, folder);
        detail = QStringLiteral("El disco no permitió leer o escribir.");
    } catch (const Error& error) {
        detail = error.message();
        if (!detail.endsWith(QLatin1Char('.')))
            detail += QLatin1Char('.');
    } catch (...) {
        detail = QStringLiteral("Ocurrió un error inesperado.");
    }
    switch (folderWriteError(folder)) {
    case ENOSPC:
    case EDQUOT:
        return AutoBackupNotMade(Cause::diskFull, folder);
    case EROFS:
        return AutoBackupNotMade(Cause::readOnly, folder);
    case EACCES:
    case EPERM:
        return AutoBackupNotMade(Cause::noPermission, folder);
    default:
        return AutoBackupNotMade(Cause::other, folder, detail);
    }
}

constexpr qint64 kMinimumSqliteFileSize = 100;
// The most a backup to restore may weigh: far above a studio's books.
constexpr qint64 kRestoreFileCap = qint64(8) * 1000 * 1000 * 1000;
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
    return QDir(m_paths->productDir()).filePath(kAutoBackupFolder);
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
    ensureBackupFolder(folder);

    removeStaleTemporaries(folder);

    const QString name = QStringLiteral("tallyra_") + manualStamp(m_clock->nowLocal()) + QStringLiteral(".db");
    const QString target = QDir(folder).filePath(name);
    // A backup of that name is replaced, but only by a copy that passed its check.
    auto writing = writeCheckedCopy(target, true);
    co_await std::move(writing);
    co_return target;
}

QCoro::Task<void> BackupService::autoBackupOnStartup()
{
    if (!m_appPreferences)
        throw UnimplementedError(QStringLiteral(
            "BackupService.autoBackupOnStartup requires appPreferences, autoBackupDir and vacuumInto to be "
            "wired at construction time."));

    // A database that did not open is already on the error page and reported; a second,
    // severe entry here would only point the reader of the log the wrong way.
    const std::weak_ptr<int> alive = m_alive;
    std::exception_ptr notOpened;
    try {
        auto probing = m_database.select(QStringLiteral("SELECT 1"));
        co_await std::move(probing);
    } catch (...) {
        notOpened = std::current_exception();
    }
    if (notOpened) {
        logger().info(QStringLiteral("auto backup skipped: the database did not open"), notOpened);
        co_return;
    }

    if (alive.expired())
        co_return;
    std::exception_ptr failure;
    // Whether the copy was written: a failure after it (recording it, pruning) keeps the copy.
    bool copied = false;
    try {
        // Copies cut short by a killed run go at the next start, even when no backup is due (there
        // are none before the first backup made the folder).
        if (hasBackupsEntry(m_paths->productDir()) && makeAutoBackupFolder(m_paths->productDir()))
            removeStaleTemporaries(autoBackupDir());
        auto resolving = resolveBackupDir();
        const QString backupFolder = co_await std::move(resolving);
        if (alive.expired())
            co_return;
        removeStaleTemporaries(backupFolder);

        auto reading = m_appPreferences->readAutoBackupState();
        const AutoBackupState state = co_await std::move(reading);
        if (alive.expired())
            co_return;

        const QDateTime now = m_clock->nowLocal();
        // A last backup in the future counts as recent too.
        if (state.lastAutoBackupAt && state.lastAutoBackupAt->msecsTo(now) <= kAutoBackupIntervalSeconds * 1000)
            co_return;

        const QString folder = autoBackupDir();
        if (QString error; !makeAutoBackupFolder(m_paths->productDir(), &error))
            refuseFolder(std::move(error), ownFolderStep());
        removeStaleTemporaries(folder);
        const QString target =
            QDir(folder).filePath(QStringLiteral("auto_") + stampFormat(now) + QStringLiteral(".db"));
        auto writing = writeCheckedCopy(target, false);
        co_await std::move(writing);
        copied = true;
        if (alive.expired()) {
            logger().info(QStringLiteral("auto backup written; the application closed before it was recorded"));
            co_return;
        }

        auto recording = m_appPreferences->setLastAutoBackupAt(now.toUTC());
        co_await std::move(recording);
        if (alive.expired())
            co_return;

        try {
            cleanupOldAutoBackups(folder, state.retention);
        } catch (...) {
            logger().warning(QStringLiteral("auto cleanup failed"), std::current_exception(), currentStackTrace());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    logger().severe(QStringLiteral("auto backup on startup failed"), failure, currentStackTrace());
    // A service closed meanwhile has no window left to tell.
    if (alive.expired())
        co_return;
    // No copy: the user is told why, as nothing else would show it.
    if (!copied)
        throw notMade(autoBackupDir(), failure);
}

QCoro::Task<RestoreResult> BackupService::restoreFromFile(QString file, bool vaultAlreadyConfirmed)
{
    // Off the window's thread: a FIFO, a device or a slow folder never holds it.
    QFuture<QString> validating = runOnWorkPool(&BackupService::validateSource, file);
    // What follows (SQLite's copy, the checks, the vault's question) reads the file itself, never
    // through the link the user picked.
    file = co_await std::move(validating);

    const QString database = databaseFile();
    ensureOwnFolder(QFileInfo(database).absolutePath());
    const QString sidecar = pendingRestorePath(database);
    // Written under another name first: a copy cut short must never be taken for a staged restore.
    const QString partial = sidecar + partialSuffix();
    removeIfPresent(partial);

    std::exception_ptr failure;
    RestoreResult result;
    try {
        // What is checked is the copy that is staged: SQLite writes it, so commits still in a
        // write-ahead log beside the chosen file come along, and a later change to the chosen
        // file cannot slip in between the check and the copy.
        auto copying = copyForRestore(file, partial);
        co_await std::move(copying);
        auto checking = runOnWorkPool(&BackupService::checkRestoreCopy, file, partial);
        const RestoreRefusal refusal = co_await std::move(checking);
        if (refusal.error) {
            if (!refusal.logged.isEmpty())
                logger().warning(QStringLiteral("restore refused, ") + refusal.logged);
            std::rethrow_exception(refusal.error);
        }

        if (m_vaultPresenceDetector && !vaultAlreadyConfirmed) {
            auto inspecting = m_vaultPresenceDetector->inspectFile(file);
            const VaultPresence presence = co_await std::move(inspecting);
            if (presence != VaultPresence::absent)
                throw VaultWarningRequiredException(presence);
        }

        auto snapshotting = writePreRestoreSnapshot();
        result.snapshotFile = co_await std::move(snapshotting);

        restrictToOwner(partial);
        if (!syncFile(partial))
            throw BackupFileError(QStringLiteral("No se pudo guardar en el disco \"%1\".").arg(partial));
        removeIfPresent(sidecar);
        QFile staged(partial);
        if (!staged.rename(sidecar))
            throw BackupFileError(QStringLiteral("No se pudo preparar \"%1\": %2").arg(sidecar, staged.errorString()));
        syncFolder(QFileInfo(sidecar).absolutePath());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        for (const QString& leftover : QStringList{partial, QString(partial + journalSuffix())}) {
            if (QFileInfo::exists(leftover) && !QFile::remove(leftover))
                logger().warning(QStringLiteral("could not delete the unfinished restore copy ") + leftover);
        }
        std::rethrow_exception(failure);
    }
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
    try {
        co_await std::move(statement);
    } catch (db::StorageFailureException& failure) {
        // The copy is what filled or failed its disk: the user is told the copy's folder.
        failure.setFolder(QFileInfo(target).absolutePath(), false);
        throw;
    }
}

void BackupService::setCheckpointHook(CheckpointHook hook)
{
    checkpointHook() = hook;
}

QCoro::Task<void> BackupService::writeCheckedCopy(QString target, bool replace)
{
    const QString folder = QFileInfo(target).absolutePath();
    if (!replace && QFileInfo::exists(target))
        throw BackupFileError(QStringLiteral("Ya existe una copia \"%1\".").arg(target));
    const QString partial = target + partialSuffix();
    removeIfPresent(partial);
    // Made empty and private first: SQLite writes into an empty file and keeps its mode.
    QString error;
    if (!createPrivateFile(partial, &error))
        throw BackupFileError(error);
    const CopyInProgress inProgress(partial);
    checkpoint("started");

    std::exception_ptr failure;
    try {
        auto writing = vacuumInto(partial);
        co_await std::move(writing);
        checkpoint("copied");

        // The check and the sync of a whole database both take long: off the UI thread.
        auto checking = runOnWorkPool([partial] {
            std::pair<DatabaseFileCheck, bool> result{checkDatabaseFile(partial), false};
            result.second = result.first.ok() && syncFile(partial);
            return result;
        });
        const auto [check, synced] = co_await std::move(checking);
        if (!check.ok())
            throw BackupFileError(
                QStringLiteral("La copia \"%1\" no pasó la verificación de integridad: %2").arg(target, check.problem));
        if (!synced)
            throw BackupFileError(QStringLiteral("No se pudo guardar en el disco \"%1\".").arg(partial));
        checkpoint("checked");

        if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0)
            throw BackupFileError(QStringLiteral("No se pudo renombrar \"%1\" a \"%2\": %3")
                                      .arg(partial, target, systemErrorText(errno)));
        syncFolder(folder);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        for (const QString& leftover : QStringList{partial, QString(partial + journalSuffix())}) {
            if (QFileInfo::exists(leftover) && !QFile::remove(leftover))
                logger().warning(QStringLiteral("could not delete the unfinished copy ") + leftover);
        }
        std::rethrow_exception(failure);
    }
}

void BackupService::removeStaleTemporaries(const QString& folder)
{
    const QDir dir(folder);
    // SQLite's rollback journal of an interrupted copy goes with it.
    const QString journal = partialSuffix() + journalSuffix();
    const QStringList names = dir.entryList({QStringLiteral("*.db") + partialSuffix(), QStringLiteral("*.db") + journal},
                                            QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const QString copy = name.endsWith(journal) ? path.chopped(journalSuffix().size()) : path;
        if (!isBackupName(name) || copiesInProgress().contains(copy))
            continue;
        if (QFile::remove(path))
            logger().info(QStringLiteral("removed the unfinished copy of an earlier run: ") + path);
        else
            logger().warning(QStringLiteral("could not delete the unfinished copy ") + path);
    }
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

QString BackupService::validateSource(const QString& file)
{
    QByteArray head;
    try {
        head = readPickedFileHead(file, kRestoreFileCap, kMinimumSqliteFileSize);
    } catch (const PickedFileError& refused) {
        if (refused.problem() == PickedFileError::Problem::missing)
            throw NotASqliteFile(file);
        throw;
    }
    if (head.size() < kMinimumSqliteFileSize || !head.startsWith(sqliteHeader()))
        throw NotASqliteFile(file);
    const qint32 version = qFromBigEndian<qint32>(head.constData() + kUserVersionOffset);
    if (version < 1)
        throw RestoreSchemaInvalid(version);
    if (version > kSupportedSchemaVersion)
        throw RestoreSchemaTooNew(version, kSupportedSchemaVersion);
    const QFileInfo chosen(file);
    const QString target = chosen.isSymLink() ? chosen.canonicalFilePath() : QString();
    return target.isEmpty() ? file : target;
}

QCoro::Task<QString> BackupService::writePreRestoreSnapshot()
{
    auto resolving = resolveBackupDir();
    const QString folder = co_await std::move(resolving);
    ensureBackupFolder(folder);
    removeStaleTemporaries(folder);
    const QString target = QDir(folder).filePath(QStringLiteral("pre-restore_") + stampFormat(m_clock->nowLocal())
                                                 + QStringLiteral(".db"));
    auto writing = writeCheckedCopy(target, false);
    co_await std::move(writing);
    co_return target;
}

QCoro::Task<void> BackupService::copyForRestore(QString file, QString partial)
{
    // Made empty and private first: SQLite writes into an empty file and keeps its mode.
    QString error;
    if (!createPrivateFile(partial, &error))
        throw BackupFileError(error);
    if (isSameFile(file, databaseFile())) {
        // The live file is open and may be written meanwhile: a snapshot through its own connection.
        auto writing = vacuumInto(partial);
        co_await std::move(writing);
        co_return;
    }
    // SQLite's errors come back here, on the window's thread, with their own type.
    QFuture<void> copying = runOnWorkPool(&copyDatabaseFile, file, partial);
    try {
        co_await std::move(copying);
    } catch (const db::StorageFailureException&) {
        throw;
    } catch (const db::SqliteException& unreadable) {
        logger().warning(QStringLiteral("restore refused, the file could not be copied: ") + unreadable.toString());
        throw NotASqliteFile(file);
    }
}

BackupService::RestoreRefusal BackupService::checkRestoreCopy(const QString& file, const QString& copy)
{
    // A plausible header says nothing of the pages behind it: a copy cut short has one too.
    const DatabaseFileCheck check = checkDatabaseFile(copy);
    if (!check.ok())
        return {std::make_exception_ptr(NotASqliteFile(file)),
                QStringLiteral("the file failed its check: ") + check.problem};
    // The header read before may predate commits that were still in the write-ahead log.
    if (check.userVersion < 1)
        return {std::make_exception_ptr(RestoreSchemaInvalid(check.userVersion)), {}};
    if (check.userVersion > kSupportedSchemaVersion)
        return {std::make_exception_ptr(RestoreSchemaTooNew(check.userVersion, kSupportedSchemaVersion)), {}};
    QString problem;
    // A backup on which ANALYZE was run is still one: its statistics go from the copy, not the file.
    const std::optional<QStringList> dropped = dropPlannerStatistics(copy, &problem);
    if (!dropped)
        return {std::make_exception_ptr(
                    BackupFileError(QStringLiteral("No se pudo preparar \"%1\": %2").arg(copy, problem))),
                QStringLiteral("the planner's statistics could not be dropped from the copy: ") + problem};
    if (!dropped->isEmpty())
        logger().info(QStringLiteral("restore: the chosen file held SQLite's planner statistics, which hold no data; "
                                     "dropped from the copy: ")
                      + dropped->join(QStringLiteral(", ")));
    const std::optional<db::ForeignSchema> foreign =
        db::foreignSchemaOfFile(copy, check.userVersion, db::programSchema(), &problem);
    if (!foreign)
        return {std::make_exception_ptr(NotASqliteFile(file)),
                QStringLiteral("the schema could not be read: ") + problem};
    if (!foreign->isEmpty()) {
        return {std::make_exception_ptr(RestoreSchemaForeign(file, db::foreignSchemaText(*foreign))),
                QStringLiteral("the file holds what the program does not make: ") + db::foreignSchemaSummary(*foreign)};
    }
    // SQLite's copy leaves out the rows of the schema whose type is not spelled as its own
    // ('Trigger'), which SQLite still reads as what they are: the chosen file is held to that too.
    const std::optional<db::SchemaShape> chosen = db::readSchemaShape(file, &problem);
    if (!chosen)
        return {std::make_exception_ptr(NotASqliteFile(file)),
                QStringLiteral("the chosen file's schema could not be read: ") + problem};
    if (const db::ForeignSchema own = db::foreignSchemaObjects(*chosen, nullptr); !own.isEmpty()) {
        return {std::make_exception_ptr(RestoreSchemaForeign(file, db::foreignSchemaText(own))),
                QStringLiteral("the chosen file holds what its copy lost: ") + db::foreignSchemaSummary(own)};
    }
    return {};
}

} // namespace tallyra
