/*
 * Drives a release through download, digest check, signature check and installer start. startRun
 * wraps runUpdate for callers that do not wait; runUpdate holds the one-run flag around runSteps,
 * which does the work and calls checkDigest for both hashings. Failures travel up as exceptions,
 * and runUpdate alone turns them into the error state. The flag is a plain bool without a lock, so
 * calls must come from one thread.
 */
#include "onboarding/application/update_service.h"

#include "onboarding/domain/update_errors.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"

#include <QFile>

namespace tallyra {

namespace {

const Logger& log()
{
    static const Logger logger = Logger::get(QStringLiteral("tallyra.updater"));
    return logger;
}

// A failed deletion is only logged, so the caller can still raise the mismatch that led here. A
// file already gone is not a failure.
void removeInstaller(const QString& path)
{
    if (QFile::exists(path) && !QFile::remove(path))
        log().warning(QStringLiteral("the rejected installer could not be deleted: ") + path);
}

} // namespace

UpdateService::UpdateService(Deps deps) : m_deps(std::move(deps)) {}

void UpdateService::onUpdateAvailable(const UpdateInfo& info)
{
    if (m_running) {
        log().info(QStringLiteral("update announced during a run, ignored: ") + info.toString());
        return;
    }
    if (!isVersionAbove(info.version, m_deps.runningVersion)) {
        log().info(QStringLiteral("update not above the running version %1, ignored: %2")
                       .arg(m_deps.runningVersion, info.toString()));
        return;
    }
    m_deps.onInfo(info);
    m_deps.onState(UpdateState::available);
    if (info.mandatory)
        startRun(info);
}

void UpdateService::startRun(const UpdateInfo& info)
{
    // The task is a parameter, not a capture: parameters live in the coroutine frame, while a
    // capture would die with this lambda when startRun returns.
    auto run = [](QCoro::Task<void> running) -> QCoro::Task<void> {
        try {
            co_await std::move(running);
        } catch (...) {
            log().warning(QStringLiteral("update run failed: ") + exceptionText(std::current_exception()));
        }
    };
    fireAndForget(run(runUpdate(info)));
}

QCoro::Task<void> UpdateService::runUpdate(UpdateInfo info)
{
    // Two runs would write the same installer file.
    if (m_running) {
        log().info(QStringLiteral("update run already in progress; this start is ignored"));
        co_return;
    }
    // Held in the frame so the service outlives every suspension of the run. The object must be
    // owned by a shared_ptr, or this throws, and it does so before the run is marked.
    const auto keepAlive = shared_from_this();
    m_running = true;
    // Released on every ending, a frame destroyed while suspended included: a run left marked
    // would drop every later start.
    struct RunGuard {
        bool* running;
        ~RunGuard() { *running = false; }
    };
    // Carried out of the inner block so the guard clears the flag before `error` is published: a
    // listener that retries from the callback is not ignored as a second run.
    std::exception_ptr failure;
    {
        const RunGuard guard{&m_running};
        try {
            auto steps = runSteps(info);
            co_await std::move(steps);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        m_deps.onState(UpdateState::error);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> UpdateService::runSteps(UpdateInfo info)
{
    m_deps.onState(UpdateState::downloading);
    // No downgrade, and no replay of the running release.
    if (!isVersionAbove(info.version, m_deps.runningVersion))
        throw UpdateRefusedException(
            QStringLiteral("Version %1 is not above the running version %2").arg(info.version, m_deps.runningVersion));
    const QString path = m_deps.storage->installerPathFor(info);
    auto downloading = m_deps.download->download(path, info.sizeBytes, info.downloadUrl);
    co_await std::move(downloading);

    m_deps.onState(UpdateState::verifying);
    auto digest = checkDigest(path, info.sha256);
    co_await std::move(digest);
    // The verifier gets the digest text, not the file, so the signature vouches for the file only
    // because checkDigest has just tied the two together. Only a signature mismatch deletes the
    // installer; another exception leaves it on disk.
    try {
        m_deps.verifier->verify(info.sha256, info.signature, info.version);
    } catch (const SignatureMismatchException&) {
        removeInstaller(path);
        throw;
    }

    m_deps.onState(UpdateState::ready);
    // The file is hashed again just before it starts: what runs is what was verified. A file
    // gone meanwhile is the executor's to report.
    if (QFile::exists(path)) {
        auto again = checkDigest(path, info.sha256);
        co_await std::move(again);
    }
    auto starting = m_deps.executor->execute(path);
    co_await std::move(starting);
}

// On a mismatch the file is removed before the throw, so a later download cannot resume from the
// rejected bytes.
QCoro::Task<void> UpdateService::checkDigest(QString path, QString expected)
{
    auto hashing = m_deps.storage->sha256Of(path);
    const QString computed = co_await std::move(hashing);
    // Exact text: the descriptor carries lower-case hexadecimal.
    if (computed != expected) {
        removeInstaller(path);
        throw Sha256MismatchException(QStringLiteral("SHA-256 mismatch: expected %1, got %2").arg(expected, computed));
    }
}

} // namespace tallyra
