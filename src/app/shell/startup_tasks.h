#pragma once

#include "flows/application/flow_engine.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

class Providers;
class RunFlag;

// The start-up catch-up of the automation flows: the engine's side, and the prompt and progress
// screens that plug in over it.
struct CatchupPorts {
    // Queues the missed runs and lists every pending one (read once per run).
    std::function<QCoro::Task<QList<PendingFlowRun>>()> pendingRuns;
    // Shows the prompt over the shell and gives the user's choice; none when it closed without one.
    std::function<QCoro::Task<std::optional<CatchupStrategy>>(QObject* shell, QList<PendingFlowRun> pending)> choose;
    // Shows a batch's progress over the shell; it closes when the returned object is destroyed.
    std::function<std::unique_ptr<QObject>(QObject* shell, FlowEngineProgressNotifier* progress)> showProgress;
    // Processes the pending runs by the strategy (the engine's runPending).
    std::function<QCoro::Task<void>(CatchupStrategy strategy, QPointer<FlowEngineProgressNotifier> progress)>
        runPending;
    // Where a failed batch goes: the application's report of uncaught errors.
    std::function<void(std::exception_ptr error)> reportFailure;
    // Tells the user, over the shell, what they can do about a failed batch (a full disk).
    std::function<void(QObject* shell, QString text)> tellUser;
};

// What the shell's start-up tasks work with. Each flag lives for the whole run, so a shell
// built again later does not run a task that an earlier shell started.
struct StartupTaskPorts {
    // Whether the database opened; after a failed open no task runs. None runs them at once.
    std::function<QCoro::Task<bool>()> databaseOpened;
    // Sends, in the background, the error reports that earlier runs and failed opens queued; once
    // per run, after the database opened. A request brings up the keyring, the TLS libraries and
    // the proxy lookup, so it waits for the first page like the other tasks.
    RunFlag* queuedReportsSent = nullptr;
    std::function<void()> sendQueuedReports;
    // Offers to report an unclean end of the previous run over the shell, and completes when the
    // offer closes; at once when there is nothing to offer.
    std::function<QCoro::Task<void>(QObject* shell)> offerCrashReport;
    RunFlag* catchupDialogShown = nullptr;
    CatchupPorts catchup;
    RunFlag* autoBackupRunInSession = nullptr;
    // Writes an automatic backup when the last one is older than 18 hours; throws
    // AutoBackupNotMade when it wrote none.
    std::function<QCoro::Task<void>()> autoBackup;
    // Tells the user, over the shell, that no automatic backup was made and why.
    std::function<void(QObject* shell, QString text)> tellAutoBackupFailure;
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

// The start-up tasks in their order: the queued error reports (sent in the background), the
// vault initialisation, the crash report offer, the catch-up prompt (a chosen batch goes on by
// itself), the automatic backup and the template sync timer. `shell` going away stops the
// remaining steps.
QCoro::Task<void> runStartupTasks(QPointer<QObject> shell, StartupTaskPorts ports);

} // namespace tallyra
