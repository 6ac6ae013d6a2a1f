/*
 * Checks where errors end up when no caller is left to catch them. Framework errors, exceptions
 * from detached coroutines and Qt's own messages each become log records under a logger name that
 * tells their source; the first two also reach the application's error hook, and Qt messages do
 * not. The fixture listens at both ends: a hook copies each call into a list, and a log capture
 * keeps the records. Hook and message handler are process-wide, so the fixture removes its hook
 * after each test.
 */
#include "core/error.h"
#include "shared/logging/error_handlers.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/scoped_log_capture.h"
#include "shared/logging/stack_trace.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <stdexcept>

namespace tallyra {

namespace {

// The error is kept as text, since an exception_ptr cannot be compared by content.
struct HookCall {
    QString errorText;
    QString stackTrace;
};

// Records what reaches the runtime error hook; clears the hook on the way out.
class ErrorHandlersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda holds this, so the hook must be cleared before the fixture is destroyed;
        // TearDown does so even when a test has replaced the hook.
        setAppErrorHook([this](std::exception_ptr error, const QString& stackTrace) {
            m_hookCalls.append({exceptionText(error), stackTrace});
        });
    }
    void TearDown() override { clearAppErrorHook(); }

    QList<HookCall> m_hookCalls;
    ScopedLogCapture m_capture;
};

// Suspends once before it throws, so the error appears from the event loop and not from the call
// that started the task. The timer must outlive the wait.
QCoro::Task<void> failAfterATurn(QTimer* timer)
{
    co_await qCoro(timer, &QTimer::timeout);
    throw std::runtime_error("después de esperar");
}

QCoro::Task<int> failAtOnce()
{
    // The co_return below is never reached, but its presence makes this function a coroutine: the
    // exception is stored in the task instead of flying out of the call.
    throw std::runtime_error("enseguida");
    co_return 1;
}

QCoro::Task<int> succeed(bool* done)
{
    *done = true;
    co_return 7;
}

} // namespace

TEST_F(ErrorHandlersTest, FrameworkErrorIsLoggedReportedAndPrinted)
{
    testing::internal::CaptureStderr();
    handleFrameworkError(std::make_exception_ptr(std::runtime_error("pintura rota")), QStringLiteral("#0 paint\n"));
    // The capture ends before the first assertion, so that failure reports are not swallowed with
    // the handler's output.
    const std::string printed = testing::internal::GetCapturedStderr();

    const auto records = m_capture.recordsOf(QStringLiteral("tallyra.qt_error"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].level, LogLevel::severe);
    EXPECT_EQ(records[0].message, QStringLiteral("pintura rota"));
    EXPECT_EQ(records[0].errorText(), QStringLiteral("pintura rota"));
    EXPECT_EQ(records[0].stackTrace, QStringLiteral("#0 paint\n"));
    ASSERT_EQ(m_hookCalls.size(), 1);
    EXPECT_EQ(m_hookCalls[0].errorText, QStringLiteral("pintura rota"));
    EXPECT_EQ(m_hookCalls[0].stackTrace, QStringLiteral("#0 paint\n"));
    EXPECT_NE(printed.find("pintura rota"), std::string::npos) << printed;
}

TEST_F(ErrorHandlersTest, WithoutHookOrWithAFailingHookTheOtherStepsStillRun)
{
    clearAppErrorHook();
    testing::internal::CaptureStderr();
    handleFrameworkError(std::make_exception_ptr(std::runtime_error("sin hook")), QString());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("sin hook"), std::string::npos);

    // A hook that itself throws must not let its exception out of the handler, nor stop the
    // logging and printing. It stays installed for handleUncaughtError below.
    setAppErrorHook([](std::exception_ptr, const QString&) { throw std::runtime_error("el reporte falló"); });
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(handleFrameworkError(std::make_exception_ptr(std::runtime_error("hook roto")), QString()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("hook roto"), std::string::npos);
    EXPECT_NO_THROW(handleUncaughtError(std::make_exception_ptr(std::runtime_error("otra")), QString()));

    // Each record is flattened to "logger message error". A framework error repeats its text as
    // the message, while an uncaught one has the fixed message "uncaught" and tells the cause only
    // in the error text.
    QStringList logged;
    for (const LogRecord& record : m_capture.records())
        logged << record.loggerName + QLatin1Char(' ') + record.message + QLatin1Char(' ') + record.errorText();
    EXPECT_EQ(logged, (QStringList{QStringLiteral("tallyra.qt_error sin hook sin hook"),
                                   QStringLiteral("tallyra.qt_error hook roto hook roto"),
                                   QStringLiteral("tallyra.platform_error uncaught otra")}));
}

