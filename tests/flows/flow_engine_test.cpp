/*
 * Drives the flow engine against a rig that carries a database and a settable clock. Runs are
 * queued, either by the catch-up for missed monthly dates or by hand, then processed singly or as
 * a batch, and the stored runs, action results and ledger rows are read back. Two tables of cases
 * cover the dates a catch-up lists and what each strategy does with them. Two handlers defined
 * here take the place of real ones in engines the tests build themselves: one fails a run midway,
 * the other looks at the event loop from inside a run's transaction.
 */
#include "flows_rig.h"

#include "flows/application/actions/accrue_recurring_fees_action.h"
#include "flows/application/audience_resolver.h"
#include "flows/domain/flow_action_dispatcher.h"
#include "ledger/ledger_module.h"
#include "shared/logging/fire_and_forget.h"
#include "flows/flows_module_internals.h"
#include "support/wait_until.h"

#include <QTimer>

using namespace tallyra;
using test::FlowsRig;
using test::runTask;
using test::utcDay;

namespace {

// Keeps the order of the list, so comparing the result checks that the engine lists the oldest
// date first as well as which dates it lists.
QList<QDateTime> datesOf(const QList<PendingFlowRun>& pending)
{
    QList<QDateTime> dates;
    for (const PendingFlowRun& run : pending)
        dates << run.scheduledFor;
    return dates;
}

// Days of the month the catch-up is asked on, and what it must list afterwards.
struct CatchupCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    // Where the catch-up starts when the flow has no stored run: dates before this day are not
    // listed.
    QDateTime createdAt;
    QDateTime now;
    // A run already stored before the catch-up (a manual one), if any.
    std::optional<QDateTime> earlierRun;
    // Oldest first; the comparison is between ordered lists.
    QList<QDateTime> expected;
};

class CatchupTest : public ::testing::TestWithParam<CatchupCase> {};

TEST_P(CatchupTest, QueuesEveryMissedDateOnce)
{
    // The clock is fixed at the case's moment when the rig is built, so the dates depend on the
    // table and not on the day the tests run.
    const CatchupCase& c = GetParam();
    FlowsRig rig(c.now);
    const qint64 flow = rig.addFlow(QStringLiteral("Honorarios del 5"), TriggerSchedule::monthlyOnDay(5), {},
                                    Audience(ClientsListFilter(), BalanceCondition::todos), c.createdAt);
    // Set only when the case stores a manual run; the row count at the end adds one for it.
    std::optional<qint64> earlier;
    if (c.earlierRun) {
        // Written straight through the repository because queueManualRun dates a run by the
        // engine's clock, while this one needs a date in the past.
        FlowRunFields manual;
        manual.flowId = flow;
        manual.scheduledFor = *c.earlierRun;
        // A finished status keeps this run out of the pending list, which then holds only what the
        // catch-up queued.
        manual.status = FlowRunStatus::succeeded;
        earlier = runTask(internals(rig.flows()).runRepository()->create(rig.db(), FlowRun(manual)));
    }

    const QList<PendingFlowRun> pending = runTask(rig.engine().evaluateAndQueueCatchups());
    EXPECT_EQ(datesOf(pending), c.expected);
    for (const PendingFlowRun& line : pending) {
        EXPECT_EQ(line.flowName, QStringLiteral("Honorarios del 5"));
        EXPECT_EQ(line.flowId, flow);
    }
    // Asked again the same day, nothing new is queued.
    EXPECT_EQ(runTask(rig.engine().evaluateAndQueueCatchups()), pending);
    // Counts every stored run, so a duplicate from the second call would show even if the list hid
    // it. For aManualRunMovesTheStart this is one caught-up run plus the manual one, 2 rows.
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM flow_run")), pending.size() + (earlier ? 1 : 0));
}

