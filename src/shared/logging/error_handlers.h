#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace tallyra {

// The process-wide runtime error hook: called by the global error handlers after logging.
// Set by the root application once the runtime error reporter exists.
using AppErrorHook = std::function<void(std::exception_ptr error, const QString& stackTrace)>;

// An empty function clears the hook.
void setAppErrorHook(AppErrorHook hook);
void clearAppErrorHook();
AppErrorHook appErrorHook();

// "tallyra.qt_error": errors reported by Qt (warnings, critical and fatal messages, exceptions
// escaping event handlers).
QString frameworkErrorLoggerName();
// "tallyra.platform_error": errors that escape asynchronous code.
QString platformErrorLoggerName();

// Installs the Qt message handler (Qt's warnings and worse go to the log, everything is still
// printed as Qt prints it) and a terminate handler that logs before the process aborts.
// At most once per process.
void registerErrorHandlers();

// An exception that escaped a Qt event handler (called from QApplication::notify): logged at
// SEVERE on the framework-error logger, passed to the hook, printed to the standard error stream.
// Never throws.
void handleFrameworkError(std::exception_ptr error, const QString& stackTrace);

// An exception that escaped asynchronous code nobody awaited: logged as "uncaught" at SEVERE on
// the platform-error logger and passed to the hook. Never throws.
void handleUncaughtError(std::exception_ptr error, const QString& stackTrace);

} // namespace tallyra
