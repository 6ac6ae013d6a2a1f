#include "app/shell/startup_tasks.h"

#include "app/providers.h"
#include "app/run_state.h"
#include "settings/backup/application/backup_service.h"
#include "settings/settings_module.h"
#include "shared/logging/logger.h"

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
    shellLogger().info(QStringLiteral("vault initialisation skipped: the credential vault is not available in this version"));
    shellLogger().info(
        QStringLiteral("template sync timer not started: WhatsApp messaging is not available in this version"));
}

} // namespace tallyra
