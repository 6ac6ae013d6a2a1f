/*
 * Runs the flow screens and the catch-up dialogs against a real engine, whose only action handler
 * stops at a gate the test controls. A test starts a run, waits until the handler has been
 * entered, looks at the window while the run is held, then opens the gate and checks the stored
 * runs and the screens. Coroutines that cannot finish until the test acts are started with
 * fireAndForget and leave their result in an optional that the test polls.
 */
#include "flows_ui_fixture.h"

#include "flows/application/audience_resolver.h"
#include "flows/application/flow_engine.h"
#include "flows/domain/flow_action_dispatcher.h"
#include "flows/presentation/catchup_dialogs.h"
#include "flows/presentation/flow_runs_pages.h"
#include "flows/presentation/flows_list_page.h"
#include "client/infrastructure/sqlite_client_repository.h"
#include "ledger/application/consolidated_balance_service.h"
#include "ledger/infrastructure/sqlite_ledger_repository.h"
#include "shared/logging/fire_and_forget.h"
#include "shared/scoped_time_zone.h"
#include "support/run_task.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QPushButton>
#include <QTimeZone>
#include <QTreeView>

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using test::FlowsUiFixture;
using test::waitUntil;

// An action that, inside the run's transaction, waits for the test before it reports each member.
class GatedHandler final : public FlowActionHandler {
public:
    test::RunGate gate;
    // Turned on when a run reaches the handler and never turned off here, so a test that waits for
    // a second run must clear it first.
    bool entered = false;

    QCoro::Task<QList<FlowRunActionResult>> execute(db::Executor&, FlowAction, ResolvedAudience audience, Flow,
                                                    FlowRun) override
    {
        const QList<AudienceMember> members = audience.members;
        // Set before the wait, so a test that sees it knows the run has started and cannot finish
        // until the gate opens.
        entered = true;
        QCoro::Task<void> waiting = gate.wait();
        co_await std::move(waiting);
        QList<FlowRunActionResult> results;
        for (const AudienceMember& member : members) {
            FlowRunActionResult result;
            // Ties the result to its client, which lets the run's detail list the outcome under
            // the client's name.
            result.entityScope = clientEntityScope(member.client.id());
            result.status = FlowRunActionStatus::succeeded;
            results.append(result);
        }
        co_return results;
    }
};

// The fixture's database and stores with a real engine on top. The fixture comes first so that it
// outlives the window and the engine, which both use it.
struct EngineRig {
    FlowsUiFixture fx;
    QWidget window;
    std::shared_ptr<GatedHandler> handler = std::make_shared<GatedHandler>();
    std::shared_ptr<FlowEngine> engine;

    EngineRig()
    {
        auto clients = std::make_shared<SqliteClientRepository>();
        auto ledger = std::make_shared<SqliteLedgerRepository>();
        auto balances = std::make_shared<ConsolidatedBalanceService>(ledger, clients, fx.database());
        auto resolver = std::make_shared<ClientAudienceResolver>(clients, balances);
        // Only fee accrual has a handler, so the flows in these tests are built with
        // accrualAction().
        auto dispatcher = std::make_shared<FlowActionDispatcher>(
            FlowActionDispatcher::Handlers{{FlowActionKind::accrueRecurringFees, handler}});
        // The clock belongs to the fixture. The empty deleter lets the engine share it without
        // ever deleting it.
        engine = std::make_shared<FlowEngine>(fx.database(), fx.flowStore(), fx.runStore(), dispatcher, resolver,
                                              std::shared_ptr<const Clock>(&fx.clock(), [](const Clock*) {}));
        // Sends a run started from a screen to the real engine, along with the fixture's progress.
        // It captures this, so the rig must stay where it was built.
        fx.runOneScript = [this](qint64 runId) -> QCoro::Task<void> {
            QCoro::Task<FlowRunSummary> run = engine->runOne(runId, fx.runProgress);
            co_await std::move(run);
        };
        window.resize(1000, 700);
        window.show();
    }
};

// Reads the flows and leaves their number in `into`, which stays empty until the read is over. It
// takes pointers because it goes on after the call has returned; what they point to must live
// until then.
QCoro::Task<void> countFlows(FlowRepository* flows, db::Executor* database, std::optional<qsizetype>* into)
{
    QCoro::Task<QList<Flow>> read = flows->listAll(*database);
    const QList<Flow> all = co_await std::move(read);
    *into = all.size();
}

