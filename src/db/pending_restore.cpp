#include "db/pending_restore.h"

#include "shared/domain/error.h"

#include <QFile>
#include <QFileInfo>

namespace tallyra {

namespace {
TALLYRA_DECLARE_ERROR(FileSystemException, Error)

void removeIfPresent(const QString& path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw FileSystemException(QStringLiteral("No se pudo borrar \"%1\".").arg(path));
}
} // namespace

QString pendingRestorePath(const QString& databaseFile)
{
    return databaseFile + QStringLiteral(".pending-restore");
}

bool applyPendingRestoreIfNeeded(const QString& databaseFile, const std::function<void(const QString&)>& warn)
{
    const QString sidecar = pendingRestorePath(databaseFile);
    if (!QFileInfo::exists(sidecar))
        return false;

    // Copy under a temporary name first, so a failed copy never leaves half a database.
    const QString staging = databaseFile + QStringLiteral(".restoring");
    removeIfPresent(staging);
    QFile source(sidecar);
    if (!source.copy(staging))
        throw FileSystemException(
            QStringLiteral("No se pudo copiar \"%1\": %2").arg(sidecar, source.errorString()));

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

    // The restore is in place. A sidecar that cannot be deleted must not be applied again over
    // later work: move it aside; when even that fails, fail the open so nothing is written that
    // the next start would overwrite.
    if (!QFile::remove(sidecar)) {
        const QString aside = sidecar + QStringLiteral(".applied");
        QFile::remove(aside);
        if (!QFile::rename(sidecar, aside))
            throw FileSystemException(QStringLiteral("No se pudo borrar \"%1\".").arg(sidecar));
        if (warn)
            warn(QStringLiteral("Could not delete the applied restore file; moved it to ") + aside);
    }
    return true;
}

} // namespace tallyra