TEST_F(ErrorHandlersTest, FireAndForgetRoutesThrowsToTheLogAndTheHook)
{
    QTimer timer;
    timer.setSingleShot(true);
    fireAndForget(failAfterATurn(&timer));
    fireAndForget(failAtOnce());
    bool done = false;
    fireAndForget(succeed(&done));
    // The task runs inside the call, up to its first suspension, so the flag is set before any
    // event is processed.
    EXPECT_TRUE(done);

    // Started only after the other tasks, so the order is fixed: "enseguida" is reported first,
    // "después de esperar" second.
    timer.start(0);
    // The turns are bounded, so a report that never comes fails the size checks below instead of
    // hanging the test.
    for (int turn = 0; turn < 1000 && m_hookCalls.size() < 2; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents);

    const auto records = m_capture.recordsOf(QStringLiteral("tallyra.platform_error"));
    ASSERT_EQ(records.size(), 2);
    for (const LogRecord& record : records) {
        EXPECT_EQ(record.level, LogLevel::severe);
        EXPECT_EQ(record.message, QStringLiteral("uncaught"));
        EXPECT_FALSE(record.stackTrace.isEmpty());
    }
    EXPECT_EQ(records[0].errorText(), QStringLiteral("enseguida"));
    EXPECT_EQ(records[1].errorText(), QStringLiteral("después de esperar"));
    ASSERT_EQ(m_hookCalls.size(), 2);
    EXPECT_EQ(m_hookCalls[0].errorText, QStringLiteral("enseguida"));
    EXPECT_EQ(m_hookCalls[1].errorText, QStringLiteral("después de esperar"));
    EXPECT_EQ(m_hookCalls[1].stackTrace, records[1].stackTrace);
}

TEST_F(ErrorHandlersTest, QtMessagesReachTheLogAndAreStillPrinted)
{
    registerErrorHandlers();
    registerErrorHandlers(); // once per process: no second handler in the chain

    testing::internal::CaptureStderr();
    qDebug("detalle de Qt");
    qWarning("aviso de Qt");
    qCritical("error de Qt");
    const std::string printed = testing::internal::GetCapturedStderr();

    const auto records = m_capture.recordsOf(QStringLiteral("tallyra.qt_error"));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].level, LogLevel::warning);
    EXPECT_EQ(records[0].message, QStringLiteral("aviso de Qt"));
    EXPECT_EQ(records[1].level, LogLevel::severe);
    EXPECT_EQ(records[1].message, QStringLiteral("error de Qt"));
    EXPECT_TRUE(m_capture.recordsOf(QStringLiteral("tallyra.qt")).isEmpty()); // debug is below INFO
    // Qt messages are logged and printed but are not reported as application errors.
    EXPECT_TRUE(m_hookCalls.isEmpty());
    for (const char* text : {"detalle de Qt", "aviso de Qt", "error de Qt"})
        EXPECT_NE(printed.find(text), std::string::npos) << printed;
}

TEST(ErrorHandlersStackTraceTest, CapturesNumberedFrames)
{
    const QStringList frames = currentStackTrace().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(frames.size(), 3);
    // Frames are numbered from 0 without gaps, in the form "#0 ", "#1 " and so on.
    for (int i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(frames[i].startsWith(QLatin1Char('#') + QString::number(i) + QLatin1Char(' '))) << frames[i].toStdString();
    // On Linux main is called from libc, so its name shows that the trace reaches the outer frames
    // and tells their library.
    EXPECT_TRUE(frames.join(QLatin1Char('\n')).contains(QStringLiteral("libc"))) << frames.join(QLatin1Char('\n')).toStdString();
}

} // namespace tallyra