// The creation day itself counts: a flow made at 23:59 on 5 March still gets 5 March. In
// aManualRunMovesTheStart the flow exists since 1 March, but the run stored for 10 March moves the
// start past 5 March, so only 5 April is listed. In yearEnd 5 December lies before the creation,
// and 5 January is due from its first instant, midnight UTC.
INSTANTIATE_TEST_SUITE_P(
    Dates, CatchupTest,
    ::testing::Values(CatchupCase{"createdOnTheTriggerDay",
                                  QDateTime(QDate(2025, 3, 5), QTime(23, 59), Qt::UTC),
                                  QDateTime(QDate(2025, 3, 5), QTime(23, 59, 30), Qt::UTC),
                                  std::nullopt,
                                  {utcDay(2025, 3, 5)}},
                      // 01:00 UTC on the 6th is the evening of the 5th at UTC-3: the 5th has passed in UTC.
                      CatchupCase{"createdTheDayAfterInUtc",
                                  QDateTime(QDate(2025, 3, 6), QTime(1, 0), Qt::UTC),
                                  QDateTime(QDate(2025, 4, 4), QTime(23, 0), Qt::UTC),
                                  std::nullopt,
                                  {}},
                      CatchupCase{"monthsWithoutRuns",
                                  QDateTime(QDate(2025, 3, 5), QTime(8, 0), Qt::UTC),
                                  QDateTime(QDate(2025, 6, 7), QTime(9, 0), Qt::UTC),
                                  std::nullopt,
                                  {utcDay(2025, 3, 5), utcDay(2025, 4, 5), utcDay(2025, 5, 5), utcDay(2025, 6, 5)}},
                      CatchupCase{"aManualRunMovesTheStart",
                                  QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC),
                                  QDateTime(QDate(2025, 4, 6), QTime(9, 0), Qt::UTC),
                                  utcDay(2025, 3, 10),
                                  {utcDay(2025, 4, 5)}},
                      CatchupCase{"yearEnd",
                                  QDateTime(QDate(2025, 12, 20), QTime(8, 0), Qt::UTC),
                                  QDateTime(QDate(2026, 1, 5), QTime(0, 0), Qt::UTC),
                                  std::nullopt,
                                  {utcDay(2026, 1, 5)}}),
    [](const ::testing::TestParamInfo<CatchupCase>& info) { return std::string(info.param.name); });

// Being switched off stops the catch-up from queueing dates, but not a run asked for by hand, nor
// the processing of runs already pending.
TEST(FlowEngineTest, DisabledFlowsGetNoNewRunsButTheirPendingOnesAreListedAndProcessed)
{
    FlowsRig rig(test::atStudioTime(QDate(2025, 6, 7), QTime(9, 0)));
    // The last argument switches the flow off. Created on 1 March and asked on 7 June, an enabled
    // flow would have four missed dates, so a list of one shows that none of them was queued.
    const qint64 off = rig.addFlow(QStringLiteral("Apagado"), TriggerSchedule::monthlyOnDay(5), {},
                                   Audience(ClientsListFilter(), BalanceCondition::todos), utcDay(2025, 3, 1), false);
    const qint64 manual = runTask(rig.engine().queueManualRun(off));
    const QList<PendingFlowRun> pending = runTask(rig.engine().evaluateAndQueueCatchups());
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.front().runId, manual);
    // A manual run carries the clock's calendar day, without the 09:00 at which it was asked for.
    EXPECT_EQ(pending.front().scheduledFor, utcDay(2025, 6, 7));

    // The batch returns one summary per executed run, so even a flow with nothing to do yields an
    // entry, with zeros.
    EXPECT_EQ(runTask(rig.engine().runPending(CatchupStrategy::runAll)), QList<FlowRunSummary>{FlowRunSummary{}});
    EXPECT_EQ(rig.run(manual).status(), FlowRunStatus::succeeded) << "a flow without actions succeeds with 0/0/0";
    EXPECT_TRUE(runTask(rig.engine().evaluateAndQueueCatchups()).isEmpty());
}

// The rig starts without flows, so both ids are unknown. The empty table shows that the flow is
// looked up before the run is inserted; running an unknown run has its own exception.
TEST(FlowEngineTest, AManualRunOfAMissingFlowIsRefusedBeforeAnythingIsStored)
{
    FlowsRig rig;
    EXPECT_THROW(runTask(rig.engine().queueManualRun(404)), FlowNotFoundException);
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM flow_run")), 0);
    EXPECT_THROW(runTask(rig.engine().runOne(77)), FlowRunNotFoundException);
}

