/*
 * Tests the flow service over a fixture database: saving an edit, watching runs, and putting
 * together the detail of a run. Runs and flows go in through the service, while action results and
 * messages are written directly to the stores it reads, so that each detail has known contents.
 * The object for held-back sends is shared between the test and the service, which lets a test
 * change that state and see the service react.
 */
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

// Wraps an object owned elsewhere in a shared_ptr whose deleter does nothing, for an interface
// that asks for shared pointers. The object must outlive every copy of the pointer; a normal
// deleter would free what the fixture still owns.
template <typename T>
std::shared_ptr<T> borrowed(T& store)
{
    return std::shared_ptr<T>(&store, [](T*) {});
}

// The order of the members matters: the service is built last from the three before it and
// destroyed first, while the repositories it borrows from the fixture still exist.
struct ServiceRig {
    FlowsFixture fx;
    std::shared_ptr<SqliteOutgoingMessageStore> outbox = std::make_shared<SqliteOutgoingMessageStore>();
    std::shared_ptr<HeldBackSends> held = std::make_shared<HeldBackSends>();
    FlowService service{FlowService::Deps{.database = fx.database(),
                                          .flows = borrowed<FlowRepository>(fx.flows()),
                                          .runs = borrowed<FlowRunRepository>(fx.runs()),
                                          .outbox = outbox,
                                          .heldBack = held,
                                          .clients = fx.clients(),
                                          .catalogue = fx.catalogue()}};

    // Stores a message in the given state and returns its id. Apart from the three ids and the
    // state, the fields are filler.
    qint64 addMessage(qint64 run, qint64 action, qint64 client, OutgoingState state)
    {
        OutgoingMessage message;
        message.runId = run;
        message.actionId = action;
        message.clientId = client;
        message.recipient = QStringLiteral("5491100000000");
        message.templateId = QStringLiteral("t-1");
        message.templateName = QStringLiteral("aviso");
        message.language = QStringLiteral("es_AR");
        message.componentsJson = QStringLiteral("[]");
        message.variablesJson = QStringLiteral("{}");
        message.updatedAt = test::utcDay(2025, 3, 5);
        const qint64 id = runTask(outbox->enqueue(fx.database(), message));
        // Enqueueing already leaves a message waiting to be sent, so only the other states need
        // this second step.
        if (state != OutgoingState::toSend)
            runTask(outbox->finish(fx.database(), id, state, std::nullopt, std::nullopt, std::nullopt,
                                   test::utcDay(2025, 3, 5)));
        return id;
    }
};

// Only builds the value; nothing is stored until it is passed to appendActionResults.
FlowRunActionResult resultFor(qint64 run, qint64 action, QString scope, FlowRunActionStatus status,
                              std::optional<QString> reason = std::nullopt)
{
    FlowRunActionResult result;
    result.runId = run;
    result.actionId = action;
    result.entityScope = std::move(scope);
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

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
    // The edited fields below leave the template and its mappings unset, which must clear these
    // values rather than keep them.
    stored.templateId = QStringLiteral("t-1");
    stored.variableMappingsJson = QStringLiteral("{\"1\":{}}");
    const qint64 id = runTask(rig.service.createFlow(Flow(stored), {FlowAction()}));

    FlowFields edited;
    edited.nombre = QStringLiteral("Aviso mensual");
    edited.enabled = true; // the editor builds every flow switched on
    edited.trigger = TriggerSchedule::monthlyOnDay(10);
    // Later than the stored creation time, so the checks can tell the two apart: createdAt must
    // stay at 2 January while updatedAt moves to 5 March.
    edited.createdAt = QDateTime(QDate(2025, 3, 5), QTime(10, 0), Qt::UTC);
    edited.updatedAt = edited.createdAt;
    // These two actions replace the one saved at creation: the flow must end with 2, not 3.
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
    // Only one flow was created, so the next id does not exist; the update must throw and not
    // create a flow.
    EXPECT_ANY_THROW(runTask(rig.service.updateFlow(id + 1, Flow(edited), {})));
}

