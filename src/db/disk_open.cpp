#include "db/disk_open.h"

#include "db/pending_restore.h"
#include "db/schema_shape.h"
#include "db/schema_version.h"
#include "db/startup_notices.h"
#include "platform/private_files.h"
#include "platform/product_paths.h"
#include "core/error.h"
#include "shared/logging/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallyra {

namespace {
TALLYRA_DECLARE_ERROR(ProductFolderException, Error)
TALLYRA_DECLARE_ERROR(DatabaseNotWritableException, Error)

// The worker has no log of its own: hand warnings to the UI thread, which does.
void warnFromWorker(const QString& message)
{
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [message] { Logger::get(QStringLiteral("tallyra.db.open")).warning(message); }, Qt::QueuedConnection);
    } else {
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    }
}

// The causes a user can act on, in the window's language; the system's own text otherwise.
QString systemError(int code)
{
    switch (code) {
    case EROFS: return QStringLiteral("el disco está montado solo para lectura");
    case EACCES:
    case EPERM: return QStringLiteral("sin permiso de escritura");
    case ENOSPC:
    case EDQUOT: return QStringLiteral("no queda espacio en el disco");
    default: return QString::fromLocal8Bit(std::strerror(code));
    }
}

// The start-up probe of writability: a file or folder that cannot be written would let the
// program start and then fail every payment. Mode bits are read as well as access(), so a
// file the user marked read-only counts as such even for an administrator. The folder is
// probed before a staged restore is put in place, the file after.
void ensureFolderWritable(const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);
    struct stat info {};
    const bool folderDenied = ::access(folderName.constData(), W_OK | X_OK) != 0;
    const int accessError = errno;
    const bool folderLocked = folderDenied
                              || (::stat(folderName.constData(), &info) == 0 && info.st_uid == ::geteuid()
                                  && (info.st_mode & S_IWUSR) == 0);
    // SQLite keeps its journal beside the file: the folder must take new files.
    const QString probe = file + QStringLiteral(".write-probe");
    const QByteArray probeName = QFile::encodeName(probe);
    const int probeFd = folderLocked ? -1 : ::open(probeName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int probeError = errno;
    if (probeFd >= 0) {
        ::close(probeFd);
        ::unlink(probeName.constData());
    }
    if (folderLocked || probeFd < 0) {
        throw DatabaseNotWritableException(
            QStringLiteral("No se puede escribir en la carpeta de la base de datos \"%1\" (%2). Revisá que no sea de "
                           "solo lectura y que haya espacio en el disco.")
                .arg(folder, systemError(folderDenied ? accessError : folderLocked ? EACCES : probeError)));
    }
}

void ensureFileWritable(const QString& file)
{
    struct stat info {};
    const QByteArray fileName = QFile::encodeName(file);
    if (::stat(fileName.constData(), &info) != 0)
        return;
    const bool fileLocked = (info.st_uid == ::geteuid() && (info.st_mode & S_IWUSR) == 0);
    const int fd = fileLocked ? -1 : ::open(fileName.constData(), O_RDWR | O_CLOEXEC);
    const int openError = errno;
    if (fd >= 0)
        ::close(fd);
    if (fileLocked || fd < 0) {
        throw DatabaseNotWritableException(
            QStringLiteral("La base de datos \"%1\" es de solo lectura (%2). Revisá sus permisos antes de abrir Tallyra.")
                .arg(file, systemError(fileLocked ? EACCES : openError)));
    }
}

void openFile(db::SqliteConnection& connection, const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    QString folderError;
    if (!makePrivateFolder(folder, &folderError))
        throw ProductFolderException(folderError);
    // A restore on a folder that cannot take it would fail half-way with the system's words.
    ensureFolderWritable(file);
    // The program's schema is built (in memory, every table) only when a sidecar is there to check.
    const PendingRestoreOutcome restore =
        applyPendingRestoreIfNeeded(file, warnFromWorker, db::kSchemaVersion, &db::programSchema);
    if (restore == PendingRestoreOutcome::rejected) {
        StartupNotices::post(
            QStringLiteral("No se aplicó la restauración preparada: el archivo elegido no es una base de Tallyra válida. "
                           "Seguís trabajando con tu base actual, sin cambios. El archivo quedó apartado como \"%1\".")
                .arg(rejectedRestorePath(file)));
    } else if (restore == PendingRestoreOutcome::linkRefused) {
        StartupNotices::post(
            QStringLiteral("No se aplicó la restauración preparada: en su lugar había un enlace a otro archivo, y "
                           "Tallyra no sigue enlaces en su carpeta de datos. Seguís trabajando con tu base actual, sin "
                           "cambios. El enlace quedó apartado como \"%1\".")
                .arg(rejectedRestorePath(file)));
    }
    ensureFileWritable(file);
    // Created by us before SQLite does, so it starts private (SQLite gives its journal the same mode).
    QString fileError;
    if (!createPrivateFile(file, &fileError))
        throw DatabaseNotWritableException(fileError);
    restrictToOwner(file);
    connection.open(file);
    if (sqlite3_db_readonly(connection.handle(), "main") == 1) {
        connection.close();
        throw DatabaseNotWritableException(
            QStringLiteral("La base de datos \"%1\" se abrió solo para lectura. Revisá sus permisos antes de abrir Tallyra.")
                .arg(file));
    }
}
} // namespace

QString databaseFilePath(const ProductPaths& paths)
{
    return QDir(paths.productDir()).filePath(QStringLiteral("tallyra.db"));
}

db::DatabaseWorker::Opener openOnDiskDatabase(std::shared_ptr<const ProductPaths> paths)
{
    return [paths = std::move(paths)](db::SqliteConnection& connection) {
        // Without it the file would land in whatever folder the process runs from.
        if (paths->applicationSupportDir().isEmpty())
            throw ProductFolderException(QStringLiteral("No se encontró la carpeta de datos de la aplicación."));
        openFile(connection, databaseFilePath(*paths));
        // The product folder holds the books, the log and the queued reports.
        restrictToOwner(paths->productDir());
    };
}

db::DatabaseWorker::Opener openDatabaseFile(QString path)
{
    return [path = std::move(path)](db::SqliteConnection& connection) { openFile(connection, path); };
}

} // namespace tallyra