// The three choices of the prompt over the same four missed months.
struct StrategyCase {
    const char* name;
    CatchupStrategy strategy;
    QList<FlowRunStatus> statuses; // of the runs of 03-05, 04-05, 05-05, 06-05
    // The code stored as the error of a skipped run. It is compared only for skipped runs, so
    // runAll leaves it unset.
    std::optional<QString> skipCode;
    // How many runs are really carried out. With one client and one assignment it is also the
    // number of ledger entries expected.
    qsizetype executed;
};

class CatchupStrategyTest : public ::testing::TestWithParam<StrategyCase> {};

TEST_P(CatchupStrategyTest, ProcessesThePendingRunsAsChosen)
{
    const StrategyCase& c = GetParam();
    FlowsRig rig(QDateTime(QDate(2025, 6, 7), QTime(9, 0), Qt::UTC));
    const qint64 client = rig.addClient(QStringLiteral("Bodega Ñandú SRL"));
    // One client with one assignment gives each executed run exactly one thing to accrue, hence
    // the summary {1, 0, 0} and one ledger row per run.
    rig.addAssignment(client, rig.addService(QStringLiteral("Liquidación IVA"), 1500000));
    rig.addFlow(QStringLiteral("Honorarios"), TriggerSchedule::monthlyOnDay(5), {test::accrualAction()},
                Audience(ClientsListFilter(), BalanceCondition::todos), utcDay(2025, 3, 5));
    const QList<PendingFlowRun> pending = runTask(rig.engine().evaluateAndQueueCatchups());
    // Must stop the test on failure: the loop below indexes the case's four statuses by position
    // in this list.
    ASSERT_EQ(pending.size(), 4);

    const QList<FlowRunSummary> summaries = runTask(rig.engine().runPending(c.strategy));
    // Skipped runs yield no summary: latestOnly handles four pending runs and returns one.
    EXPECT_EQ(summaries.size(), c.executed);
    for (const FlowRunSummary& summary : summaries)
        EXPECT_EQ(summary, (FlowRunSummary{1, 0, 0}));
    // The list was taken before the batch ran and is ordered by date, so position i here matches
    // position i in the case's statuses, 5 March first.
    for (qsizetype i = 0; i < pending.size(); ++i) {
        SCOPED_TRACE(i);
        const FlowRun run = rig.run(pending[i].runId);
        EXPECT_EQ(run.status(), c.statuses[i]);
        // A skipped run is closed with a finish time just like an executed one.
        EXPECT_TRUE(run.finishedAt());
        if (run.status() == FlowRunStatus::skipped) {
            EXPECT_EQ(run.error(), c.skipCode);
        }
    }
    // Each executed run accrued its own month.
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM ledger_entry WHERE source_job_run_id IS NOT NULL")),
              c.executed);
    // Skipping settles a date for good: its stored run keeps the catch-up from queueing the same
    // month again.
    EXPECT_TRUE(runTask(rig.engine().evaluateAndQueueCatchups()).isEmpty());
}

// The two strategies that skip store different codes, so a stored run still tells whether a later
// date replaced it or the user dismissed the whole batch.
INSTANTIATE_TEST_SUITE_P(Choices, CatchupStrategyTest,
                         ::testing::Values(StrategyCase{"runAll",
                                                        CatchupStrategy::runAll,
                                                        {FlowRunStatus::succeeded, FlowRunStatus::succeeded,
                                                         FlowRunStatus::succeeded, FlowRunStatus::succeeded},
                                                        std::nullopt,
                                                        4},
                                           StrategyCase{"latestOnly",
                                                        CatchupStrategy::latestOnly,
                                                        {FlowRunStatus::skipped, FlowRunStatus::skipped,
                                                         FlowRunStatus::skipped, FlowRunStatus::succeeded},
                                                        QStringLiteral("catchup_latest_only"),
                                                        1},
                                           StrategyCase{"skipAll",
                                                        CatchupStrategy::skipAll,
                                                        {FlowRunStatus::skipped, FlowRunStatus::skipped,
                                                         FlowRunStatus::skipped, FlowRunStatus::skipped},
                                                        QStringLiteral("user_dismissed"),
                                                        0}),
                         [](const ::testing::TestParamInfo<StrategyCase>& info) {
                             return std::string(info.param.name);
                         });

