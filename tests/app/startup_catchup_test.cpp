/*
 * Checks the order and the conditions of the start-up tasks: vault, missed flow runs, backup and
 * queued reports. Most tests call runStartupTasks() with ports from a Recorder, which note each
 * call as a line of text, so that a whole start-up can be compared with an expected list. Flags
 * shared between calls stand for one run of the program and decide what a second shell may repeat.
 * The last test uses the ports of the real providers instead and answers the prompt by clicking a
 * button.
 */
#include "app_test_support.h"
#include "app/providers.h"
#include "app/run_state.h"
#include "app/shell/startup_tasks.h"
#include "flows/domain/repository.h"
#include "flows/flows_module.h"
#include "flows/presentation/catchup_dialogs.h"
#include "platform/clock.h"
#include "schema/tallyra_database.h"
#include "shared/logging/fire_and_forget.h"
#include "support/run_task.h"
#include "flows/flows_module_internals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <stdexcept>

using namespace tallyra;
using test::runTask;

namespace {

// The list is taken by value because a coroutine can outlive its caller's arguments; a reference
// could dangle by the time it is read.
QCoro::Task<QList<PendingFlowRun>> pendingOf(QList<PendingFlowRun> runs, bool fail)
{
    // Thrown inside the coroutine, so the failure reaches the code that awaits the task and not
    // the port that made it.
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
    // Kept in the recorder and not in the ports: two calls of ports() share these flags, as two
    // shells in one run of the program do.
    RunFlag shown;
    RunFlag backupDone;

    // The ports hold pointers to this recorder, so it must outlive them and any batch still
    // running.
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
            // Takes the place of the progress dialog. Its destruction is what counts as closing,
            // and as the context of the connection below it also ends the progress notes.
            auto* shown = new QObject;
            QObject::connect(shown, &QObject::destroyed, [this] { steps << QStringLiteral("progress closed"); });
            QObject::connect(progress, &FlowEngineProgressNotifier::changed, shown,
                             [this](const FlowEngineProgress& value) {
                                 steps << QStringLiteral("progress %1/%2").arg(value.done).arg(value.total);
                             });
            // Ownership goes to the start-up step, so "progress closed" is noted when that step
            // lets go of the object.
            return std::unique_ptr<QObject>(shown);
        };
        ports.catchup.runPending = [this](CatchupStrategy strategy, QPointer<FlowEngineProgressNotifier> progress) {
            // The strategy is noted by its number. The expected lists below show 0 for runAll, 1
            // for latestOnly and 2 for skipAll.
            steps << QStringLiteral("run %1%2")
                         .arg(int(strategy))
                         .arg(progress ? QStringLiteral(" with progress") : QString());
            // Null when no progress is shown, as with skipAll, which is why its list ends in a
            // bare "run 2".
            if (progress)
                progress->set(FlowEngineProgress{1, 1, QString()});
            // The failure comes after the progress note, so a failed batch still leaves "progress
            // 1/1" in the list.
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
    // In "skip all", two missed runs give "prompt 2", while the 2 in "run 2" is the strategy. In
    // the last case "progress closed" stands before "reported": the progress must be gone before
    // the failure is told.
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
        // Set in each case, even when the evaluation failed or nothing was pending, so the
        // question counts as asked for this run.
        EXPECT_TRUE(recorder.shown.value());
        EXPECT_EQ(recorder.backups, 1) << "the backup runs after the catch-up, whatever it did";

        // Once per run: a second shell does not ask again.
        recorder.steps.clear();
        // New ports, but with the flags of the first call, which is what makes this a second shell
        // in the same run. Not even the evaluation is repeated.
        runTask(runStartupTasks(QPointer<QObject>(&shell), recorder.ports()));
        EXPECT_TRUE(recorder.steps.isEmpty());
    }
}

// A batch that goes on until the test ends it.
QCoro::Task<void> untilReleased(QObject* gate)
{
    // Resumes at the next change of the gate's name. Setting the name it already has sends no
    // signal and would release nothing.
    co_await qCoro(gate, &QObject::objectNameChanged);
}

// The vault's state is read before the prompt, and a chosen batch that takes long holds back
// neither the backup nor the end of the start-up tasks.
TEST(StartupCatchupTest, TheVaultComesFirstAndALongBatchDoesNotHoldTheOtherTasks)
{
    Recorder recorder;
    recorder.pending = {kMissed};
    recorder.choice = CatchupStrategy::runAll;
    QObject gate;
    StartupTaskPorts ports = recorder.ports();
    RunFlag vaultDone;
    ports.vaultStartupInitDone = &vaultDone;
    ports.initVault = [&recorder]() -> QCoro::Task<void> {
        recorder.steps << QStringLiteral("vault");
        co_return;
    };
    // Replaces the recorder's port, which would finish at once. The gate must outlive the batch
    // that waits on it.
    ports.catchup.runPending = [&recorder, &gate](CatchupStrategy, QPointer<FlowEngineProgressNotifier>) {
        recorder.steps << QStringLiteral("run");
        return untilReleased(&gate);
    };
    ports.autoBackup = [&recorder]() -> QCoro::Task<void> {
        recorder.steps << QStringLiteral("backup");
        co_return;
    };
    QObject shell;
    // Returns although the gate is still closed; if the start-up tasks awaited the batch, this
    // call would not come back.
    runTask(runStartupTasks(QPointer<QObject>(&shell), std::move(ports)));
    // The vault comes before the evaluation, and "backup" follows "run" directly. "progress
    // closed" is missing because the batch is still waiting.
    EXPECT_EQ(recorder.steps, QStringList({"vault", "evaluate", "prompt 1", "progress shown", "run", "backup"}));

    // The name changes from empty to "released", which wakes the batch. The event pass lets it run
    // to its end, where the progress object is destroyed.
    gate.setObjectName(QStringLiteral("released"));
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.steps.last(), QStringLiteral("progress closed"));
}

