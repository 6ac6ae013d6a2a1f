#include "shared/lifecycle/filesystem_running_marker.h"

#include "core/error.h"
#include "shared/domain/iso_time.h"
#include "shared/logging/console.h"
#include "shared/logging/logger.h"
#include "platform/private_files.h"
#include "shared/logging/stack_trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>

namespace tallyra {

namespace {

TALLYRA_DECLARE_ERROR(RunningMarkerError, Error)

Logger markerLogger()
{
    return Logger::get(QStringLiteral("tallyra.shared.lifecycle.filesystem_running_marker"));
}

// Written at once, so the marker is there for whoever looks; flushed to disk by the caller.
void write(const QString& path, const QByteArray& content)
{
    createPrivateFile(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw RunningMarkerError(QStringLiteral("Cannot open \"%1\": %2").arg(path, file.errorString()));
    if (file.write(content) != content.size() || !file.flush())
        throw RunningMarkerError(QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
    file.close();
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

void logClaimFailure()
{
    logFailure(LogLevel::severe, QStringLiteral("claim()"),
               QStringLiteral("crash detection disabled for this session."));
}

} // namespace

FileSystemRunningMarker::FileSystemRunningMarker(FolderFunction folder, std::shared_ptr<const Clock> clock)
    : m_folder(std::move(folder))
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
{
}

FileSystemRunningMarker::FolderFunction FileSystemRunningMarker::productRuntimeFolder(const ProductPaths& paths)
{
    const QString folder = QDir(paths.productDir()).filePath(QStringLiteral("runtime"));
    return [folder]() {
        if (!makePrivateFolder(folder))
            throw RunningMarkerError(QStringLiteral("Cannot create folder \"%1\"").arg(folder));
        return folder;
    };
}

FileSystemRunningMarker::~FileSystemRunningMarker()
{
    waitForFlush();
}

QString FileSystemRunningMarker::markerPath() const
{
    return QDir(m_folder()).filePath(fileName());
}

bool FileSystemRunningMarker::claim()
{
    try {
        const QString path = markerPath();
        const bool previousRunCrashed = !m_claimed && QFile::exists(path);
        const QString content = QStringLiteral("pid=") + QString::number(QCoreApplication::applicationPid())
            + QStringLiteral("\nclaimedAt=") + isoUtcText(m_clock->nowUtc()) + QLatin1Char('\n');
        waitForFlush();
        write(path, content.toUtf8());
        // The flush to disk waits on the disk, milliseconds when it is idle and far more when it
        // is busy: done on another thread, so the window's start does not wait for it.
        auto flushed = std::make_shared<std::promise<void>>();
        m_flushed = flushed->get_future();
        QThreadPool::globalInstance()->start([path, flushed] {
            try {
                if (!syncFile(path))
                    throw RunningMarkerError(QStringLiteral("Cannot flush \"%1\" to disk").arg(path));
            } catch (...) {
                logClaimFailure();
            }
            flushed->set_value();
        });
        m_claimed = true;
        if (previousRunCrashed)
            markerLogger().warning(QStringLiteral("Previous session crashed — running.marker was present at boot."));
        return previousRunCrashed;
    } catch (...) {
        logClaimFailure();
        return false;
    }
}

void FileSystemRunningMarker::waitForFlush()
{
    if (m_flushed.valid())
        m_flushed.get();
}

void FileSystemRunningMarker::release()
{
    waitForFlush();
    try {
        const QString path = markerPath();
        if (QFile::exists(path)) {
            QFile file(path);
            if (!file.remove())
                throw RunningMarkerError(QStringLiteral("Cannot delete \"%1\": %2").arg(path, file.errorString()));
        }
    } catch (...) {
        logFailure(LogLevel::warning, QStringLiteral("release()"), QStringLiteral("marker may persist to next boot."));
    }
}

} // namespace tallyra
