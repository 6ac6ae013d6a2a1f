#pragma once

#include "onboarding/domain/update_info.h"
#include "onboarding/domain/update_ports.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tallyra {

// Takes a release from its announcement to the started installer: download with resume,
// SHA-256 against the descriptor, the Ed25519 release signature, then the start, which ends the
// application. Its descriptor and progress go out through the two callbacks.
class UpdateService final : public std::enable_shared_from_this<UpdateService> {
public:
    struct Deps {
        std::shared_ptr<InstallerDownloader> download;
        std::shared_ptr<const ReleaseSignatureCheck> verifier;
        std::shared_ptr<InstallerStarter> executor;
        std::shared_ptr<const InstallerFiles> storage;
        std::function<void(UpdateState)> onState;
        std::function<void(const UpdateInfo&)> onInfo;
        // Only releases above it are taken.
        QString runningVersion = productVersion();
    };

    explicit UpdateService(Deps deps);

    // Publishes the descriptor, then `available`; a mandatory one starts its run at once. A
    // version not above the running one, or one arriving during a run, is logged and dropped.
    void onUpdateAvailable(const UpdateInfo& info);

    // One run: downloading, verifying, ready, then the installer starts. Any failure publishes
    // `error` and is raised again. A start while another run is on is ignored.
    QCoro::Task<void> runUpdate(UpdateInfo info);

    // Starts a run without waiting for it. A failed run is an expected outcome (the state shows
    // it, with "Reintentar"): it is logged as a warning, never handed on as an uncaught error.
    void startRun(const UpdateInfo& info);

    bool isRunning() const { return m_running; }

private:
    QCoro::Task<void> runSteps(UpdateInfo info);
    QCoro::Task<void> checkDigest(QString path, QString expected);

    Deps m_deps;
    bool m_running = false;
};

} // namespace tallyra
