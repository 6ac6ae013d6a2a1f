#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

namespace tallyra {

class Providers;
class RunFlag;

// What the shell's start-up tasks work with. Each flag lives for the whole run, so a shell
// built again later does not run a task that an earlier shell started.
struct StartupTaskPorts {
    RunFlag* catchupDialogShown = nullptr;
    RunFlag* autoBackupRunInSession = nullptr;
    // Writes an automatic backup when the last one is older than 18 hours.
    std::function<QCoro::Task<void>()> autoBackup;
    RunFlag* vaultStartupInitDone = nullptr;
    // Reads the master key row: the vault becomes locked or stays not initialised.
    std::function<QCoro::Task<void>()> initVault;
    // The stored auto-lock delay, and where it goes.
    std::function<QCoro::Task<int>()> readAutoLockSeconds;
    std::function<void(int seconds)> applyAutoLockSeconds;
    // Starts the shell's hourly sync of the templates awaiting approval, unless that shell runs
    // one already.
    std::function<void(QObject* shell)> startPeriodicTemplateSync;

    static StartupTaskPorts from(Providers& providers);
};

// The start-up tasks in their order: the catch-up prompt, the automatic backup, the vault
// initialisation and the template sync timer. `shell` going away stops the remaining steps.
QCoro::Task<void> runStartupTasks(QPointer<QObject> shell, StartupTaskPorts ports);

} // namespace tallyra