// A screen that watches the runs hears of each commit and of each change in what this session
// holds back (which writes nothing), and nothing once it is gone.
TEST(FlowServiceTest, WatchingRunsHearsCommitsAndHeldBackSends)
{
    ServiceRig rig;
    const qint64 flow = runTask(rig.service.createFlow(FlowsFixture::newFlow(QStringLiteral("Aviso")), {}));
    // Held by pointer so that the test can destroy the owner halfway, which is what ends its
    // watch.
    auto owner = std::make_unique<QObject>();
    int calls = 0;
    rig.service.watchRuns(owner.get(), [&] { ++calls; });

    const qint64 run = runTask(rig.service.queueRun(flow, QDateTime(QDate(2025, 3, 5), QTime(0, 0), Qt::UTC)));
    // The notice of a commit may arrive after queueRun has returned, so it is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }));
    EXPECT_EQ(runTask(rig.service.run(run)).status(), FlowRunStatus::pending);
    EXPECT_EQ(runTask(rig.service.runsOf(flow)).size(), 1);

    // Unlike a commit, this change is announced before the call returns: calls goes from 1 to 2
    // with no wait.
    rig.held->holdOutcome(run, 7);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(rig.service.heldBack()->holdsOutcome(7));

    owner.reset();
    QObject still;
    int stillCalls = 0;
    rig.service.watchRuns(&still, [&] { ++stillCalls; });
    // Two events follow for the watch still alive, the released outcome and the commit of a second
    // run, hence the 2 awaited below.
    rig.held->outcomeWritten(7);
    runTask(rig.service.queueRun(flow, QDateTime(QDate(2025, 4, 5), QTime(0, 0), Qt::UTC)));
    // Once a watch still alive has heard both, the one that is gone would have too.
    ASSERT_TRUE(test::waitUntil([&] { return stillCalls == 2; }));
    EXPECT_EQ(calls, 2);
}

// A run's detail names every member its results and messages name: a message sent again keeps
// only its latest outcome, a member still queued has its message and no result, an assignment's
// result brings its service, and what this session holds back is marked.
TEST(FlowServiceTest, ARunsDetailNamesEveryMemberWithItsLatestOutcome)
{
    ServiceRig rig;
    const qint64 flow = runTask(
        rig.service.createFlow(FlowsFixture::newFlow(QStringLiteral("Aviso")),
                               {FlowAction(0, 1, FlowActionKind::accrueRecurringFees, AccrueRecurringFeesParams{}),
                                FlowAction(0, 2, FlowActionKind::sendWhatsAppMessage,
                                           SendWhatsAppMessageParams{.templateId = QStringLiteral("t-1")})}));
    // The actions were built with id 0 and get their real ids when saved, so they are read back
    // before results can refer to them.
    const QList<FlowAction> actions = runTask(rig.service.actionsOf(flow));
    ASSERT_EQ(actions.size(), 2);
    const qint64 accrue = actions[0].id();
    const qint64 send = actions[1].id();
    // Three ways of appearing in a run: this client has an accrual and a message that failed and
    // then went out, the next was skipped, and the third has only a queued message.
    const qint64 resent = rig.fx.addClient(QStringLiteral("Norte SA"));
    const qint64 skipped = rig.fx.addClient(QStringLiteral("Sur SRL"));
    const qint64 queued = rig.fx.addClient(QStringLiteral("Este SA"));
    const qint64 service = rig.fx.addService(QStringLiteral("HON"));
    const qint64 assignment = rig.fx.addAssignment(resent, service, QStringLiteral("2025-01-01"));
    const qint64 run = runTask(rig.service.queueRun(flow, test::utcDay(2025, 3, 5)));
    // The order of the list matters: for the first client's message the failure is appended before
    // the success, so the success is the latest outcome.
    runTask(rig.fx.runs().appendActionResults(
        rig.fx.database(),
        {resultFor(run, accrue, assignmentEntityScope(resent, assignment), FlowRunActionStatus::succeeded),
         resultFor(run, send, clientEntityScope(resent), FlowRunActionStatus::failed),
         resultFor(run, send, clientEntityScope(skipped), FlowRunActionStatus::skipped,
                   QString(flow_reason::noPhone.toString())),
         resultFor(run, send, clientEntityScope(resent), FlowRunActionStatus::succeeded)}));
    rig.addMessage(run, send, resent, OutgoingState::sent);
    const qint64 waiting = rig.addMessage(run, send, queued, OutgoingState::toSend);
    // Stops the whole run, which has one message already sent and one waiting; only the waiting
    // one may be marked as pending in the detail.
    rig.held->stopRun(run);

    const FlowRunDetail detail = runTask(rig.service.runDetail(run));
    EXPECT_EQ(detail.run.id(), run);
    EXPECT_EQ(detail.flow.nombre(), QStringLiteral("Aviso"));
    EXPECT_TRUE(detail.sendsMessages);
    // Joins scope and status into one string per result, so a single comparison checks the order,
    // the members and their outcomes.
    QStringList outcomes;
    for (const FlowRunActionResult& result : detail.results)
        outcomes << *result.entityScope + QLatin1Char('=') + nameOf(result.status);
    // Four results were stored and three remain: the failed send gives way to the later success
    // for the same action and client.
    EXPECT_EQ(outcomes,
              (QStringList{assignmentEntityScope(resent, assignment) + QStringLiteral("=succeeded"),
                           clientEntityScope(resent) + QStringLiteral("=succeeded"),
                           clientEntityScope(skipped) + QStringLiteral("=skipped")}));
    EXPECT_EQ(detail.outgoing.size(), 2);
    // The third client has no result, so its presence shows that messages are also searched for
    // members. Stopping on failure keeps the lookup below from dereferencing an iterator at the
    // end.
    ASSERT_EQ(QSet<qint64>(detail.clients.keyBegin(), detail.clients.keyEnd()),
              (QSet<qint64>{resent, skipped, queued}));
    EXPECT_EQ(detail.clients.constFind(queued)->businessName(), QStringLiteral("Este SA"));
    // Checked first because the next line dereferences the lookup; the service below is guarded
    // the same way.
    ASSERT_TRUE(detail.assignments.contains(assignment));
    EXPECT_EQ(detail.assignments.constFind(assignment)->serviceId(), service);
    ASSERT_TRUE(detail.services.contains(service));
    EXPECT_EQ(detail.services.constFind(service)->name(), QStringLiteral("Servicio HON"));
    EXPECT_EQ(detail.pending, QSet<qint64>{waiting});
}