// latestOnly chooses per flow and not over the whole batch: of four pending runs, three are
// executed, one for each flow, and the extra run of the first flow is skipped.
TEST(FlowEngineTest, TheProgressFollowsTheBatchAndLatestOnlyKeepsTheFirstOfEqualDates)
{
    FlowsRig rig(QDateTime(QDate(2025, 3, 20), QTime(9, 0), Qt::UTC));
    // The trigger days 5, 7 and 9 follow the order of creation, so the batch is expected to go
    // through Primero, Segundo and Tercero in that order.
    const qint64 a = rig.addFlow(QStringLiteral("Primero"), TriggerSchedule::monthlyOnDay(5), {},
                                 Audience(ClientsListFilter(), BalanceCondition::todos), utcDay(2025, 3, 1));
    const qint64 b = rig.addFlow(QStringLiteral("Segundo"), TriggerSchedule::monthlyOnDay(7), {},
                                 Audience(ClientsListFilter(), BalanceCondition::todos), utcDay(2025, 3, 1));
    const qint64 c = rig.addFlow(QStringLiteral("Tercero"), TriggerSchedule::monthlyOnDay(9), {},
                                 Audience(ClientsListFilter(), BalanceCondition::todos), utcDay(2025, 3, 1));
    ASSERT_EQ(runTask(rig.engine().evaluateAndQueueCatchups()).size(), 3);
    // A second pending run of the first flow on the same day as its caught-up one, created later.
    FlowRunFields twin;
    twin.flowId = a;
    // Equal to the date just queued for this flow, so the date alone cannot decide which run is
    // the latest. The status stays at its default, which the batch takes as pending.
    twin.scheduledFor = utcDay(2025, 3, 5);
    // Going through queueManualRun would date the run 20 March and make it the later one, leaving
    // no tie to settle.
    const qint64 twinId = runTask(internals(rig.flows()).runRepository()->create(rig.db(), FlowRun(twin)));

    FlowEngineProgressNotifier progress;
    QList<FlowEngineProgress> seen;
    QObject::connect(&progress, &FlowEngineProgressNotifier::changed,
                     [&seen](const FlowEngineProgress& value) { seen << value; });
    EXPECT_EQ(runTask(rig.engine().runPending(CatchupStrategy::latestOnly, &progress)).size(), 3);
    // The total counts the runs to execute, 3, and not the 4 pending. Each notice before a run
    // gives the number already done and the flow about to start; the closing one has all done and
    // no name.
    EXPECT_EQ(seen,
              (QList<FlowEngineProgress>{{0, 3, QStringLiteral("Primero")},
                                         {1, 3, QStringLiteral("Segundo")},
                                         {2, 3, QStringLiteral("Tercero")},
                                         {3, 3, QString()}}));
    EXPECT_EQ(rig.run(twinId).status(), FlowRunStatus::skipped);
    EXPECT_EQ(rig.run(twinId).error(), QStringLiteral("catchup_latest_only"));
    // The first flow has two runs on the same date. Its twin was skipped, so the last one listed,
    // which succeeded, is the run the catch-up queued.
    for (const qint64 flow : {a, b, c}) {
        const QList<FlowRun> runs = runTask(internals(rig.flows()).runRepository()->listForFlow(rig.db(), flow));
        EXPECT_EQ(runs.last().status(), FlowRunStatus::succeeded) << "the first listed run of each flow ran";
    }
}

