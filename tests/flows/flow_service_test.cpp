#include "flows_fixture.h"

#include "flows/application/flow_service.h"
#include "flows/application/held_back_sends.h"
#include "flows/infrastructure/sqlite_outgoing_message_store.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using test::FlowsFixture;
using test::runTask;

template <typename T>
std::shared_ptr<T> borrowed(T& store)
{
    return std::shared_ptr<T>(&store, [](T*) {});
}

struct ServiceRig {
    FlowsFixture fx;
    std::shared_ptr<SqliteOutgoingMessageStore> outbox = std::make_shared<SqliteOutgoingMessageStore>();
    std::shared_ptr<HeldBackSends> held = std::make_shared<HeldBackSends>();
    FlowService service{FlowService::Deps{.database = fx.database(),
                                          .flows = borrowed<FlowRepository>(fx.flows()),
                                          .runs = borrowed<FlowRunRepository>(fx.runs()),
                                          .outbox = outbox,
                                          .heldBack = held}};
};

// The editor saves what it shows: a flow switched off stays off and keeps its creation time, a
// template the editor no longer names is cleared, and the actions are the editor's.
TEST(FlowServiceTest, AnEditKeepsWhatTheEditorDoesNotShowAndClearsWhatItDropped)
{
    ServiceRig rig;
    FlowFields stored;
    stored.nombre = QStringLiteral("Aviso");
    stored.enabled = false;
    stored.createdAt = QDateTime(QDate(2025, 1, 2), QTime(9, 0), Qt::UTC);
    stored.updatedAt = stored.createdAt;
    stored.templateId = QStringLiteral("t-1");
    stored.variableMappingsJson = QStringLiteral("{\"1\":{}}");
    const qint64 id = runTask(rig.service.createFlow(Flow(stored), {FlowAction()}));

    FlowFields edited;
    edited.nombre = QStringLiteral("Aviso mensual");
    edited.enabled = true; // the editor builds every flow switched on
    edited.trigger = TriggerSchedule::monthlyOnDay(10);
    edited.createdAt = QDateTime(QDate(2025, 3, 5), QTime(10, 0), Qt::UTC);
    edited.updatedAt = edited.createdAt;
    runTask(rig.service.updateFlow(id, Flow(edited), {FlowAction(), FlowAction(0, 2, FlowActionKind::accrueRecurringFees,
                                                                               AccrueRecurringFeesParams{})}));

    const Flow flow = runTask(rig.service.flow(id));
    EXPECT_EQ(flow.nombre(), QStringLiteral("Aviso mensual"));
    EXPECT_FALSE(flow.enabled());
    EXPECT_EQ(flow.createdAt(), stored.createdAt);
    EXPECT_EQ(flow.updatedAt(), edited.updatedAt);
    EXPECT_EQ(flow.trigger(), TriggerSchedule::monthlyOnDay(10));
    EXPECT_FALSE(flow.templateId().has_value());
    EXPECT_FALSE(flow.variableMappingsJson().has_value());
    EXPECT_EQ(runTask(rig.service.actionsOf(id)).size(), 2);
    EXPECT_ANY_THROW(runTask(rig.service.updateFlow(id + 1, Flow(edited), {})));
}

// A screen that watches the runs hears of each commit and of each change in what this session
// holds back (which writes nothing), and nothing once it is gone.
TEST(FlowServiceTest, WatchingRunsHearsCommitsAndHeldBackSends)
{
    ServiceRig rig;
    const qint64 flow = runTask(rig.service.createFlow(FlowsFixture::newFlow(QStringLiteral("Aviso")), {}));
    auto owner = std::make_unique<QObject>();
    int calls = 0;
    rig.service.watchRuns(owner.get(), [&] { ++calls; });

    const qint64 run = runTask(rig.service.queueRun(flow, QDateTime(QDate(2025, 3, 5), QTime(0, 0), Qt::UTC)));
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }));
    EXPECT_EQ(runTask(rig.service.run(run)).status(), FlowRunStatus::pending);
    EXPECT_EQ(runTask(rig.service.runsOf(flow)).size(), 1);

    rig.held->holdOutcome(run, 7);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(rig.service.heldBack()->holdsOutcome(7));

    owner.reset();
    QObject still;
    int stillCalls = 0;
    rig.service.watchRuns(&still, [&] { ++stillCalls; });
    rig.held->outcomeWritten(7);
    runTask(rig.service.queueRun(flow, QDateTime(QDate(2025, 4, 5), QTime(0, 0), Qt::UTC)));
    // Once a watch still alive has heard both, the one that is gone would have too.
    ASSERT_TRUE(test::waitUntil([&] { return stillCalls == 2; }));
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace tallyra
