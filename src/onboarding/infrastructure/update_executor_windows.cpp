/*
 * Hands over to an installer: it checks the path, launches the file detached, waits briefly and
 * then calls the quit callback. A failure in the first two steps throws before that callback is
 * reached, so the application keeps running.
 */
#include "onboarding/infrastructure/update_executor_windows.h"

#include "onboarding/domain/update_errors.h"
#include "platform/process_launcher.h"

#include <QFileInfo>

namespace tallyra {

UpdateExecutorWindows::UpdateExecutorWindows(std::shared_ptr<ProcessLauncher> launcher, Wait wait,
                                             std::function<void()> quitApplication)
    : m_launcher(std::move(launcher))
    , m_wait(std::move(wait))
    , m_quitApplication(std::move(quitApplication))
{
}

QCoro::Task<void> UpdateExecutorWindows::execute(QString installerPath)
{
    // A folder at this path is refused as well as a missing file.
    if (!QFileInfo(installerPath).isFile())
        throw ExecutorFailedException(QStringLiteral("Installer not found at ") + installerPath);
    try {
        // The launcher's error is translated, so a caller handles one exception type for both
        // failures.
        m_launcher->startDetached(installerPath, {});
    } catch (const ProcessLaunchError& refused) {
        throw ExecutorFailedException(QStringLiteral("Failed to launch installer: ") + refused.message());
    }
    // The installer's window comes up before this one goes.
    auto waiting = m_wait(std::chrono::milliseconds(500));
    co_await std::move(waiting);
    m_quitApplication();
}

} // namespace tallyra