// A handler whose every call fails the run.
class ThrowingHandler final : public FlowActionHandler {
public:
    QCoro::Task<QList<FlowRunActionResult>> execute(db::Executor& executor, FlowAction, ResolvedAudience, Flow,
                                                    FlowRun) override
    {
        // The co_await also makes this body a coroutine. Without it the function would be a plain
        // one, and the exception would leave at the call instead of coming out of the awaited
        // task.
        auto read = executor.select(QStringLiteral("SELECT 1"));
        co_await std::move(read);
        throw StateError(QStringLiteral("plantilla ilegible"));
    }
};

// A handler's exception does not reach the caller of runOne. The engine stores it as the run's
// error, keeps what the earlier action did, and returns an empty summary.
TEST(FlowEngineTest, ASecondActionThatThrowsLeavesTheFirstActionsResultsAndAFailedRun)
{
    FlowsRig rig;
    const qint64 client = rig.addClient(QStringLiteral("Estudio Güemes"));
    const qint64 assignment = rig.addAssignment(client, rig.addService(QStringLiteral("Monotributo"), 900000));
    // The accrual has position 1 and the message position 2, so the accrual's results already
    // exist when the second handler throws.
    const qint64 flow = rig.addFlow(QStringLiteral("Mixto"), TriggerSchedule::monthlyOnDay(5),
                                    {test::accrualAction(1), test::whatsAppAction(QStringLiteral("t"), {}, 2)});
    auto dispatcher = std::make_shared<FlowActionDispatcher>(FlowActionDispatcher::Handlers{
        {FlowActionKind::accrueRecurringFees,
         std::make_shared<AccrueRecurringFeesAction>(rig.providers->ledger().service())},
        {FlowActionKind::sendWhatsAppMessage, std::make_shared<ThrowingHandler>()},
    });
    // Shares the rig's database, repositories and clock, so the rig's helpers read what this
    // engine writes; only the dispatcher differs.
    FlowEngine engine(rig.db(), internals(rig.flows()).repository(), internals(rig.flows()).runRepository(), dispatcher,
                      internals(rig.flows()).audienceResolver(), rig.clock);
    const qint64 runId = runTask(engine.queueManualRun(flow));
    // Separates the time of queueing from the time of running, so startedAt cannot pass by holding
    // the queueing time. The clock then stands still, which is why start and finish are equal
    // below.
    rig.clock->advanceSeconds(90);
    // All zeros although one accrual succeeded: a failed run does not report its partial counts.
    EXPECT_EQ(runTask(engine.runOne(runId)), FlowRunSummary{});

    const FlowRun run = rig.run(runId);
    EXPECT_EQ(run.status(), FlowRunStatus::failed);
    EXPECT_EQ(run.error(), QStringLiteral("StateError: plantilla ilegible"));
    EXPECT_EQ(run.summary(), FlowRunSummary{}) << "the stored summary keeps its earlier value";
    EXPECT_EQ(run.startedAt(), rig.clock->nowUtc());
    EXPECT_EQ(run.finishedAt(), rig.clock->nowUtc());
    const QList<FlowRunActionResult> results = rig.results(runId);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.front().status, FlowRunActionStatus::succeeded);
    // An accrual is recorded per assignment, so its scope names both the client and the
    // assignment.
    EXPECT_EQ(results.front().entityScope, QStringLiteral("client:%1:assignment:%2").arg(client).arg(assignment));
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM ledger_entry WHERE source_job_run_id = ?"), {runId}), 1)
        << "the accrual commits with the failed run";

    // A kind without a handler fails the run with the dispatcher's text.
    FlowEngine partial(rig.db(), internals(rig.flows()).repository(), internals(rig.flows()).runRepository(),
                       std::make_shared<FlowActionDispatcher>(FlowActionDispatcher::Handlers{}),
                       internals(rig.flows()).audienceResolver(), rig.clock);
    // Queueing works without any handler; the gap shows only when the run is executed and its
    // first action, the accrual, is dispatched.
    const qint64 second = runTask(partial.queueManualRun(flow));
    runTask(partial.runOne(second));
    EXPECT_EQ(rig.run(second).error(),
              QStringLiteral("Bad state: FlowActionDispatcher: no handler registered for accrueRecurringFees"));
}