// Members are named a slice of clients at a time, every slice read; a reader that went away while
// the members were sorted out stops the reading before the names are asked.
TEST(FlowServiceTest, ARunsDetailNamesThousandsOfMembersAndStopsForAReaderGone)
{
    ServiceRig rig;
    const qint64 flow =
        runTask(rig.service.createFlow(FlowsFixture::newFlow(QStringLiteral("Cuotas")), {FlowAction()}));
    const qint64 action = runTask(rig.service.actionsOf(flow)).value(0).id();
    // One recursive statement inserts the 4500 clients, avoiding a separate task for each of them.
    runTask(rig.fx.database().execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4500) "
                       "INSERT INTO clients (business_name, categoria_id) SELECT 'Cliente ' || i, 1 FROM n")));
    // The ids are read back because the insert returns none. The check for 4500 results below also
    // confirms that the table held no other clients.
    const db::QueryResult ids = runTask(rig.fx.database().select(QStringLiteral("SELECT id FROM clients ORDER BY id")));
    const qint64 run = runTask(rig.service.queueRun(flow, test::utcDay(2025, 3, 5)));
    QList<FlowRunActionResult> results;
    for (const auto& row : ids.rows)
        results << resultFor(run, action, clientEntityScope(std::get<qint64>(row[0])), FlowRunActionStatus::succeeded);
    ASSERT_EQ(results.size(), 4500);
    runTask(rig.fx.runs().appendActionResults(rig.fx.database(), results));

    const FlowRunDetail detail = runTask(rig.service.runDetail(run));
    EXPECT_EQ(detail.results.size(), 4500);
    // The clients are keyed by id, so a slice left out or read twice in place of another would
    // make this number smaller.
    EXPECT_EQ(detail.clients.size(), 4500);
    // The flow's single default-built action does not send messages.
    EXPECT_FALSE(detail.sendsMessages);

    auto reader = std::make_unique<QObject>();
    // The order matters: the task is created while the reader exists, and the reader is destroyed
    // before the task is driven to its end. QPointer becomes null when its object is destroyed, so
    // the service can notice this without touching freed memory.
    QCoro::Task<FlowRunDetail> reading = rig.service.runDetail(run, QPointer<const QObject>(reader.get()));
    reader.reset();
    // A QCoro task can be moved but not copied, so it is handed over here. The missing reader ends
    // it with an exception instead of a partial detail.
    EXPECT_THROW(runTask(std::move(reading)), ReaderGoneException);
}

} // namespace
} // namespace tallyra
