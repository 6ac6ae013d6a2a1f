/*
 * Brings file logging up at start: the log folder is made, an oversized old log is moved aside,
 * the rotating sink is opened, and a root listener is attached that hands records to the current
 * sink. Sink, listener id and the done flag sit in one mutex-guarded state, where the listener
 * looks the sink up for each record. That mutex is not recursive, so code holding it must not log:
 * the listener would wait for it on the same thread. A failure on the way puts a memory sink in
 * the file's place.
 */
#include "shared/logging/log_setup.h"

#include "core/error.h"
#include "platform/private_files.h"
#include "shared/logging/console.h"
#include "shared/logging/logger.h"
#include "shared/logging/rotating_file_log_sink.h"
#include "shared/logging/memory_log_sink.h"
#include "shared/logging/own_folder.h"
#include "shared/logging/stack_trace.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace tallyra {

namespace {

constexpr qint64 kLegacyLimitBytes = 52428800; // 50 MiB

struct SetupState {
    std::mutex mutex;
    bool done = false;
    std::shared_ptr<LogSink> sink;
    std::optional<Logger::ListenerId> listener;
};

SetupState& setupState()
{
    // Never destroyed: records may be logged while the process tears down.
    static SetupState* state = new SetupState();
    return *state;
}

void setCurrentSink(std::shared_ptr<LogSink> sink)
{
    SetupState& state = setupState();
    std::lock_guard lock(state.mutex);
    state.sink = std::move(sink);
}

} // namespace

QString logFilePath(const ProductPaths& paths)
{
    return QDir(paths.productDir()).filePath(QStringLiteral("logs/app.log"));
}

void migrateLegacyLogIfNeeded(const QString& path)
{
    try {
        const QFileInfo info(path);
        // Only the program's own file moves: a link at its name is left for the sink to take away.
        if (!info.isFile() || info.isSymLink())
            return;
        // A log of exactly 52428800 bytes stays; with one byte more it moves.
        if (info.size() <= kLegacyLimitBytes)
            return;
        // "logs/app.log" goes to "logs/app.legacy.log"; the rename replaces an earlier file of
        // that name.
        const QString target = logPathBase(path) + QStringLiteral(".legacy.log");
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
            // Saved first, since building the message may change errno.
            const int code = errno;
            throw LogFileError(QStringLiteral("Cannot rename file \"%1\" to \"%2\": %3")
                                   .arg(path, target, QString::fromLocal8Bit(std::strerror(code))));
        }
    } catch (...) {
        printToStandardError(QStringLiteral("[migrateLegacyLogIfNeeded] migration failed (ignored): ") +
                             exceptionText(std::current_exception()));
    }
}

void initLogger(const ProductPaths& paths, std::shared_ptr<const Clock> clock)
{
    SetupState& state = setupState();
    {
        // Held only for the flag: a second caller returns at once, even while the first is still
        // setting up.
        std::lock_guard lock(state.mutex);
        // Set first, so a failed set-up is not tried again.
        if (state.done)
            return;
        state.done = true;
    }
    try {
        const QString path = logFilePath(paths);
        // The log's folder is the program's own: a link at its name is replaced, never followed.
        QString folderError;
        // Kept until the listener is attached; a warning logged now would not reach the log file.
        QStringList replaced;
        if (!makeOwnFolder(paths.productDir(), QStringLiteral("logs"), &folderError, &replaced))
            throw LogFileError(QStringLiteral("Cannot create folder \"%1\": %2")
                                   .arg(QFileInfo(path).absolutePath(), folderError));
        // Must come before the sink opens the file: after a later rename the open descriptor would
        // still point at the moved file, and new lines would land there.
        migrateLegacyLogIfNeeded(path);
        std::shared_ptr<LogSink> sink = RotatingFileLogSink::open(path, std::move(clock));
        setCurrentSink(sink);
        Logger::setRootLevel(LogLevel::info);
        const Logger::ListenerId listener = Logger::addRootListener([](const LogRecord& record) {
            // This shared pointer keeps the sink alive through the write, even if a reset drops it
            // meanwhile.
            if (auto current = currentLogSink()) {
                try {
                    current->write(record);
                } catch (...) {
                    // The log file is what failed; the record cannot be logged again.
                    printToStandardError(QStringLiteral("[initLogger] log write failed: ")
                                         + exceptionText(std::current_exception()));
                }
            }
        });
        {
            std::lock_guard lock(state.mutex);
            state.listener = listener;
        }
        noteReplacedLinks(Logger::get(QStringLiteral("tallyra.shared.logging.log_setup")), replaced);
    } catch (...) {
        printToDebugConsole(QStringLiteral("Logger init failed: ") + exceptionText(std::current_exception()) +
                            QLatin1Char('\n') + currentStackTrace());
        setCurrentSink(std::make_shared<MemoryLogSink>());
    }
}

std::shared_ptr<LogSink> currentLogSink()
{
    SetupState& state = setupState();
    std::lock_guard lock(state.mutex);
    return state.sink;
}

namespace detail {
void resetLoggerSetupForTesting()
{
    SetupState& state = setupState();
    std::optional<Logger::ListenerId> listener;
    {
        std::lock_guard lock(state.mutex);
        listener = state.listener;
        state.listener.reset();
        state.sink.reset();
        state.done = false;
    }
    // Outside the lock: removal takes the logger's delivery mutex, which a delivering thread holds
    // while its listener waits for the state mutex. Taking the two in the opposite order could
    // deadlock.
    if (listener)
        Logger::removeRootListener(*listener);
}
} // namespace detail

} // namespace tallyra