// Records, from inside the run, whether the event loop turned while the run held the transaction.
class ProbeHandler final : public FlowActionHandler {
public:
    // Points to a flag owned by the test, which must outlive the handler.
    bool* timerFired;
    // A copy of the flag taken before the handler returns, so a timer that fires only after the
    // run cannot make it true.
    bool firedInside = false;
    // Called as the handler starts, inside the run's transaction.
    std::function<void()> onEnter;
    explicit ProbeHandler(bool* fired)
        : timerFired(fired)
    {
    }

    QCoro::Task<QList<FlowRunActionResult>> execute(db::Executor& executor, FlowAction, ResolvedAudience audience, Flow,
                                                    FlowRun) override
    {
        const QList<AudienceMember> members = audience.members;
        // Calling an empty std::function throws, which would fail the run.
        if (onEnter)
            onEnter();
        // Each awaited read is a point where the handler can be suspended and the event loop can
        // turn, giving a timer started in onEnter its chance to fire.
        for (int i = 0; i < 3; ++i) {
            auto read = executor.select(QStringLiteral("SELECT COUNT(*) FROM clients"));
            co_await std::move(read);
        }
        firedInside = *timerFired;
        QList<FlowRunActionResult> results;
        // One result per member with the status left at its default, which the run counts as
        // succeeded: two clients give {2, 0, 0}.
        for (const AudienceMember& member : members) {
            FlowRunActionResult result;
            result.entityScope = clientEntityScope(member.client.id());
            results << result;
        }
        co_return results;
    }
};

// Started without being awaited by its caller, so both the database and the target of the pointer
// must live until the read has finished.
QCoro::Task<void> countResults(TallyraDatabase& db, qint64* seen)
{
    auto read = db.select(QStringLiteral("SELECT COUNT(*) FROM flow_run_action_result"));
    const db::QueryResult result = co_await std::move(read);
    *seen = std::get<qint64>(result.scalar());
}

// The run enters the probe, which starts a zero timer; the timer fires while the probe awaits its
// reads and starts a count from outside the run. That count must see the run's committed results
// and not an empty table.
TEST(FlowEngineTest, WhileARunHoldsTheTransactionTheEventLoopTurnsAndOtherReadsWaitForTheCommit)
{
    FlowsRig rig;
    rig.addClient(QStringLiteral("Cliente Uno"));
    rig.addClient(QStringLiteral("Cliente Dos"));
    const qint64 flow = rig.addFlow(QStringLiteral("Sonda"), TriggerSchedule::monthlyOnDay(5), {test::accrualAction()});
    bool fired = false;
    auto probe = std::make_shared<ProbeHandler>(&fired);
    FlowEngine engine(rig.db(), internals(rig.flows()).repository(), internals(rig.flows()).runRepository(),
                      std::make_shared<FlowActionDispatcher>(
                          FlowActionDispatcher::Handlers{{FlowActionKind::accrueRecurringFees, probe}}),
                      internals(rig.flows()).audienceResolver(), rig.clock);
    const qint64 runId = runTask(engine.queueManualRun(flow));
    // No count can be negative, so -1 means not answered yet. A read that came too early would
    // store 0, end the wait below and fail the final comparison.
    qint64 seenOutside = -1;
    // The zero timer needs a turn of the event loop to fire, so the flag stays false if the run
    // blocks the loop from start to end.
    probe->onEnter = [&] {
        QTimer::singleShot(0, [&] {
            fired = true;
            // Not waited for here: the read can finish only after the run commits, and the run
            // goes on only once this callback has returned.
            fireAndForget(countResults(rig.db(), &seenOutside));
        });
    };
    EXPECT_EQ(runTask(engine.runOne(runId)), (FlowRunSummary{2, 0, 0}));
    EXPECT_TRUE(probe->firedInside) << "the window's events were handled while the run held the database";
    // The run may be over before the outside read has its answer, so the loop is kept turning
    // until the count arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seenOutside >= 0; }, test::kPatienceMs));
    EXPECT_EQ(seenOutside, 2) << "a read from outside waited for the run's commit";
}

} // namespace
