#include "shared/lifecycle/filesystem_running_marker.h"

#include "core/error.h"
#include "shared/domain/iso_time.h"
#include "shared/logging/console.h"
#include "shared/logging/logger.h"
#include "shared/logging/own_folder.h"
#include "platform/private_files.h"
#include "shared/logging/stack_trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace tallyra {

namespace {

TALLYRA_DECLARE_ERROR(RunningMarkerError, Error)

Logger markerLogger()
{
    return Logger::get(QStringLiteral("tallyra.shared.lifecycle.filesystem_running_marker"));
}

void writeMarker(const QString& path, const QByteArray& content)
{
    QString error;
    const int fd = openOwnFileForWriting(path, true, &error);
    if (fd < 0)
        throw RunningMarkerError(error);
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw RunningMarkerError(QStringLiteral("Cannot open \"%1\": %2").arg(path, file.errorString()));
    }
    if (file.write(content) != content.size() || !file.flush())
        throw RunningMarkerError(QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
}

// Whether something is at `path`, a link included, without following it.
bool entryExists(const QString& path)
{
    const QFileInfo entry(path);
    return entry.exists() || entry.isSymLink();
}

// Logs the failure being handled; `call` is "claim()" or "release()".
void logFailure(LogLevel level, const QString& call, const QString& consequence)
{
    try {
        markerLogger().log(level, call + QStringLiteral(" failed — ") + consequence, std::current_exception(),
                           currentStackTrace());
    } catch (...) {
        // The log failed as well; the marker must still never stop the start or the close.
        printToStandardError(QStringLiteral("[RunningMarker] %1 failed and could not be logged: ").arg(call)
                             + exceptionText(std::current_exception()));
    }
}

} // namespace

FileSystemRunningMarker::FileSystemRunningMarker(FolderFunction folder, std::shared_ptr<const Clock> clock)
    : m_folder(std::move(folder))
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

FileSystemRunningMarker::FolderFunction FileSystemRunningMarker::productRuntimeFolder(const ProductPaths& paths)
{
    const QString product = paths.productDir();
    return [product]() {
        // The program's own folder, never reached through a link.
        QString error;
        if (!makeOwnFolderNoted(markerLogger(), product, QStringLiteral("runtime"), &error))
            throw RunningMarkerError(QStringLiteral("Cannot create the runtime folder: ") + error);
        return QDir(product).filePath(QStringLiteral("runtime"));
    };
}

QString FileSystemRunningMarker::markerPath() const
{
    return QDir(m_folder()).filePath(fileName());
}

bool FileSystemRunningMarker::claim()
{
    try {
        const QString path = markerPath();
        // Anything but a file of this user at the marker's name (a folder, a link, a FIFO) is no
        // marker of this program's: it is set aside as its other files are, and is no crash.
        QString error;
        const QString setAside = setAsideUnlessOwnFile(path, &error);
        if (!setAside.isEmpty())
            markerLogger().warning(QStringLiteral("The running marker was no file of the program's: ") + setAside);
        else if (!error.isEmpty())
            throw RunningMarkerError(error);
        const QFileInfo found(path);
        const bool previousRunCrashed = !m_claimed && found.exists() && !found.isSymLink();
        const QString content = QStringLiteral("pid=") + QString::number(QCoreApplication::applicationPid())
            + QStringLiteral("\nclaimedAt=") + isoUtcText(m_clock->nowUtc()) + QLatin1Char('\n');
        writeMarker(path, content.toUtf8());
        m_claimed = true;
        if (previousRunCrashed)
            markerLogger().warning(QStringLiteral("Previous session crashed — running.marker was present at boot."));
        return previousRunCrashed;
    } catch (...) {
        logFailure(LogLevel::severe, QStringLiteral("claim()"),
                   QStringLiteral("crash detection disabled for this session."));
        return false;
    }
}

void FileSystemRunningMarker::release()
{
    try {
        const QString path = markerPath();
        if (entryExists(path)) {
            QFile file(path);
            if (!file.remove())
                throw RunningMarkerError(QStringLiteral("Cannot delete \"%1\": %2").arg(path, file.errorString()));
        }
    } catch (...) {
        logFailure(LogLevel::warning, QStringLiteral("release()"), QStringLiteral("marker may persist to next boot."));
    }
}

} // namespace tallyra