TEST(FlowScreensWithTheEngine, ALongManualRunKeepsTheWindowLiveAndEndsOnItsDetail)
{
    EngineRig rig;
    rig.fx.addClient(QStringLiteral("Ana María Rodríguez"));
    rig.fx.addClient(QStringLiteral("Bruno Sánchez"));
    const qint64 flow = rig.fx.addFlow(QStringLiteral("Devengamiento mensual"), TriggerSchedule::monthlyOnDay(5),
                                       {test::accrualAction()});
    auto* page = new FlowsListPage(rig.fx.deps(), &rig.window);
    page->resize(1000, 700);
    ASSERT_TRUE(waitUntil([&] { return page->shown() == FlowsListPage::Shown::list; }));
    page->runNow(flow);
    // From here the run is inside its transaction and stays there until the gate opens.
    ASSERT_TRUE(waitUntil([&] { return rig.handler->entered; }));

    // The run holds the database: a read from elsewhere waits for it, while the window shows the
    // progress and goes on serving its events.
    std::optional<qsizetype> counted;
    fireAndForget(countFlows(&rig.fx.flows(), &rig.fx.database(), &counted));
    auto* progress = rig.window.findChild<FlowRunProgressDialog*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    int served = 0;
    for (int turn = 0; turn < 20; ++turn) {
        // A queued call runs only when the event loop turns, so 20 served out of 20 means the
        // window was never blocked by the held run.
        QMetaObject::invokeMethod(&rig.window, [&] { ++served; }, Qt::QueuedConnection);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(served, 20);
    // The read was started before those 20 turns and still has no answer, since the run has not
    // let go of the database.
    EXPECT_FALSE(counted.has_value());

    rig.handler->gate.open();
    ASSERT_TRUE(waitUntil([&] { return !page->isRunning(flow); }));
    ASSERT_TRUE(waitUntil([&] { return counted.has_value(); }));
    EXPECT_EQ(*counted, 1);
    const QList<FlowRun> runs = test::runTask(rig.fx.runs().listForFlow(rig.fx.database(), flow));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.first().status(), FlowRunStatus::succeeded);
    // The screen goes to the detail once, with the id of the run just stored.
    ASSERT_EQ(rig.fx.navigations().size(), 1);
    EXPECT_EQ(rig.fx.navigations().first(), QStringLiteral("/settings/flows/%1/runs/%2").arg(flow).arg(runs.first().id()));

    // The detail lists each client's result and can run the flow again.
    auto* detail = new FlowRunDetailPage(rig.fx.deps(), runs.first().id(), &rig.window);
    ASSERT_TRUE(waitUntil([&] { return detail->shown() == FlowRunDetailPage::Shown::detail; }));
    QAbstractItemModel* results = detail->resultsView()->model();
    // Results are a tree: one top row per outcome, here "OK (2)", with its clients as children.
    ASSERT_EQ(results->rowCount(), 1);
    const QModelIndex ok = results->index(0, 0);
    EXPECT_EQ(ok.data().toString(), QStringLiteral("OK (2)"));
    EXPECT_EQ(results->index(0, 0, ok).data().toString(), QStringLiteral("Ana María Rodríguez"));
    EXPECT_EQ(results->index(1, 0, ok).data().toString(), QStringLiteral("Bruno Sánchez"));
    // Still true from the first run. Left so, the next wait would pass at once and the gate could
    // be opened before the second run had reached it.
    rig.handler->entered = false;
    detail->rerun();
    ASSERT_TRUE(waitUntil([&] { return rig.handler->entered; }));
    rig.handler->gate.open();
    ASSERT_TRUE(waitUntil([&] { return !detail->isRunning(); }));
    // Running again adds a second run and leaves the first in the history.
    EXPECT_EQ(test::runTask(rig.fx.runs().listForFlow(rig.fx.database(), flow)).size(), 2);
}

