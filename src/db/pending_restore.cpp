#include "db/pending_restore.h"

#include "db/database_file_check.h"
#include "db/schema_shape.h"
#include "platform/private_files.h"
#include "platform/system_error_text.h"
#include "core/error.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tallyra {

namespace {
TALLYRA_DECLARE_ERROR(FileSystemException, Error)

void removeIfPresent(const QString& path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw FileSystemException(QStringLiteral("No se pudo borrar \"%1\".").arg(path));
}
} // namespace

namespace {
QString appliedStampPath(const QString& databaseFile)
{
    return databaseFile + QStringLiteral(".pending-restore-applied");
}

// Size and modification time tell the applied sidecar from a newly staged one.
QString fingerprint(const QString& path)
{
    const QFileInfo info(path);
    return QStringLiteral("%1:%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}

// Only the program stages a restore, and it writes a file of its own: a link at the sidecar's name
// would have the studio's books replaced by whatever it points to. The link, never its target, is
// moved aside; true when there was one.
bool isLinkSetAside(const QString& sidecar, const QString& aside, const std::function<void(const QString&)>& warn)
{
    const QByteArray name = QFile::encodeName(sidecar);
    struct stat found {};
    if (::lstat(name.constData(), &found) != 0 || !S_ISLNK(found.st_mode))
        return false;
    ::unlink(QFile::encodeName(aside).constData());
    if (::rename(name.constData(), QFile::encodeName(aside).constData()) != 0)
        throw FileSystemException(
            QStringLiteral("En lugar de la restauración preparada hay un enlace, \"%1\", y no se pudo apartar: %2")
                .arg(sidecar, systemErrorText(errno)));
    if (warn)
        warn(QStringLiteral("A link stood at the staged restore's name; not followed, moved to ") + aside);
    return true;
}

// The stamp holds a fingerprint: a FIFO or anything else at its name is set aside, never waited on.
QString readStamp(const QString& path, const std::function<void(const QString&)>& warn)
{
    const OwnFileRead stamp = readOwnFile(path, 4096);
    if (stamp.outcome == OwnFileRead::Outcome::setAside && warn)
        warn(QStringLiteral("The applied restore's stamp was no file of the program's: ") + stamp.note);
    return stamp.outcome == OwnFileRead::Outcome::read ? QString::fromUtf8(stamp.bytes) : QString();
}
} // namespace

QString pendingRestorePath(const QString& databaseFile)
{
    return databaseFile + QStringLiteral(".pending-restore");
}

QString rejectedRestorePath(const QString& databaseFile)
{
    return pendingRestorePath(databaseFile) + QStringLiteral(".rejected");
}

namespace {
// Why the copy of the sidecar must not replace the live file; empty when it may. The same checks
// as when it was staged: a file put there by other means gets no less. The planner's statistics,
// which hold no data, go from the copy first, as when a restore is staged.
QString sidecarProblem(const QString& copy, int supportedVersion, const db::KnownSchema* known,
                       const std::function<void(const QString&)>& warn)
{
    const DatabaseFileCheck check = checkDatabaseFile(copy);
    if (!check.readable)
        return QStringLiteral("no es una base SQLite (%1)").arg(check.problem);
    if (!check.intact)
        return QStringLiteral("está dañada (%1)").arg(check.problem);
    if (check.userVersion < 1 || check.userVersion > supportedVersion)
        return QStringLiteral("tiene una versión de esquema desconocida (v%1)").arg(check.userVersion);
    QString unreadable;
    const std::optional<QStringList> dropped = dropPlannerStatistics(copy, &unreadable);
    if (!dropped)
        throw FileSystemException(QStringLiteral("No se pudo preparar \"%1\": %2").arg(copy, unreadable));
    if (!dropped->isEmpty() && warn)
        warn(QStringLiteral("The staged restore held SQLite's planner statistics, which hold no data; dropped from "
                            "its copy: ")
             + dropped->join(QStringLiteral(", ")));
    const std::optional<db::ForeignSchema> foreign =
        db::foreignSchemaOfFile(copy, check.userVersion, known, &unreadable);
    if (!foreign)
        return QStringLiteral("no deja leer su esquema (%1)").arg(unreadable);
    if (!foreign->isEmpty())
        return QStringLiteral("no es como los que hace Tallyra (%1)").arg(db::foreignSchemaSummary(*foreign));
    return {};
}
} // namespace

PendingRestoreOutcome applyPendingRestoreIfNeeded(const QString& databaseFile,
                                                  const std::function<void(const QString&)>& warn, int supportedVersion,
                                                  const db::KnownSchema* (*known)())
{
    const QString sidecar = pendingRestorePath(databaseFile);
    if (isLinkSetAside(sidecar, rejectedRestorePath(databaseFile), warn))
        return PendingRestoreOutcome::linkRefused;
    if (!QFileInfo::exists(sidecar))
        return PendingRestoreOutcome::none;

    // A sidecar already applied by an earlier start, which could not be removed then: applying
    // it again would overwrite everything written since. Try to clear it and open as is.
    const QString stamp = appliedStampPath(databaseFile);
    if (QFileInfo::exists(stamp) && readStamp(stamp, warn) == fingerprint(sidecar)) {
        if (QFile::remove(sidecar))
            QFile::remove(stamp);
        else if (warn)
            warn(QStringLiteral("The applied restore file still cannot be deleted: ") + sidecar);
        return PendingRestoreOutcome::none;
    }
    QFile::remove(stamp);

    // A sidecar that cannot be read at all (a folder, no permission) stays for the next start;
    // one that reads but is not a sound database of a known version never replaces the live file.
    const QFileInfo sidecarInfo(sidecar);
    if (!sidecarInfo.isFile() || !sidecarInfo.isReadable())
        throw FileSystemException(QStringLiteral("No se pudo leer \"%1\".").arg(sidecar));

    // Copied under a temporary name first, so a failed copy never leaves half a database; what
    // is checked is that copy, which is what replaces the live file.
    const QString staging = databaseFile + QStringLiteral(".restoring");
    removeIfPresent(staging);
    QFile source(sidecar);
    if (!source.copy(staging))
        throw FileSystemException(
            QStringLiteral("No se pudo copiar \"%1\": %2").arg(sidecar, source.errorString()));
    restrictToOwner(staging);

    QString problem;
    try {
        problem = sidecarProblem(staging, supportedVersion, known ? known() : nullptr, warn);
    } catch (...) {
        QFile::remove(staging);
        QFile::remove(staging + QStringLiteral("-journal"));
        throw;
    }
    if (!problem.isEmpty()) {
        QFile::remove(staging);
        const QString rejected = rejectedRestorePath(databaseFile);
        QFile::remove(rejected);
        if (!QFile::rename(sidecar, rejected))
            throw FileSystemException(
                QStringLiteral("La restauración preparada %1 y no se pudo apartar \"%2\".").arg(problem, sidecar));
        // It may still hold a studio's books: the user's alone, like the database.
        restrictToOwner(rejected);
        if (warn)
            warn(QStringLiteral("Staged restore rejected and moved to %1: %2").arg(rejected, problem));
        return PendingRestoreOutcome::rejected;
    }

    // The copy must be on the disk before the live file goes, or a power cut could leave neither.
    syncFile(staging);

    // The journal and WAL files of the old database would be replayed onto the restored one.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        removeIfPresent(databaseFile + QLatin1String(suffix));

    QFile staged(staging);
    if (QFileInfo::exists(databaseFile) && !QFile::remove(databaseFile)) {
        QFile::remove(staging);
        throw FileSystemException(QStringLiteral("No se pudo reemplazar \"%1\".").arg(databaseFile));
    }
    if (!staged.rename(databaseFile))
        throw FileSystemException(
            QStringLiteral("No se pudo reemplazar \"%1\": %2").arg(databaseFile, staged.errorString()));
    syncFolder(QFileInfo(databaseFile).absolutePath());

    // The restore is in place. A sidecar that cannot be deleted must neither block the start nor
    // be applied again over later work: move it aside, or else stamp it as applied. Only when
    // even the stamp cannot be written does the open fail, before anything is written.
    if (!QFile::remove(sidecar)) {
        const QString aside = sidecar + QStringLiteral(".applied");
        QFile::remove(aside);
        if (QFile::rename(sidecar, aside)) {
            if (warn)
                warn(QStringLiteral("Could not delete the applied restore file; moved it to ") + aside);
        } else {
            const bool stamped = writeOwnFile(stamp, fingerprint(sidecar).toUtf8());
            if (!stamped)
                throw FileSystemException(QStringLiteral("No se pudo borrar \"%1\".").arg(sidecar));
            if (warn)
                warn(QStringLiteral("Could not delete the applied restore file; marked it as applied: ") + sidecar);
        }
    }
    return PendingRestoreOutcome::applied;
}

} // namespace tallyra
