#include "app/run_state.h"
#include "app/shell/startup_tasks.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>

#include <stdexcept>

using namespace tallyra;
using test::runTask;

namespace {

QCoro::Task<QList<PendingFlowRun>> pendingOf(QList<PendingFlowRun> runs, bool fail)
{
    if (fail)
        throw std::runtime_error("flows table unreadable");
    co_return runs;
}

QCoro::Task<void> finished(bool fail)
{
    if (fail)
        throw std::runtime_error("disk I/O error");
    co_return;
}

QCoro::Task<std::optional<CatchupStrategy>> choiceOf(std::optional<CatchupStrategy> choice)
{
    co_return choice;
}

// What the catch-up step did with the ports, in order.
struct Recorder {
    QStringList steps;
    QList<PendingFlowRun> pending;
    bool failEvaluation = false;
    bool failBatch = false;
    std::optional<CatchupStrategy> choice;
    int backups = 0;
    RunFlag shown;
    RunFlag backupDone;

    StartupTaskPorts ports()
    {
        StartupTaskPorts ports;
        ports.catchupDialogShown = &shown;
        ports.autoBackupRunInSession = &backupDone;
        ports.autoBackup = [this]() -> QCoro::Task<void> {
            ++backups;
            return finished(false);
        };
        ports.catchup.pendingRuns = [this] {
            steps << QStringLiteral("evaluate");
            return pendingOf(pending, failEvaluation);
        };
        ports.catchup.choose = [this](QObject*, QList<PendingFlowRun> lines) {
            steps << QStringLiteral("prompt %1").arg(lines.size());
            return choiceOf(choice);
        };
        ports.catchup.showProgress = [this](QObject*, FlowEngineProgressNotifier* progress) {
            steps << QStringLiteral("progress shown");
            auto* shown = new QObject;
            QObject::connect(shown, &QObject::destroyed, [this] { steps << QStringLiteral("progress closed"); });
            QObject::connect(progress, &FlowEngineProgressNotifier::changed, shown,
                             [this](const FlowEngineProgress& value) {
                                 steps << QStringLiteral("progress %1/%2").arg(value.done).arg(value.total);
                             });
            return std::unique_ptr<QObject>(shown);
        };
        ports.catchup.runPending = [this](CatchupStrategy strategy, QPointer<FlowEngineProgressNotifier> progress) {
            steps << QStringLiteral("run %1%2")
                         .arg(int(strategy))
                         .arg(progress ? QStringLiteral(" with progress") : QString());
            if (progress)
                progress->set(FlowEngineProgress{1, 1, QString()});
            return finished(failBatch);
        };
        ports.catchup.reportFailure = [this](std::exception_ptr) { steps << QStringLiteral("reported"); };
        return ports;
    }
};

const PendingFlowRun kMissed{7, 3, QStringLiteral("Honorarios"), QDateTime(QDate(2025, 3, 5), QTime(0, 0), Qt::UTC)};

TEST(StartupCatchupTest, TheChoiceDecidesWhatRunsAndAFailedBatchStillLetsTheOtherTasksRun)
{
    struct Case {
        const char* name;
        QList<PendingFlowRun> pending;
        bool failEvaluation;
        std::optional<CatchupStrategy> choice;
        bool failBatch;
        QStringList steps;
    };
    const QList<Case> cases = {
        {"nothing pending", {}, false, CatchupStrategy::runAll, false, {"evaluate"}},
        {"evaluation fails", {kMissed}, true, CatchupStrategy::runAll, false, {"evaluate"}},
        {"closed without a choice", {kMissed}, false, std::nullopt, false, {"evaluate", "prompt 1"}},
        {"skip all", {kMissed, kMissed}, false, CatchupStrategy::skipAll, false, {"evaluate", "prompt 2", "run 2"}},
        {"run all",
         {kMissed},
         false,
         CatchupStrategy::runAll,
         false,
         {"evaluate", "prompt 1", "progress shown", "run 0 with progress", "progress 1/1", "progress closed"}},
        {"latest only fails",
         {kMissed},
         false,
         CatchupStrategy::latestOnly,
         true,
         {"evaluate", "prompt 1", "progress shown", "run 1 with progress", "progress 1/1", "progress closed",
          "reported"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        recorder.pending = c.pending;
        recorder.failEvaluation = c.failEvaluation;
        recorder.choice = c.choice;
        recorder.failBatch = c.failBatch;
        QObject shell;
        runTask(runStartupTasks(QPointer<QObject>(&shell), recorder.ports()));
        EXPECT_EQ(recorder.steps, c.steps);
        EXPECT_TRUE(recorder.shown.value());
        EXPECT_EQ(recorder.backups, 1) << "the backup runs after the catch-up, whatever it did";

        // Once per run: a second shell does not ask again.
        recorder.steps.clear();
        runTask(runStartupTasks(QPointer<QObject>(&shell), recorder.ports()));
        EXPECT_TRUE(recorder.steps.isEmpty());
    }
}

} // namespace