// After a database that did not open, no start-up task touches it.
TEST(StartupCatchupTest, NothingRunsWhenTheDatabaseDidNotOpen)
{
    Recorder recorder;
    recorder.pending = {kMissed};
    StartupTaskPorts ports = recorder.ports();
    // The other ports stay able to work, so an empty list of steps can only come from this answer.
    ports.databaseOpened = []() -> QCoro::Task<bool> { co_return false; };
    RunFlag vaultDone;
    ports.vaultStartupInitDone = &vaultDone;
    ports.initVault = [&recorder]() -> QCoro::Task<void> {
        recorder.steps << QStringLiteral("vault");
        co_return;
    };
    QObject shell;
    runTask(runStartupTasks(QPointer<QObject>(&shell), std::move(ports)));
    EXPECT_TRUE(recorder.steps.isEmpty()) << recorder.steps.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(recorder.backups, 0);
    EXPECT_FALSE(recorder.shown.value()) << "the next shell, after a retry that opens the file, still asks";
    // Unset like the flag above, so the vault is still read once a later shell finds the database
    // open.
    EXPECT_FALSE(vaultDone.value());
}

// The reports that earlier runs queued go out once per run, and only after the database opened:
// a shell built again later does not send them twice, and the one after a retry that opens the
// file still sends them.
TEST(StartupCatchupTest, QueuedReportsGoOutOncePerRunAfterTheDatabaseOpened)
{
    struct Case {
        const char* name;
        QList<bool> opens; // one shell each, sharing the run's flag
        int sends;
    };
    const Case cases[] = {
        {"opened", {true}, 1},
        {"a second shell", {true, true}, 1},
        {"not opened", {false}, 0},
        {"opened after a failed open", {false, true}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives outside the loop over the shells, while each shell gets a new recorder. This flag
        // alone carries over from one shell to the next.
        RunFlag sent;
        int sends = 0;
        for (const bool opens : c.opens) {
            Recorder recorder;
            StartupTaskPorts ports = recorder.ports();
            // Two lambdas have two different types, and the conditional operator needs one, so
            // each is wrapped in the same std::function.
            ports.databaseOpened = opens
                ? std::function<QCoro::Task<bool>()>([]() -> QCoro::Task<bool> { co_return true; })
                : std::function<QCoro::Task<bool>()>([]() -> QCoro::Task<bool> { co_return false; });
            ports.queuedReportsSent = &sent;
            ports.sendQueuedReports = [&sends] { ++sends; };
            QObject shell;
            runTask(runStartupTasks(QPointer<QObject>(&shell), std::move(ports)));
        }
        EXPECT_EQ(sends, c.sends);
        // In "opened after a failed open" the first shell must leave the flag unset; otherwise the
        // second would send nothing and the count would be 0 instead of 1.
        EXPECT_EQ(sent.value(), c.sends > 0);
    }
}

} // namespace

namespace {

// The shell's own ports over the application's wiring: the missed run of a stored flow is offered
// in the prompt over the shell's window, and the choice reaches the engine.
TEST(StartupCatchupTest, TheApplicationsPromptOffersTheMissedRunsAndHandsTheChoiceToTheEngine)
{
    test::TempHome home;
    Providers::Overrides overrides = test::overridesFor(home);
    // With a flow created on 1 March for day 5 of each month, a clock at 7 April leaves two missed
    // runs: 5 March and 5 April.
    overrides.clock = std::make_shared<ManualClock>(QDateTime(QDate(2025, 4, 7), QTime(12, 0), Qt::UTC));
    Providers providers(std::move(overrides));
    FlowFields fields;
    fields.nombre = QStringLiteral("Honorarios del 5");
    fields.trigger = TriggerSchedule::monthlyOnDay(5);
    fields.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    fields.updatedAt = fields.createdAt;
    const qint64 flow =
        runTask(internals(providers.flows()).repository()->create(providers.database(), Flow(fields), {}));

    QWidget shell;
    shell.show();
    bool finished = false;
    // The coroutine reaches its captures through this lambda object, so the lambda needs a name
    // and must live until the tasks have finished.
    auto run = [&]() -> QCoro::Task<void> {
        auto tasks = runStartupTasks(QPointer<QObject>(&shell), StartupTaskPorts::from(providers));
        co_await std::move(tasks);
        finished = true;
    };
    // Not awaited here: the tasks stop at the prompt until a button is pressed, and the press
    // comes from this same function further down.
    fireAndForget(run());
    CatchupDialog* dialog = nullptr;
    // The dialog is searched among the shell's children, which also checks that the prompt was
    // opened over the shell's window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = shell.findChild<CatchupDialog*>()) != nullptr; }, 10000));
    dialog->findChild<QPushButton*>(QStringLiteral("skipAllButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));

    // Read back from the database after the tasks ended, so the skipped runs are known to be
    // stored and not just dropped from the prompt.
    const QList<FlowRun> runs =
        runTask(internals(providers.flows()).runRepository()->listForFlow(providers.database(), flow));
    ASSERT_EQ(runs.size(), 2) << "the 5th of March and of April";
    for (const FlowRun& skipped : runs) {
        EXPECT_EQ(skipped.status(), FlowRunStatus::skipped);
        EXPECT_EQ(skipped.error(), QStringLiteral("user_dismissed"));
    }
    EXPECT_EQ(shell.findChild<FlowRunProgressDialog*>(), nullptr) << "skipping shows no progress";
}

} // namespace
