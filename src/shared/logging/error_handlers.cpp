/*
 * Routes failures that nothing else caught to the log, the error hook and the standard error
 * stream. Qt messages and std::terminate arrive through process-wide handlers that
 * registerErrorHandlers() installs; escaped exceptions arrive through two functions that callers
 * invoke directly. Those two log first and then call the hook, which Qt messages and terminate do
 * not reach. Steps are guarded separately, so when one throws, the failure is printed and the next
 * step still runs.
 */
#include "shared/logging/error_handlers.h"

#include "core/error.h"
#include "shared/logging/console.h"
#include "shared/logging/logger.h"
#include "shared/logging/stack_trace.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tallyra {

namespace {

struct HookState {
    std::mutex mutex;
    AppErrorHook hook;
};

HookState& hookState()
{
    // Allocated once and never deleted, so a handler that runs during static destruction still
    // finds a live mutex and hook.
    static HookState* state = new HookState();
    return *state;
}

std::atomic<bool> g_handlersRegistered{false};
std::terminate_handler g_previousTerminate = nullptr;

// A handler's own failure: the log may be what failed, so it goes to the standard error stream.
void printHandlerFailure(const char* where) noexcept
{
    try {
        printToStandardError(QStringLiteral("[error_handlers] ") + QLatin1String(where) + QStringLiteral(" failed: ")
                             + exceptionText(std::current_exception()));
    } catch (...) {
        // Describing it failed too (out of memory): a fixed line is all that can be written.
        std::fputs("[error_handlers] a handler failed\n", stderr);
    }
}

void callHook(const std::exception_ptr& error, const QString& stackTrace)
{
    try {
        if (AppErrorHook hook = appErrorHook())
            hook(error, stackTrace);
    } catch (...) {
        // A failing hook must not stop the handler.
        printHandlerFailure("the error hook");
    }
}

QString qtMessageText(const QMessageLogContext& context, const QString& message)
{
    // A category "a.b" gives "a.b: message"; Qt's "default" category and a null one add no prefix.
    if (context.category && std::strcmp(context.category, "default") != 0)
        return QString::fromUtf8(context.category) + QStringLiteral(": ") + message;
    return message;
}

void logQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString text = qtMessageText(context, message);
    switch (type) {
    case QtDebugMsg:
        Logger::get(QStringLiteral("tallyra.qt")).fine(text);
        break;
    case QtInfoMsg:
        Logger::get(QStringLiteral("tallyra.qt")).info(text);
        break;
    case QtWarningMsg:
        Logger::get(frameworkErrorLoggerName()).warning(text);
        break;
    case QtCriticalMsg:
        Logger::get(frameworkErrorLoggerName()).severe(text, nullptr, currentStackTrace());
        break;
    case QtFatalMsg:
        Logger::get(frameworkErrorLoggerName()).shout(text, nullptr, currentStackTrace());
        break;
    }
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A message raised while logging one (by a sink, say) is only printed.
    thread_local bool inside = false;
    // The flag is per thread, so messages from other threads are still logged while this one is
    // busy.
    if (!inside) {
        inside = true;
        try {
            logQtMessage(type, context, message);
        } catch (...) {
            printHandlerFailure("logging a Qt message");
        }
        // Reached after a failure too, because the catch above swallows it. A flag left set would
        // end logging of Qt messages on this thread for good.
        inside = false;
    }
    // Printed as Qt's default handler prints to a terminal.
    try {
        const QByteArray bytes = (qFormatLogMessage(type, context, message) + QLatin1Char('\n')).toLocal8Bit();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        std::fflush(stderr);
    } catch (...) {
        printHandlerFailure("printing a Qt message");
    }
}

[[noreturn]] void onTerminate()
{
    static std::atomic<bool> entered{false};
    // Only the first entry logs. A terminate raised by the logging itself, or by a second thread,
    // goes straight on to the previous handler instead of recursing.
    if (!entered.exchange(true)) {
        try {
            // The exception pointer is null when terminate was called with no exception being
            // handled.
            Logger::get(platformErrorLoggerName()).shout(QStringLiteral("terminate"), std::current_exception(),
                                                         currentStackTrace());
        } catch (...) {
            printHandlerFailure("logging terminate");
        }
    }
    if (g_previousTerminate)
        g_previousTerminate();
    // A terminate handler must not return, so this covers both a missing previous handler and one
    // that comes back.
    std::abort();
}

} // namespace

void setAppErrorHook(AppErrorHook hook)
{
    HookState& state = hookState();
    std::lock_guard lock(state.mutex);
    state.hook = std::move(hook);
}

void clearAppErrorHook()
{
    setAppErrorHook({});
}

AppErrorHook appErrorHook()
{
    HookState& state = hookState();
    std::lock_guard lock(state.mutex);
    // The copy is made under the lock and called by callHook() after it is released, so a hook may
    // itself set or clear the hook without deadlock.
    return state.hook;
}

QString frameworkErrorLoggerName()
{
    return QStringLiteral("tallyra.qt_error");
}

QString platformErrorLoggerName()
{
    return QStringLiteral("tallyra.platform_error");
}

void registerErrorHandlers()
{
    // The exchange lets one caller through even when threads race. A second installation would
    // store onTerminate as its own previous handler, and terminating would then call it without
    // end.
    if (g_handlersRegistered.exchange(true))
        return;
    Logger::get(frameworkErrorLoggerName());
    Logger::get(platformErrorLoggerName());
    qInstallMessageHandler(qtMessageHandler);
    g_previousTerminate = std::set_terminate(onTerminate);
}

void handleFrameworkError(std::exception_ptr error, const QString& stackTrace)
{
    QString text;
    bool haveText = false;
    try {
        text = exceptionText(error);
        haveText = true;
    } catch (...) {
        printHandlerFailure("describing a framework error");
    }
    // Without a text the log entry is skipped, but the hook still gets the exception and the
    // printed report says "<no text>".
    if (haveText) {
        try {
            Logger::get(frameworkErrorLoggerName()).severe(text, error, stackTrace);
        } catch (...) {
            printHandlerFailure("logging a framework error");
        }
    }
    callHook(error, stackTrace);
    try {
        QString report = QStringLiteral("Exception caught from a Qt event handler: ") +
                         (haveText ? text : QStringLiteral("<no text>"));
        if (!stackTrace.isEmpty())
            report += QLatin1Char('\n') + stackTrace;
        printToStandardError(report);
    } catch (...) {
        printHandlerFailure("printing a framework error");
    }
}

// Logs under a fixed message, so unlike handleFrameworkError() it need not describe the exception
// first. It prints only when logging or the hook fails.
void handleUncaughtError(std::exception_ptr error, const QString& stackTrace)
{
    try {
        Logger::get(platformErrorLoggerName()).severe(QStringLiteral("uncaught"), error, stackTrace);
    } catch (...) {
        printHandlerFailure("logging an uncaught error");
    }
    callHook(error, stackTrace);
}

} // namespace tallyra
