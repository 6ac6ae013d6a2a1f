#include "db/disk_open.h"

#include "db/pending_restore.h"
#include "platform/product_paths.h"
#include "shared/domain/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <cstdio>

namespace tallyra {

namespace {
TALLYRA_DECLARE_ERROR(ProductFolderException, Error)

// The worker has no log of its own: hand warnings to the UI thread, which does.
void warnFromWorker(const QString& message)
{
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [message] { qWarning("%s", qUtf8Printable(message)); }, Qt::QueuedConnection);
    } else {
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    }
}

void openFile(db::SqliteConnection& connection, const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        throw ProductFolderException(QStringLiteral("No se pudo crear la carpeta \"%1\".").arg(folder));
    applyPendingRestoreIfNeeded(file, warnFromWorker);
    connection.open(file);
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
    };
}

db::DatabaseWorker::Opener openDatabaseFile(QString path)
{
    return [path = std::move(path)](db::SqliteConnection& connection) { openFile(connection, path); };
}

} // namespace tallyra
