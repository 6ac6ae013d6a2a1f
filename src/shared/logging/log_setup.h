#pragma once

#include "platform/clock.h"
#include "platform/product_paths.h"
#include "shared/logging/log_sink.h"

#include <QString>

#include <memory>

namespace tallyra {

// "app.log" in "logs" of the product folder.
QString logFilePath(const ProductPaths& paths);

// Moves a log above 50 MiB left by an earlier version aside, to "<base>.legacy.log".
// Never throws: a failure is written to the standard error stream.
void migrateLegacyLogIfNeeded(const QString& path);

// Sets up the rotating log file and attaches it to the root logger (level INFO). Runs at most
// once per process and never throws; on failure it prints "Logger init failed: " on the debug
// console and the run goes on without a log file.
void initLogger(const ProductPaths& paths, std::shared_ptr<const Clock> clock = nullptr);

// The sink the root listener writes to (none before `initLogger`).
std::shared_ptr<LogSink> currentLogSink();

namespace detail {
// Undoes `initLogger` so a test can run it again.
void resetLoggerSetupForTesting();
} // namespace detail

} // namespace tallyra