// "Ejecutar ahora" late on the last day of a month: the run is for the studio's day, whatever the
// UTC day already is, so its fees and messages name the studio's month.
TEST(FlowScreensWithTheEngine, ARunStartedByHandIsDatedTheStudiosToday)
{
    // A studio time zone, the instant the run is started, given in UTC, and the day the run must
    // carry.
    struct Case {
        const char* zone;
        QDateTime now;
        QDate day;
    };
    // Buenos Aires is three hours behind UTC, so 02:30 on 1 April is still 23:30 on 31 March
    // there. Tokyo is nine ahead, so 15:30 on 31 March is already 00:30 on 1 April. In UTC the two
    // days agree.
    const Case cases[] = {
        {"America/Argentina/Buenos_Aires", QDateTime(QDate(2025, 4, 1), QTime(2, 30), QTimeZone::utc()), QDate(2025, 3, 31)},
        {"UTC", QDateTime(QDate(2025, 3, 31), QTime(23, 30), QTimeZone::utc()), QDate(2025, 3, 31)},
        {"Asia/Tokyo", QDateTime(QDate(2025, 3, 31), QTime(15, 30), QTimeZone::utc()), QDate(2025, 4, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // Set before the rig is built, and declared first so that the rig is gone before it ends.
        const test::ScopedTimeZone zone(c.zone);
        EngineRig rig;
        rig.fx.clock().set(c.now);
        rig.fx.addClient(QStringLiteral("Ana María Rodríguez"));
        const qint64 flow = rig.fx.addFlow(QStringLiteral("Devengamiento mensual"), TriggerSchedule::monthlyOnDay(5),
                                           {test::accrualAction()});
        auto* page = new FlowsListPage(rig.fx.deps(), &rig.window);
        ASSERT_TRUE(waitUntil([&] { return page->shown() == FlowsListPage::Shown::list; }));
        page->runNow(flow);
        ASSERT_TRUE(waitUntil([&] { return rig.handler->entered; }));
        rig.handler->gate.open();
        ASSERT_TRUE(waitUntil([&] { return !page->isRunning(flow); }));
        const QList<FlowRun> runs = test::runTask(rig.fx.runs().listForFlow(rig.fx.database(), flow));
        ASSERT_EQ(runs.size(), 1);
        // The date is stored as midnight UTC of the studio's day. It stands for a calendar day,
        // not for the moment the run began.
        EXPECT_EQ(runs.first().scheduledFor(), QDateTime(c.day, QTime(0, 0), QTimeZone::utc()));
    }
}

// Leaves the user's answer in `into`. The outer optional says whether the dialog has ended; the
// inner one holds the choice, and is empty when it ended without one.
QCoro::Task<void> ask(QWidget* over, QList<PendingFlowRun> pending, std::optional<std::optional<CatchupStrategy>>* into)
{
    QCoro::Task<std::optional<CatchupStrategy>> asking = askCatchupStrategy(over, std::move(pending));
    *into = co_await std::move(asking);
}

// The object name of a button and the strategy it must give.
struct ChoiceCase {
    const char* button;
    CatchupStrategy strategy;
};

class CatchupPrompt : public testing::TestWithParam<ChoiceCase> {};

// Follows one choice from the button to the engine: the missed runs are queued, the dialog is
// answered, and the strategy it gave is run to its end.
TEST_P(CatchupPrompt, GivesTheChosenStrategyForTheEngine)
{
    EngineRig rig;
    // Created on 5 March, caught up on 7 June: four missed runs.
    rig.fx.clock().set(QDateTime(QDate(2025, 3, 5), QTime(12, 0), QTimeZone::utc()));
    const qint64 flow = rig.fx.addFlow(QStringLiteral("Devengamiento mensual"), TriggerSchedule::monthlyOnDay(5),
                                       {test::accrualAction()});
    rig.fx.clock().set(QDateTime(QDate(2025, 6, 7), QTime(12, 0), QTimeZone::utc()));
    // The due days are 5 March, 5 April, 5 May and 5 June. The day of creation counts too,
    // although the flow was created at noon.
    const QList<PendingFlowRun> pending = test::runTask(rig.engine->evaluateAndQueueCatchups());
    ASSERT_EQ(pending.size(), 4);

    std::optional<std::optional<CatchupStrategy>> chosen;
    // Not awaited, because it ends only after the click further down.
    fireAndForget(ask(&rig.window, pending, &chosen));
    CatchupDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = rig.window.findChild<CatchupDialog*>()) != nullptr; }));
    EXPECT_EQ(dialog->findChildren<QLabel*>(QStringLiteral("catchupRowDate")).size(), 4);
    dialog->findChild<QPushButton*>(QString::fromUtf8(GetParam().button))->click();
    ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
    ASSERT_EQ(*chosen, GetParam().strategy);

    if (GetParam().strategy == CatchupStrategy::skipAll) {
        // The gate is never opened on this path, so the call could not return if any run reached
        // the handler.
        test::runTask(rig.engine->runPending(CatchupStrategy::skipAll));
        for (const FlowRun& run : test::runTask(rig.fx.runs().listForFlow(rig.fx.database(), flow)))
            EXPECT_EQ(run.status(), FlowRunStatus::skipped);
        EXPECT_EQ(rig.window.findChild<FlowRunProgressDialog*>(), nullptr);
        return;
    }
    // The batch's progress follows the engine until its guard goes.
    FlowEngineProgressNotifier notifier;
    // The returned object keeps the progress dialog up; letting go of it is what closes the
    // dialog.
    std::unique_ptr<QObject> shown = showBatchProgress(&rig.window, &notifier);
    auto* progress = rig.window.findChild<FlowRunProgressDialog*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->flowNameText(), QStringLiteral("Procesando…"));
    std::optional<QList<FlowRunSummary>> done;
    // Everything is passed as a parameter instead of captured: parameters are kept in the
    // coroutine, while captures would die with the temporary lambda at the end of this statement.
    fireAndForget([](std::shared_ptr<FlowEngine> engine, CatchupStrategy strategy, FlowEngineProgressNotifier* notify,
                     std::optional<QList<FlowRunSummary>>* into) -> QCoro::Task<void> {
        QCoro::Task<QList<FlowRunSummary>> batch = engine->runPending(strategy, notify);
        *into = co_await std::move(batch);
    }(rig.engine, GetParam().strategy, &notifier, &done));
    ASSERT_TRUE(waitUntil([&] { return rig.handler->entered; }));
    EXPECT_EQ(progress->flowNameText(), QStringLiteral("Devengamiento mensual"));
    // The total follows the strategy. All four runs belong to one flow, so the latest alone makes
    // 1 and running all makes 4.
    EXPECT_EQ(progress->countText(), QStringLiteral("0 / %1").arg(GetParam().strategy == CatchupStrategy::runAll ? 4 : 1));
    // Each run waits for the gate in turn.
    while (!done) {
        // Opened again on each turn, since with runAll four runs stop here one after another.
        rig.handler->gate.open();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The engine has finished but the guard is still held: the dialog stays, back to its
    // placeholder.
    EXPECT_EQ(progress->flowNameText(), QStringLiteral("Procesando…"));
    // Becomes null if the dialog is deleted, so the wait below accepts a deleted dialog as well as
    // a hidden one.
    QPointer<FlowRunProgressDialog> closing = progress;
    shown.reset();
    EXPECT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(Choices, CatchupPrompt,
                         testing::Values(ChoiceCase{"runAllButton", CatchupStrategy::runAll},
                                         ChoiceCase{"latestOnlyButton", CatchupStrategy::latestOnly},
                                         ChoiceCase{"skipAllButton", CatchupStrategy::skipAll}));

// Uses one made-up pending run and no engine: it checks only that an unanswered dialog gives no
// strategy.
TEST(CatchupPrompt, ClosedWithoutAChoiceLeavesTheRunsPending)
{
    QWidget window;
    window.show();
    std::optional<std::optional<CatchupStrategy>> chosen;
    fireAndForget(ask(&window, {PendingFlowRun{.runId = 1, .flowId = 1, .flowName = QStringLiteral("F"),
                                                .scheduledFor = QDateTime(QDate(2025, 3, 5), QTime(0, 0), QTimeZone::utc())}}, &chosen));
    CatchupDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = window.findChild<CatchupDialog*>()) != nullptr; }));
    // Escape or a tap outside do not close it; only its end does.
    dialog->reject();
    QCoreApplication::processEvents();
    // reject() is what Escape calls, and the asking coroutine must still be waiting after it.
    EXPECT_FALSE(chosen.has_value());
    // Deleting the dialog stands for its end, for instance with its window. The waiting coroutine
    // must then resume with an empty choice and not hang.
    delete dialog;
    ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, std::nullopt);
}

} // namespace
} // namespace tallyra
