#include "app/shell/startup_tasks.h"

#include "app/providers.h"
#include "app/shell/periodic_template_sync.h"
#include "design_system/feedback/one_shot_timer.h"
#include "app/run_state.h"
#include "settings/backup/application/backup_service.h"
#include "settings/settings_module.h"
#include "shared/logging/logger.h"
#include "vault/vault_module.h"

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

QCoro::Task<void> maybeShowCatchupDialog(StartupTaskPorts& ports)
{
    if (!claim(ports.catchupDialogShown))
        co_return;
    // Without automation flows there are no missed runs to offer.
    shellLogger().info(QStringLiteral("catch-up prompt skipped: automation flows are not available in this version"));
}

QCoro::Task<void> maybeRunAutoBackup(StartupTaskPorts& ports)
{
    if (!claim(ports.autoBackupRunInSession))
        co_return;
    if (!ports.autoBackup)
        co_return;
    try {
        auto backup = ports.autoBackup();
        co_await std::move(backup);
    } catch (...) {
        // Background work: the user sees nothing, the log keeps the failure.
        shellLogger().warning(QStringLiteral("automatic backup on start-up failed"), std::current_exception());
    }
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

} // namespace

StartupTaskPorts StartupTaskPorts::from(Providers& providers)
{
    StartupTaskPorts ports;
    ports.catchupDialogShown = &providers.runFlags().catchupDialogShown;
    ports.autoBackupRunInSession = &providers.runFlags().autoBackupRunInSession;
    Providers* source = &providers;
    ports.autoBackup = [source]() -> QCoro::Task<void> {
        return source->settings().backupService().autoBackupOnStartup();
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
    co_await maybeShowCatchupDialog(ports);
    if (!shell)
        co_return;
    co_await maybeRunAutoBackup(ports);
    if (!shell)
        co_return;
    co_await maybeInitVaultState(ports);
    if (!shell)
        co_return;
    if (!ports.startPeriodicTemplateSync) {
        shellLogger().info(QStringLiteral("template sync timer not started: no messaging area in this shell"));
        co_return;
    }
    ports.startPeriodicTemplateSync(shell.data());
}

} // namespace tallyra
