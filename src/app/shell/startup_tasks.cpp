#include "app/shell/startup_tasks.h"

#include "app/database_init.h"
#include "app/providers.h"
#include "app/support_sources.h"
#include "app/shell/periodic_template_sync.h"
#include "design_system/feedback/one_shot_timer.h"
#include "design_system/feedback/feedback_dialog.h"
#include "app/run_state.h"
#include "flows/application/run_sends_stopped.h"
#include "flows/flows_module.h"
#include "flows/presentation/catchup_dialogs.h"
#include "onboarding/onboarding_module.h"
#include "onboarding/presentation/crash_prompt_dialog.h"
#include "shared/application/cached_future.h"
#include "telemetry/application/app_error_reporter.h"
#include "telemetry/application/database_error_reporter.h"
#include "settings/backup/application/backup_service.h"
#include "settings/backup/domain/backup_errors.h"
#include "settings/settings_module.h"
#include "shared/domain/own_user_text.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/logging/logger.h"
#include "vault/vault_module.h"

#include <QWidget>

namespace tallyra {

namespace {

Logger shellLogger()
{
    return Logger::get(QStringLiteral("tallyra.app.shell"));
}

// Claims a per-run flag: false when an earlier shell already started the task.
bool claim(RunFlag* flag)
{
    if (!flag || flag->value())
        return false;
    flag->set(true);
    return true;
}

bool keptRunStopped(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const FlowRunSendsStoppedException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Runs detached from the start-up tasks: it owns its copy of the ports, as the shell's ports end
// with the tasks.
QCoro::Task<void> runChosenCatchup(QPointer<QObject> shell, CatchupPorts catchup, CatchupStrategy strategy)
{
    // Skipping writes a few rows and needs no progress; the other two run whole flows.
    std::unique_ptr<FlowEngineProgressNotifier> progress;
    std::unique_ptr<QObject> shown;
    if (strategy != CatchupStrategy::skipAll) {
        if (!shell)
            co_return;
        progress = std::make_unique<FlowEngineProgressNotifier>();
        if (catchup.showProgress)
            shown = catchup.showProgress(shell.data(), progress.get());
    }
    std::exception_ptr failure;
    try {
        auto run = catchup.runPending(strategy, QPointer<FlowEngineProgressNotifier>(progress.get()));
        co_await std::move(run);
    } catch (...) {
        failure = std::current_exception();
    }
    shown.reset();
    if (!failure) {
        shellLogger().info(QStringLiteral("catch-up processed"));
        co_return;
    }
    // The remaining start-up steps still run; the failure goes where uncaught errors go.
    shellLogger().severe(QStringLiteral("catch-up batch failed"), failure);
    // A full disk is the user's to fix: they are told, with the folder and what to do. A run that
    // was kept and whose sending stopped says so first, as a run started by hand does.
    if (const QString own = ownUserText(failure); !own.isEmpty() && shell && catchup.tellUser)
        catchup.tellUser(
            shell.data(),
            keptRunStopped(failure) ? own : QStringLiteral("No se pudieron correr los flujos pendientes. ") + own);
    if (catchup.reportFailure)
        catchup.reportFailure(failure);
}

QCoro::Task<void> maybeShowCatchupDialog(QPointer<QObject> shell, StartupTaskPorts& ports)
{
    if (!claim(ports.catchupDialogShown))
        co_return;
    CatchupPorts& catchup = ports.catchup;
    if (!catchup.pendingRuns || !catchup.runPending) {
        shellLogger().info(QStringLiteral("catch-up prompt skipped: no automation flows in this shell"));
        co_return;
    }
    QList<PendingFlowRun> pending;
    try {
        auto read = catchup.pendingRuns();
        pending = co_await std::move(read);
    } catch (...) {
        // The user is not told; the runs that were queued stay pending for the next start.
        shellLogger().warning(QStringLiteral("catch-up evaluation failed"), std::current_exception());
        co_return;
    }
    if (pending.isEmpty() || !shell)
        co_return;
    if (!catchup.choose) {
        shellLogger().info(
            QStringLiteral("catch-up prompt not shown: %1 pending run(s) stay pending").arg(pending.size()));
        co_return;
    }
    auto ask = catchup.choose(shell.data(), pending);
    const std::optional<CatchupStrategy> strategy = co_await std::move(ask);
    if (!strategy) {
        shellLogger().info(
            QStringLiteral("catch-up prompt closed without a choice: %1 run(s) stay pending").arg(pending.size()));
        co_return;
    }
    // The chosen runs can take minutes: the later start-up tasks do not wait for them.
    fireAndForget(runChosenCatchup(shell, catchup, *strategy));
}

QCoro::Task<void> maybeRunAutoBackup(QPointer<QObject> shell, StartupTaskPorts& ports)
{
    if (!claim(ports.autoBackupRunInSession))
        co_return;
    if (!ports.autoBackup)
        co_return;
    QString untold;
    try {
        auto backup = ports.autoBackup();
        co_await std::move(backup);
    } catch (const AutoBackupNotMade& notMade) {
        // No copy was made: the user relies on it, so they are told why and where.
        untold = notMade.message();
    } catch (...) {
        // A copy was made; what failed after it is in the log.
        shellLogger().warning(QStringLiteral("automatic backup on start-up failed"), std::current_exception());
    }
    if (!untold.isEmpty() && shell && ports.tellAutoBackupFailure)
        ports.tellAutoBackupFailure(shell.data(), untold);
}

// A failing initialisation is not caught: it ends the start-up tasks as an uncaught error.
QCoro::Task<void> maybeInitVaultState(StartupTaskPorts& ports)
{
    if (!claim(ports.vaultStartupInitDone))
        co_return;
    if (!ports.initVault)
        co_return;
    auto initialise = ports.initVault();
    co_await std::move(initialise);
    if (!ports.readAutoLockSeconds || !ports.applyAutoLockSeconds)
        co_return;
    std::optional<int> seconds;
    try {
        auto read = ports.readAutoLockSeconds();
        seconds = co_await std::move(read);
    } catch (...) {
        // The vault keeps its default delay of 600 seconds.
        shellLogger().warning(QStringLiteral("vault auto-lock delay not read"), std::current_exception());
    }
    if (seconds)
        ports.applyAutoLockSeconds(*seconds);
}

// Sends what a reporter queued. Reporting never fails its caller: a reporter that cannot be made
// (no application-support folder) or a drain that fails is only logged.
template <typename Reporter>
QCoro::Task<void> drainQueued(std::function<std::shared_ptr<Reporter>()> reporter)
{
    try {
        const std::shared_ptr<Reporter> live = reporter();
        auto drain = live->drainQueue();
        co_await std::move(drain);
    } catch (...) {
        shellLogger().fine(QStringLiteral("report queue not drained"), std::current_exception());
    }
}

// The engine's batch without its summaries (the shell shows none).
QCoro::Task<void> processPending(std::shared_ptr<FlowEngine> engine, CatchupStrategy strategy,
                                 QPointer<FlowEngineProgressNotifier> progress)
{
    auto run = engine->runPending(strategy, std::move(progress));
    co_await std::move(run);
}

} // namespace

StartupTaskPorts StartupTaskPorts::from(Providers& providers)
{
    StartupTaskPorts ports;
    Providers* source = &providers;
    ports.databaseOpened = [source]() -> QCoro::Task<bool> { return source->databaseInit().opened(); };
    ports.queuedReportsSent = &providers.runFlags().queuedReportsSent;
    ports.sendQueuedReports = [source] {
        // Both reporters drain the one shared file.
        std::function<std::shared_ptr<DatabaseErrorReporter>()> database = [source] {
            return source->databaseErrorReporter();
        };
        fireAndForget(drainQueued(std::move(database)));
        std::function<std::shared_ptr<AppErrorReporter>()> runtime = [source] { return source->appErrorReporter(); };
        fireAndForget(drainQueued(std::move(runtime)));
    };
    ports.offerCrashReport = [source](QObject* shell) -> QCoro::Task<void> {
        return tallyra::offerCrashReport(qobject_cast<QWidget*>(shell), supportScreenSources(*source).crashReport());
    };
    ports.catchupDialogShown = &providers.runFlags().catchupDialogShown;
    ports.autoBackupRunInSession = &providers.runFlags().autoBackupRunInSession;
    ports.catchup.pendingRuns = [source]() -> QCoro::Task<QList<PendingFlowRun>> {
        return source->flows().pendingCatchups().get();
    };
    ports.catchup.runPending = [source](CatchupStrategy strategy,
                                        QPointer<FlowEngineProgressNotifier> progress) -> QCoro::Task<void> {
        return processPending(source->flows().engine(), strategy, std::move(progress));
    };
    // The prompt and the batch's progress are the flow screens' dialogs, over the shell's window.
    ports.catchup.choose = [](QObject* shell, QList<PendingFlowRun> pending) {
        return askCatchupStrategy(qobject_cast<QWidget*>(shell), std::move(pending));
    };
    ports.catchup.showProgress = [](QObject* shell, FlowEngineProgressNotifier* progress) {
        return showBatchProgress(qobject_cast<QWidget*>(shell), progress);
    };
    ports.catchup.reportFailure = [source](std::exception_ptr error) {
        try {
            source->appErrorReporter()->reportRuntime(std::move(error), QString());
        } catch (...) {
            shellLogger().warning(QStringLiteral("catch-up failure not reported"), std::current_exception());
        }
    };
    ports.catchup.tellUser = [](QObject* shell, QString text) {
        // A dialog, not a snack bar: it stays until read.
        if (auto* window = qobject_cast<QWidget*>(shell))
            fireAndForget(showErrorDialog(window, std::move(text), QStringLiteral("Flujos pendientes")));
    };
    ports.autoBackup = [source]() -> QCoro::Task<void> {
        return source->settings().backupService().autoBackupOnStartup();
    };
    ports.tellAutoBackupFailure = [](QObject* shell, QString text) {
        // A dialog, not a snack bar: it stays until read.
        if (auto* window = qobject_cast<QWidget*>(shell))
            fireAndForget(showErrorDialog(window, std::move(text), QStringLiteral("Copia de seguridad automática")));
    };
    ports.vaultStartupInitDone = &providers.runFlags().vaultStartupInitDone;
    ports.initVault = [source]() -> QCoro::Task<void> { return source->vault().state().initialize(); };
    ports.readAutoLockSeconds = [source]() -> QCoro::Task<int> { return source->vault().autoLockSeconds().get(); };
    ports.applyAutoLockSeconds = [source](int seconds) { source->vault().state().updateAutoLockSeconds(seconds); };
    ports.startPeriodicTemplateSync = [source](QObject* shell) {
        if (!shell || shell->findChild<PeriodicTemplateSync*>(QString(), Qt::FindDirectChildrenOnly))
            return;
        auto* sync = new PeriodicTemplateSync(PeriodicTemplateSync::Ports::from(*source, shell),
                                              std::make_unique<QtOneShotTimer>(), shell);
        sync->start();
        shellLogger().info(QStringLiteral("template sync timer started: pending templates are checked every hour"));
    };
    return ports;
}

QCoro::Task<void> runStartupTasks(QPointer<QObject> shell, StartupTaskPorts ports)
{
    if (!shell)
        co_return;
    if (ports.databaseOpened) {
        auto probe = ports.databaseOpened();
        const bool opened = co_await std::move(probe);
        if (!opened) {
            shellLogger().info(QStringLiteral("start-up tasks not run: the database did not open"));
            co_return;
        }
        if (!shell)
            co_return;
    }
    if (ports.sendQueuedReports && ports.queuedReportsSent && !ports.queuedReportsSent->value()) {
        ports.queuedReportsSent->set(true);
        ports.sendQueuedReports();
    }
    // The vault's state is local and quick to read: it comes first, so no screen offers to set up
    // a vault that exists while the prompt or the backup are still going. Its failure still ends
    // the tasks, after the prompt and the backup, which never depended on it.
    std::exception_ptr vaultFailure;
    try {
        co_await maybeInitVaultState(ports);
    } catch (...) {
        vaultFailure = std::current_exception();
    }
    if (!shell)
        co_return;
    if (ports.offerCrashReport) {
        auto offer = ports.offerCrashReport(shell.data());
        co_await std::move(offer);
        if (!shell)
            co_return;
    }
    co_await maybeShowCatchupDialog(shell, ports);
    if (!shell)
        co_return;
    co_await maybeRunAutoBackup(shell, ports);
    if (vaultFailure)
        std::rethrow_exception(vaultFailure);
    if (!shell)
        co_return;
    if (!ports.startPeriodicTemplateSync) {
        shellLogger().info(QStringLiteral("template sync timer not started: no messaging area in this shell"));
        co_return;
    }
    ports.startPeriodicTemplateSync(shell.data());
}

} // namespace tallyra
