/*
 * Pins down how a dispatcher built from a map of action kinds to handlers routes one action.
 * Recording handlers stand in for the real ones: the test keeps its own shared pointer to each,
 * dispatches through the public call, and afterwards reads from the handler what arrived. One test
 * follows a message action to its handler and back as results; the other takes a kind nobody
 * registered, which ends as a failure naming that kind.
 */
#include "flows_fixture.h"

#include "flows/domain/flow_action_dispatcher.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::failureOf;
using tallyra::test::FlowsFixture;
using tallyra::test::runTask;
using tallyra::test::utcDay;

namespace {

// Answers one result per member and remembers what it was handed.
class RecordingHandler final : public FlowActionHandler {
public:
    explicit RecordingHandler(FlowRunActionStatus status) : m_status(status) {}

    QCoro::Task<QList<FlowRunActionResult>> execute(db::Executor& executor, FlowAction action,
                                                    ResolvedAudience audience, Flow flow, FlowRun run) override
    {
        const QList<AudienceMember> members = audience.members;
        executors << &executor;
        actions << action;
        seenMembers = members;
        seenConsolidation = audience.consolidatedFor;
        flows << flow;
        runs << run;
        QList<FlowRunActionResult> results;
        // The result count equals the member count, so a test can tell from the results alone how
        // many members arrived; an empty audience gives an empty list.
        for (const AudienceMember& member : members)
            results << FlowRunActionResult{.entityScope = clientEntityScope(member.client.id()), .status = m_status};
        co_return results;
    }

    // Only the address is kept, to compare identity; it must not be used once the fixture that
    // owns the database is gone.
    QList<db::Executor*> executors;
    QList<FlowAction> actions;
    QList<AudienceMember> seenMembers;
    ConsolidationMap seenConsolidation;
    QList<Flow> flows;
    QList<FlowRun> runs;

private:
    FlowRunActionStatus m_status;
};

} // namespace

TEST(FlowActionDispatcherTest, HandsEachActionToItsKindsHandler)
{
    FlowsFixture f;
    // The two handlers answer with different statuses, so a result of skipped can only have come
    // from the second one.
    auto accrual = std::make_shared<RecordingHandler>(FlowRunActionStatus::succeeded);
    auto whatsApp = std::make_shared<RecordingHandler>(FlowRunActionStatus::skipped);
    FlowActionDispatcher dispatcher({{FlowActionKind::accrueRecurringFees, accrual},
                                     {FlowActionKind::sendWhatsAppMessage, whatsApp}});

    const QList<AudienceMember> members{AudienceMember{Client(ClientFields{.id = 4}), Money(10)},
                                        AudienceMember{Client(ClientFields{.id = 9}), Money(0)}};
    const ConsolidationMap consolidated{{4, {5, 6}}};
    const Flow flow = FlowsFixture::newFlow(QStringLiteral("Mensual"));
    const FlowRun run = FlowsFixture::newRun(1, utcDay(2025, 3, 5)).copyWith(FlowRunStatus::running, utcDay(2025, 3, 5));
    const FlowAction send(31, 1, 2, FlowActionKind::sendWhatsAppMessage, SendWhatsAppMessageParams{});

    const QList<FlowRunActionResult> results =
        runTask(dispatcher.dispatch(f.database(), send, ResolvedAudience{members, consolidated, {4, 9}}, flow, run));

    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].entityScope, QStringLiteral("client:4"));
    EXPECT_EQ(results[1].status, FlowRunActionStatus::skipped);
    EXPECT_TRUE(accrual->actions.isEmpty());
    ASSERT_EQ(whatsApp->actions.size(), 1);
    EXPECT_EQ(whatsApp->actions[0], send);
    // Comparing addresses shows that the handler works on the caller's own executor, which is what
    // keeps its writes inside the caller's transaction.
    EXPECT_EQ(whatsApp->executors[0], static_cast<db::Executor*>(&f.database()));
    EXPECT_EQ(whatsApp->seenMembers, members);
    EXPECT_EQ(whatsApp->seenConsolidation, consolidated);
    EXPECT_EQ(whatsApp->flows[0], flow);
    EXPECT_EQ(whatsApp->runs[0], run);
}

TEST(FlowActionDispatcherTest, AKindWithoutHandlerIsAStateError)
{
    FlowsFixture f;
    FlowActionDispatcher dispatcher(
        {{FlowActionKind::accrueRecurringFees, std::make_shared<RecordingHandler>(FlowRunActionStatus::succeeded)}});
    EXPECT_TRUE(dispatcher.hasHandlerFor(FlowActionKind::accrueRecurringFees));
    EXPECT_FALSE(dispatcher.hasHandlerFor(FlowActionKind::sendWhatsAppMessage));
    const FlowAction send(1, 1, 1, FlowActionKind::sendWhatsAppMessage, SendWhatsAppMessageParams{});
    // The empty audience, flow and run do not matter here, because the lookup by kind fails before
    // a handler could read them.
    EXPECT_EQ(failureOf(dispatcher.dispatch(f.database(), send, ResolvedAudience{}, Flow(), FlowRun())),
              QStringLiteral("Bad state: FlowActionDispatcher: no handler registered for sendWhatsAppMessage"));
}
