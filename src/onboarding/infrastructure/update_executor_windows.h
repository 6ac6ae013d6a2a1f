#pragma once

#include "onboarding/domain/update_ports.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace tallyra {

class ProcessLauncher;

// Starts the verified installer on its own and ends the application.
class UpdateExecutorWindows final : public InstallerStarter {
public:
    using Wait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    UpdateExecutorWindows(std::shared_ptr<ProcessLauncher> launcher, Wait wait, std::function<void()> quitApplication);

    // Starts the file with no arguments, waits 500 ms, then ends the application (exit code 0).
    // Throws ExecutorFailedException when the file is missing or the system refuses it.
    QCoro::Task<void> execute(QString installerPath) override;

private:
    std::shared_ptr<ProcessLauncher> m_launcher;
    Wait m_wait;
    std::function<void()> m_quitApplication;
};

} // namespace tallyra
