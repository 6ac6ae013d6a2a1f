/*
 * Exercises the flow and run stores, and the outgoing message store, against the database that a
 * FlowsFixture supplies. Tests write through a store call, or with raw SQL where a store would not
 * produce the row, then check what comes back both through the store and as raw column text, so a
 * mapper that is wrong in both directions still shows. The stores are coroutines that take the
 * database or transaction handle as their first argument; runTask runs one to its result and
 * failureOf gives its error as text. Each test builds its own fixture, and rows made in one step
 * are often the starting point of the next, so the order of statements within a test matters.
 */
#include "flows_fixture.h"

#include "client/domain/clients_list_filter.h"
#include "db/sqlite/sql_value.h"
#include "flows/domain/errors.h"
#include "flows/infrastructure/sqlite_outgoing_message_store.h"
#include "support/run_task.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::failureOf;
using tallyra::test::FlowsFixture;
using tallyra::test::isoInstant;
using tallyra::test::runTask;
using tallyra::test::utcDay;

namespace {

// The leading 0 is a placeholder: create and update put an action under the id of the flow it is
// passed with. Only orden matters to the tests, since two actions of one flow may not share it.
FlowAction accrual(qint64 orden)
{
    return FlowAction(0, orden, FlowActionKind::accrueRecurringFees, AccrueRecurringFeesParams{});
}

// Maps template variable 1 to a client field, so the params hold a nested object and the JSON
// round trip is tested on more than a flat text.
FlowAction whatsApp(qint64 orden, const QString& templateId)
{
    SendWhatsAppMessageParams params;
    params.templateId = templateId;
    params.variableMappings = VariableMappings{{1, VariableSource::clientField(QStringLiteral("businessName"))}};
    return FlowAction(0, orden, FlowActionKind::sendWhatsAppMessage, params);
}

// Keeps the order of the list, which lets callers compare a whole listing, order included, in one
// check.
QList<qint64> idsOf(const QList<FlowAction>& actions)
{
    QList<qint64> ids;
    for (const FlowAction& action : actions)
        ids << action.id();
    return ids;
}

QList<qint64> idsOf(const QList<FlowRun>& runs)
{
    QList<qint64> ids;
    for (const FlowRun& run : runs)
        ids << run.id();
    return ids;
}

} // namespace

// Reads for ids that have no rows give an empty list, nullopt or false rather than an error. Only
// getById, update, setEnabled and updateStatus treat a missing id as a failure, as the later tests
// show.
TEST(FlowStorageTest, EmptyTablesGiveEmptyLists)
{
    FlowsFixture f;
    EXPECT_TRUE(runTask(f.flows().listAll(f.database())).isEmpty());
    EXPECT_TRUE(runTask(f.flows().listActionsForFlow(f.database(), 1)).isEmpty());
    EXPECT_TRUE(runTask(f.runs().listPending(f.database())).isEmpty());
    EXPECT_TRUE(runTask(f.runs().listForFlow(f.database(), 1)).isEmpty());
    EXPECT_TRUE(runTask(f.runs().listResultsForRun(f.database(), 1)).isEmpty());
    EXPECT_EQ(runTask(f.runs().latestScheduledFor(f.database(), 1)), std::nullopt);
    EXPECT_FALSE(runTask(f.runs().hasRunFor(f.database(), 1, utcDay(2025, 3, 5))));
}

TEST(FlowStorageTest, CreatedFlowReadsBackWithItsActionsUnderTheNewId)
{
    FlowsFixture f;
    // The set is written as {3, 1} but the stored audience text below expects [1,3]. A QSet has no
    // fixed iteration order, so the ids must be sorted on writing or the stored text would vary
    // between runs.
    const ClientsListFilter filter = ClientsListFilter().copyWith(
        {.categoriaIds = QSet<qint64>{3, 1}, .statuses = QSet<ClientStatus>{ClientStatus::active}});
    FlowFields fields = FlowsFixture::newFlow(QStringLiteral("Honorarios de Núñez"), "2025-03-05T10:00:00.789Z",
                                              TriggerSchedule::monthlyEndMinus1Day())
                            .fields();
    fields.audience = Audience(filter, BalanceCondition::deudores, RecipientMode::principalsAndUngrouped);
    fields.templateId = QStringLiteral("tpl-1");
    fields.variableMappingsJson = QStringLiteral(R"({"1":{"type":"Literal","value":"x"}})");
    // This stays in the flow handed to create, which must assign its own id; the returned id
    // replaces it in the expected value below.
    fields.id = 77; // ignored
    const Flow flow(fields);
    // Carries an id of 55 and a flow id of 999 that belong to nothing. Both must be dropped on
    // create, or the action would be stored under a flow that does not exist.
    FlowAction stray(55, 999, 1, FlowActionKind::accrueRecurringFees, AccrueRecurringFeesParams{});

    const qint64 id = runTask(f.flows().create(f.database(), flow, {stray, whatsApp(2, QStringLiteral("tpl-1"))}));

    const Flow stored = runTask(f.flows().getById(f.database(), id));
    // Starts from the fields that were passed in and changes just what create may alter: the id
    // and the times. Any other difference makes the comparison of whole flows fail.
    FlowFields expected = fields;
    expected.id = id;
    expected.createdAt = isoInstant("2025-03-05T10:00:00.000Z"); // whole seconds are kept
    expected.updatedAt = expected.createdAt;
    EXPECT_EQ(stored, Flow(expected));

    const QList<FlowAction> actions = runTask(f.flows().listActionsForFlow(f.database(), id));
    ASSERT_EQ(actions.size(), 2);
    // Together with the next check this shows that neither id of the stray action survived: the
    // row has a fresh id and the new flow's id.
    EXPECT_NE(actions[0].id(), 55);
    EXPECT_EQ(actions[0].flowId(), id);
    EXPECT_EQ(actions[0].kind(), FlowActionKind::accrueRecurringFees);
    EXPECT_EQ(actions[1].flowId(), id);
    ASSERT_NE(actions[1].whatsAppParams(), nullptr);
    EXPECT_EQ(actions[1].whatsAppParams()->variableMappings, whatsApp(2, QStringLiteral("tpl-1")).whatsAppParams()->variableMappings);

    // The stored texts, read independently of the mappers.
    EXPECT_EQ(f.rowsOf(QStringLiteral("flow_action")),
              QStringList({QStringLiteral("%1|%2|1|accrueRecurringFees|{}").arg(actions[0].id()).arg(id),
                           QStringLiteral(R"(%1|%2|2|sendWhatsAppMessage|{"templateId":"tpl-1","variableMappings":{"1":{"type":"ClientField","field":"businessName"}}})")
                               .arg(actions[1].id())
                               .arg(id)}));
    // The trigger kind is stored under its own text, and this kind has no day key. Rows already
    // saved depend on these exact spellings, so changing one here means old rows need handling
    // too.
    EXPECT_EQ(f.scalar(QStringLiteral("SELECT trigger_json FROM flows")),
              db::SqlValue(QStringLiteral(R"({"kind":"monthly_end_minus_1"})")));
    // Empty filter sets are written out as [] and the empty query as "", so the text has the same
    // keys whatever the filter holds.
    EXPECT_EQ(f.scalar(QStringLiteral("SELECT audience_json FROM flows")),
              db::SqlValue(QStringLiteral(R"({"filter":{"textQuery":"","categoriaIds":[1,3],"subcategoriaIds":[],"tipos":[],"statuses":["active"],"serviceMode":"todos"},"balance":"deudores","recipientMode":"principalsAndUngrouped"})")));
}

// The times are cut to whole seconds on storing, so 05.100, 05.900 and 05.000 all become 10:00:05
// and tie. The id then decides, giving late1, late2, late0 in the order of creation. If
// milliseconds were kept, late0 would come before late1.
TEST(FlowStorageTest, FlowsAreListedByCreationTimeThenId)
{
    FlowsFixture f;
    const qint64 late1 = runTask(f.flows().create(f.database(), FlowsFixture::newFlow(QStringLiteral("B"), "2025-03-05T10:00:05.100Z"), {}));
    const qint64 early = runTask(f.flows().create(f.database(), FlowsFixture::newFlow(QStringLiteral("A"), "2025-03-05T10:00:00.000Z"), {}));
    const qint64 late2 = runTask(f.flows().create(f.database(), FlowsFixture::newFlow(QStringLiteral("C"), "2025-03-05T10:00:05.900Z"), {}));
    const qint64 late0 = runTask(f.flows().create(f.database(), FlowsFixture::newFlow(QStringLiteral("D"), "2025-03-05T10:00:05.000Z"), {}));
    QList<qint64> order;
    for (const Flow& flow : runTask(f.flows().listAll(f.database())))
        order << flow.id();
    EXPECT_EQ(order, QList<qint64>({early, late1, late2, late0}));
}

// An update replaces the whole set of actions instead of matching old ones to new ones, so even an
// unchanged list gets new ids. Results of earlier runs refer to actions by id and are left alone.
TEST(FlowStorageTest, UpdateReplacesTheRowAndGivesTheActionsNewIds)
{
    FlowsFixture f;
    const Flow flow = FlowsFixture::newFlow(QStringLiteral("Mensual"));
    const qint64 id = runTask(f.flows().create(f.database(), flow, {accrual(1), whatsApp(2, QStringLiteral("t"))}));
    const QList<qint64> before = idsOf(runTask(f.flows().listActionsForFlow(f.database(), id)));
    // A result of an earlier run keeps the old action id after the edit.
    FlowRunActionResult earlier;
    // No run with id 1 has been created; the results table accepts a row whose run does not exist,
    // which lets this test skip making one.
    earlier.runId = 1;
    earlier.actionId = before[0];
    runTask(f.runs().appendActionResult(f.database(), earlier));

    // The new updatedAt has no milliseconds, so storing it loses nothing and the flow read back
    // can equal changed exactly.
    Flow changed = runTask(f.flows().getById(f.database(), id))
                       .copyWith({.nombre = QStringLiteral("Mensual (nuevo)"),
                                  .trigger = TriggerSchedule::monthlyLastDay(),
                                  .updatedAt = isoInstant("2025-04-01T08:00:00.000Z")});
    runTask(f.flows().update(f.database(), changed, {accrual(1), whatsApp(2, QStringLiteral("t"))}));

    EXPECT_EQ(runTask(f.flows().getById(f.database(), id)), changed);
    const QList<FlowAction> after = runTask(f.flows().listActionsForFlow(f.database(), id));
    ASSERT_EQ(after.size(), 2);
    // A plain SQLite rowid starts again at 1 once its table is empty. If the replacement actions
    // got such ids, they would take over 1 and 2, and the earlier result would seem to belong to a
    // new action.
    for (qint64 oldId : before)
        EXPECT_FALSE(idsOf(after).contains(oldId));
    EXPECT_EQ(runTask(f.runs().listResultsForRun(f.database(), 1)).front().actionId, before[0]);

    // An empty list means no actions, not "leave them as they are": a caller that wants to keep
    // the actions must pass them again.
    runTask(f.flows().update(f.database(), changed, {}));
    EXPECT_TRUE(runTask(f.flows().listActionsForFlow(f.database(), id)).isEmpty());
}

// The ids are checked before anything is changed, or the change is undone: a missing flow must not
// cost any rows in the action table.
TEST(FlowStorageTest, MissingFlowsAreReportedAndTouchNothing)
{
    FlowsFixture f;
    // Plants an action under flow 42 though no such flow exists. An update that deleted the old
    // actions and then noticed the missing flow, without undoing the delete, would remove this row
    // and be caught below.
    runTask(f.database().execute(QStringLiteral("INSERT INTO flow_action (flow_id, orden, tipo) VALUES (42, 1, 'accrueRecurringFees')")));
    const QStringList actionsBefore = f.rowsOf(QStringLiteral("flow_action"));
    Flow ghost(FlowFields{.id = 42, .nombre = QStringLiteral("Fantasma")});

    EXPECT_EQ(failureOf(f.flows().update(f.database(), ghost, {accrual(1)})), QStringLiteral("FlowNotFoundException(id=42)"));
    EXPECT_EQ(f.rowsOf(QStringLiteral("flow_action")), actionsBefore);
    EXPECT_EQ(failureOf(f.flows().getById(f.database(), 42)), QStringLiteral("FlowNotFoundException(id=42)"));
    EXPECT_EQ(failureOf(f.flows().setEnabled(f.database(), 42, false)), QStringLiteral("FlowNotFoundException(id=42)"));
    EXPECT_TRUE(f.rowsOf(QStringLiteral("flows")).isEmpty());
}

// Flow and actions are written as one unit, both on create and on update.
TEST(FlowStorageTest, ARefusedCreateStoresNeitherFlowNorActions)
{
    FlowsFixture f;
    // Both actions have orden 1. The clash can only appear at the second action, when the flow and
    // the first action have already been inserted, so empty tables afterwards prove a rollback.
    const QString failure = failureOf(f.flows().create(f.database(), FlowsFixture::newFlow(QStringLiteral("Doble")),
                                                       {accrual(1), whatsApp(1, QStringLiteral("t"))}));
    EXPECT_TRUE(failure.contains(QStringLiteral("UNIQUE"))) << failure.toStdString();
    EXPECT_TRUE(f.rowsOf(QStringLiteral("flows")).isEmpty());
    EXPECT_TRUE(f.rowsOf(QStringLiteral("flow_action")).isEmpty());

    // A refused update leaves the flow and its actions as they were.
    const qint64 id = runTask(f.flows().create(f.database(), FlowsFixture::newFlow(QStringLiteral("Simple")), {accrual(1)}));
    const QStringList flowsBefore = f.rowsOf(QStringLiteral("flows"));
    const QStringList actionsBefore = f.rowsOf(QStringLiteral("flow_action"));
    const Flow renamed = runTask(f.flows().getById(f.database(), id)).copyWith({.nombre = QStringLiteral("Otro")});
    // The stored action has orden 1 and both new ones have orden 2, so the clash is between the
    // new rows. By then the rename and the removal of the old action may have been done, and both
    // must be undone.
    EXPECT_NE(failureOf(f.flows().update(f.database(), renamed, {accrual(2), accrual(2)})), QStringLiteral("no error"));
    EXPECT_EQ(f.rowsOf(QStringLiteral("flows")), flowsBefore);
    EXPECT_EQ(f.rowsOf(QStringLiteral("flow_action")), actionsBefore);
}

// Switching a flow off and on is not an edit: updatedAt stays as it was, so after the second
// switch the flow equals the one first read in every field.
TEST(FlowStorageTest, SetEnabledChangesOnlyTheFlag)
{
    FlowsFixture f;
    const qint64 id = runTask(f.flows().create(f.database(), FlowsFixture::newFlow(QStringLiteral("Aviso")), {}));
    const Flow before = runTask(f.flows().getById(f.database(), id));
    runTask(f.flows().setEnabled(f.database(), id, false));
    const Flow after = runTask(f.flows().getById(f.database(), id));
    EXPECT_FALSE(after.enabled());
    EXPECT_EQ(after.updatedAt(), before.updatedAt());
    EXPECT_EQ(after.nombre(), before.nombre());
    runTask(f.flows().setEnabled(f.database(), id, true));
    EXPECT_EQ(runTask(f.flows().getById(f.database(), id)), before);
}

// A stored text that cannot be read is an error, not a default. One bad row makes listAll fail as
// a whole instead of leaving that flow out.
TEST(FlowStorageTest, BadStoredFlowsFailTheRead)
{
    struct Case {
        const char* trigger;
        const char* audience;
        const char* tipo;
        const char* error;
    };
    const Case cases[] = {
        {R"({"kind":"monthly","day":31})", R"({"balance":"todos"})", "accrueRecurringFees",
         "InvalidTriggerDayException(day=31, must be in 1..28)"},
        {"{", R"({"balance":"todos"})", "accrueRecurringFees", "FormatException: trigger_json is not JSON"},
        {R"({"kind":"monthly_last"})", R"({"balance":"Todos"})", "accrueRecurringFees",
         R"(FlowDomainError.invalidAudienceBalance(value="Todos", must be one of todos|deudores|alDia))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // A new fixture for each case leaves one row in the table, so the row has id 1 for getById
        // and a failure cannot come from an earlier case.
        FlowsFixture f;
        db::SqlParams params{QString::fromLatin1(c.trigger), QString::fromLatin1(c.audience)};
        runTask(f.database().execute(
            QStringLiteral("INSERT INTO flows (nombre, trigger_json, audience_json) VALUES ('x', ?, ?)"), params));
        // Only the start of the message is compared, which leaves room for further detail after
        // it.
        EXPECT_TRUE(failureOf(f.flows().listAll(f.database())).startsWith(QString::fromLatin1(c.error)));
        EXPECT_TRUE(failureOf(f.flows().getById(f.database(), 1)).startsWith(QString::fromLatin1(c.error)));
    }
}

// The stores' own writes must work inside a transaction that is already open and be undone with
// it, even though create had finished without error.
TEST(FlowStorageTest, StoresJoinACallersTransaction)
{
    FlowsFixture f;
    // Inside a transaction body the stores take the handle; a failure later in the body rolls
    // the flow back with everything else.
    auto body = [&f](db::Executor& tx) -> QCoro::Task<qint64> {
        auto create = f.flows().create(tx, FlowsFixture::newFlow(QStringLiteral("En transacción")), {accrual(1)});
        const qint64 id = co_await std::move(create);
        // Reads through tx, so the flow is visible here before anything is committed. Calls in
        // this body must use tx and not f.database(), or they would not be part of what is being
        // tested.
        auto read = f.flows().getById(tx, id);
        const Flow flow = co_await std::move(read);
        EXPECT_EQ(flow.nombre(), QStringLiteral("En transacción"));
        auto run = f.runs().create(tx, FlowsFixture::newRun(id, utcDay(2025, 3, 5)));
        co_await std::move(run);
        // Ends the body after three successful store calls, so no co_return is needed. The error
        // must reach the caller unchanged once the rollback is done.
        throw StateError(QStringLiteral("después"));
    };
    EXPECT_EQ(failureOf(db::inTransaction(f.database(), body)), QStringLiteral("StateError: después"));
    EXPECT_TRUE(f.rowsOf(QStringLiteral("flows")).isEmpty());
    EXPECT_TRUE(f.rowsOf(QStringLiteral("flow_action")).isEmpty());
    EXPECT_TRUE(f.rowsOf(QStringLiteral("flow_run")).isEmpty());
}

// The start and end times of a run keep their milliseconds, unlike the times of a flow. The
// scheduled time is stored as a bare date.
TEST(FlowRunStorageTest, CreatedRunReadsBackWithItsStoredTexts)
{
    FlowsFixture f;
    FlowRunFields fields = FlowsFixture::newRun(3, utcDay(2025, 3, 5), FlowRunStatus::failed).fields();
    fields.id = 99; // ignored
    fields.startedAt = isoInstant("2025-03-05T10:00:00.123Z");
    fields.finishedAt = isoInstant("2025-03-05T10:00:02.500Z");
    fields.error = QStringLiteral("Bad state: algo");
    fields.summary = FlowRunSummary{1, 2, 3};
    fields.adapterUsed = QStringLiteral("logging");
    const qint64 id = runTask(f.runs().create(f.database(), FlowRun(fields)));

    fields.id = id;
    EXPECT_EQ(runTask(f.runs().getById(f.database(), id)), FlowRun(fields));
    EXPECT_EQ(f.rowsOf(QStringLiteral("flow_run")),
              QStringList(QStringLiteral(R"(%1|3|2025-03-05|2025-03-05T10:00:00.123Z|2025-03-05T10:00:02.500Z|failed|Bad state: algo|{"succeeded":1,"failed":2,"skipped":3}|logging)")
                              .arg(id)));
    // The next id after the only row is certain to be free, so this reaches the error for a
    // missing run.
    EXPECT_EQ(failureOf(f.runs().getById(f.database(), id + 1)),
              QStringLiteral("FlowRunNotFoundException(id=%1)").arg(id + 1));
}

// The date is taken after converting to UTC, not from the calendar day in the time's own zone.
// Saving 23:30 on 31 March at -03:00 is 02:30 UTC on 1 April, so 2025-04-01 is stored; 20:59 that
// day is 23:59 UTC and stays on 31 March.
TEST(FlowRunStorageTest, ScheduledDatesAreTheUtcCalendarDay)
{
    struct Case {
        QDateTime scheduledFor;
        const char* stored;
    };
    const QTimeZone buenosAires(-3 * 3600);
    // The last two cases are one millisecond before a UTC midnight, which must not round up to the
    // next day, and a year below 1000, which is padded to four digits. Lists are ordered by this
    // text, so the padding is what keeps text order and date order the same.
    const Case cases[] = {
        {QDateTime(QDate(2025, 3, 31), QTime(23, 30), buenosAires), "2025-04-01"},
        {QDateTime(QDate(2025, 3, 31), QTime(20, 59), buenosAires), "2025-03-31"},
        {utcDay(2025, 12, 31).addMSecs(-1), "2025-12-30"},
        {utcDay(987, 1, 2), "0987-01-02"},
    };
    FlowsFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const qint64 id = runTask(f.runs().create(f.database(), FlowsFixture::newRun(1, c.scheduledFor)));
        db::SqlParams params{id};
        EXPECT_EQ(f.scalar(QStringLiteral("SELECT scheduled_for FROM flow_run WHERE id = ?"), params),
                  db::SqlValue(QString::fromLatin1(c.stored)));
        const FlowRun run = runTask(f.runs().getById(f.database(), id));
        EXPECT_EQ(run.scheduledFor(), c.scheduledFor.toUTC().date().startOfDay(QTimeZone::utc()));
        // Asks with 15:00 of the same UTC day: hasRunFor compares days, so the time within the day
        // does not matter.
        EXPECT_TRUE(runTask(f.runs().hasRunFor(f.database(), 1, run.scheduledFor().addSecs(15 * 3600))));
    }
}

// An optional value left out of updateStatus means "keep the stored one", not "clear it". The
// status itself is written on each call.
TEST(FlowRunStorageTest, UpdateStatusWritesOnlyWhatItIsGiven)
{
    FlowsFixture f;
    const qint64 id = runTask(f.runs().create(f.database(), FlowsFixture::newRun(1, utcDay(2025, 3, 5))));
    const QDateTime started = isoInstant("2025-03-05T12:00:00.000Z");
    runTask(f.runs().updateStatus(f.database(), id, FlowRunStatus::running, {.startedAt = started}));
    runTask(f.runs().updateStatus(f.database(), id, FlowRunStatus::failed,
                                  {.finishedAt = started.addSecs(3), .error = QStringLiteral("boom")}));
    // The second end time, 9 seconds after the start, must replace the one of 3 seconds; a value
    // that is given wins over one already stored.
    const QDateTime finished = started.addSecs(9);
    runTask(f.runs().updateStatus(f.database(), id, FlowRunStatus::succeeded,
                                  {.finishedAt = finished, .summary = FlowRunSummary{4, 0, 1}}));
    // Passes no optional values at all, so the start, end, error and counts from the calls above
    // must all survive.
    runTask(f.runs().updateStatus(f.database(), id, FlowRunStatus::succeeded));

    const FlowRun run = runTask(f.runs().getById(f.database(), id));
    EXPECT_EQ(run.status(), FlowRunStatus::succeeded);
    EXPECT_EQ(run.startedAt(), started);
    EXPECT_EQ(run.finishedAt(), finished);
    EXPECT_EQ(run.error(), QStringLiteral("boom")); // never cleared
    EXPECT_EQ(run.summary(), (FlowRunSummary{4, 0, 1}));
    EXPECT_EQ(run.scheduledFor(), utcDay(2025, 3, 5));
    // A missing run is reported rather than silently updating zero rows.
    EXPECT_EQ(failureOf(f.runs().updateStatus(f.database(), id + 5, FlowRunStatus::skipped)),
              QStringLiteral("FlowRunNotFoundException(id=%1)").arg(id + 5));
}

// Pending runs come oldest day first, for all flows together, with the lower id first on a tie.
// The runs of one flow come the other way round: latest day first, and the higher id first on a
// tie.
TEST(FlowRunStorageTest, ListsHaveAFixedOrder)
{
    FlowsFixture f;
    auto add = [&f](qint64 flowId, QDateTime day, FlowRunStatus status) {
        return runTask(f.runs().create(f.database(), FlowsFixture::newRun(flowId, day, status)));
    };
    // The runs are added out of date order, so insertion order would give a wrong list. Three of
    // them share 5 March, two for flow 1 and one for flow 2 between them, to show that ties go by
    // id and not by flow.
    const qint64 april = add(1, utcDay(2025, 4, 5), FlowRunStatus::pending);
    const qint64 marchA = add(1, utcDay(2025, 3, 5), FlowRunStatus::pending);
    const qint64 otherFlow = add(2, utcDay(2025, 3, 5), FlowRunStatus::pending);
    const qint64 marchB = add(1, utcDay(2025, 3, 5), FlowRunStatus::pending);
    const qint64 done = add(1, utcDay(2025, 2, 5), FlowRunStatus::succeeded);
    const qint64 skipped = add(1, utcDay(2025, 5, 5), FlowRunStatus::skipped);

    EXPECT_EQ(idsOf(runTask(f.runs().listPending(f.database()))), QList<qint64>({marchA, otherFlow, marchB, april}));
    EXPECT_EQ(idsOf(runTask(f.runs().listForFlow(f.database(), 1))), QList<qint64>({skipped, april, marchB, marchA, done}));
}

// A failed or skipped run still occupies its day, so neither call may filter by status. Both look
// at one flow only: the June run of flow 2 must not change the answers for flow 1.
TEST(FlowRunStorageTest, HasRunForAndLatestScheduledForCountRunsOfEveryStatus)
{
    FlowsFixture f;
    EXPECT_EQ(runTask(f.runs().latestScheduledFor(f.database(), 1)), std::nullopt);
    runTask(f.runs().create(f.database(), FlowsFixture::newRun(1, utcDay(2025, 3, 31), FlowRunStatus::failed)));
    runTask(f.runs().create(f.database(), FlowsFixture::newRun(1, utcDay(2025, 4, 30), FlowRunStatus::skipped)));
    runTask(f.runs().create(f.database(), FlowsFixture::newRun(2, utcDay(2025, 6, 1))));
    EXPECT_EQ(runTask(f.runs().latestScheduledFor(f.database(), 1)), utcDay(2025, 4, 30));
    EXPECT_TRUE(runTask(f.runs().hasRunFor(f.database(), 1, utcDay(2025, 4, 30))));
    // 21:00 at -03:00 on 31 March is already midnight UTC of 1 April; one hour earlier is 23:00
    // UTC on 31 March, the day of the failed run.
    EXPECT_TRUE(runTask(f.runs().hasRunFor(f.database(), 1, isoInstant("2025-03-31T21:00:00.000-03:00").addSecs(-3600))));
    EXPECT_FALSE(runTask(f.runs().hasRunFor(f.database(), 1, utcDay(2025, 6, 1))));
    EXPECT_FALSE(runTask(f.runs().hasRunFor(f.database(), 2, utcDay(2025, 4, 30))));

    // A manual run started on a UTC day counts like any other.
    runTask(f.runs().create(f.database(), FlowsFixture::newRun(1, isoInstant("2025-05-10T14:12:00.000Z"))));
    // The time 14:12 is not kept: the answer is midnight UTC of the day, as for a scheduled run.
    EXPECT_EQ(runTask(f.runs().latestScheduledFor(f.database(), 1)), utcDay(2025, 5, 10));
    EXPECT_TRUE(runTask(f.runs().hasRunFor(f.database(), 1, utcDay(2025, 5, 10))));
}

// Over the three rounds each optional column is both set and left empty: the scope is missing for
// i = 2, the reason is set only for i = 1, and the error text is missing only for i = 1.
TEST(FlowRunStorageTest, ResultsComeBackInTheOrderTheyWereAppended)
{
    FlowsFixture f;
    QList<FlowRunActionResult> appended;
    for (int i = 0; i < 3; ++i) {
        FlowRunActionResult result;
        result.id = 500 - i; // ignored
        result.runId = 7;
        result.actionId = 10 + i;
        result.status = i == 1 ? FlowRunActionStatus::skipped : FlowRunActionStatus::failed;
        result.entityScope = i == 2 ? std::optional<QString>() : assignmentEntityScope(3, i);
        result.reason = i == 1 ? std::optional<QString>(QStringLiteral("already_accrued")) : std::nullopt;
        result.errorMessage = i == 1 ? std::optional<QString>() : QStringLiteral("falla %1").arg(i);
        runTask(f.runs().appendActionResult(f.database(), result));
        appended << result;
    }
    // A result of run 8, written last, which must not appear in the list of run 7.
    runTask(f.runs().appendActionResult(f.database(), FlowRunActionResult{.runId = 8, .actionId = 1}));

    const QList<FlowRunActionResult> stored = runTask(f.runs().listResultsForRun(f.database(), 7));
    ASSERT_EQ(stored.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        FlowRunActionResult expected = appended[i];
        expected.id = stored[i].id;
        EXPECT_EQ(stored[i], expected);
        if (i > 0) {
            EXPECT_GT(stored[i].id, stored[i - 1].id);
        }
    }
}

// A run's results go out many rows per statement; what is stored is still each row as given,
// in order, and a row the database refuses stops the batch right there, as alone.
TEST(FlowRunStorageTest, ABatchOfResultsIsStoredRowByRowInOrderUpToARefusedOne)
{
    FlowsFixture f;
    QList<FlowRunActionResult> batch;
    // Many more rows than the three above, with patterns of 3 and 7 that do not line up, so
    // neighbouring rows differ in which columns they fill. Rows 301 to 304 form a short run with a
    // reason.
    for (int i = 0; i < 600; ++i) {
        FlowRunActionResult result;
        result.runId = 7;
        result.actionId = 1;
        result.status = i % 3 == 0 ? FlowRunActionStatus::succeeded : FlowRunActionStatus::failed;
        // Rows with and without each optional column, in runs and alone.
        if (i % 7 != 0)
            result.entityScope = assignmentEntityScope(i, i + 1);
        if (i % 3 != 0)
            result.errorMessage = QStringLiteral("falla %1").arg(i);
        if (i > 300 && i < 305)
            result.reason = QStringLiteral("already_accrued");
        batch << result;
    }
    runTask(f.runs().appendActionResults(f.database(), batch));
    const QList<FlowRunActionResult> stored = runTask(f.runs().listResultsForRun(f.database(), 7));
    ASSERT_EQ(stored.size(), batch.size());
    for (qsizetype i = 0; i < batch.size(); ++i) {
        FlowRunActionResult expected = batch[i];
        expected.id = stored[i].id;
        // Stops at the first row that differs; a shift by one row would otherwise report nearly
        // all of the 600.
        ASSERT_EQ(stored[i], expected) << i;
    }

    // Row 400 is a failed one, as 400 % 3 is 1, so it has the error text "falla 400" and is the
    // one row refused. The trigger is made after the first batch, which holds the same text and
    // had to go in.
    f.scalar(QStringLiteral("CREATE TRIGGER refuse_one BEFORE INSERT ON flow_run_action_result "
                            "WHEN NEW.error_message = 'falla 400' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    for (FlowRunActionResult& result : batch)
        result.runId = 8;
    // The call is made outside a transaction, so the error does not take back the rows already
    // written: indexes 0 to 399 stay. A caller that wants all or nothing has to open a transaction
    // around it.
    EXPECT_THROW(runTask(f.runs().appendActionResults(f.database(), batch)), db::SqliteException);
    const QList<FlowRunActionResult> before = runTask(f.runs().listResultsForRun(f.database(), 8));
    ASSERT_EQ(before.size(), 400);
    // Index 399 is divisible by both 3 and 7, so this row has neither scope nor error text. It
    // must still be the last one stored, just before the refused row.
    FlowRunActionResult last = batch[399];
    last.id = before.back().id;
    EXPECT_EQ(before.back(), last);
}

// Each message's outcome moves the run's counts from the member's earlier result: after every
// step the stored counts are what a full recount gives, and the earlier result is found by an
// index, not by reading the run's other results.
TEST(FlowRunStorageTest, ACountedOutcomeMovesTheRunsCountsAsARecountWould)
{
    FlowsFixture f;
    const qint64 run = runTask(f.runs().create(f.database(), FlowsFixture::newRun(1, utcDay(2025, 3, 5))));
    // Same flow and same day as the first run: the table accepts both. It is here to show that an
    // outcome of one run leaves the counts of the other alone.
    const qint64 other = runTask(f.runs().create(f.database(), FlowsFixture::newRun(1, utcDay(2025, 3, 5))));
    const auto result = [](qint64 runId, qint64 actionId, std::optional<QString> scope, FlowRunActionStatus status) {
        FlowRunActionResult r;
        r.runId = runId;
        r.actionId = actionId;
        r.entityScope = std::move(scope);
        r.status = status;
        return r;
    };
    // What the run's own transaction left: a failed and a skipped member, a result of no member.
    runTask(f.runs().appendActionResults(
        f.database(), {result(run, 1, clientEntityScope(1), FlowRunActionStatus::failed),
                       result(run, 1, clientEntityScope(2), FlowRunActionStatus::skipped),
                       result(run, 1, std::nullopt, FlowRunActionStatus::failed)}));
    // The counts are succeeded, failed, skipped. Two failures and one skip match the three results
    // just stored; appendCountedResult moves counts from where they stand, so a wrong start would
    // stay wrong.
    runTask(f.runs().updateStatus(f.database(), run, FlowRunStatus::succeeded, {.summary = FlowRunSummary{0, 2, 1}}));
    runTask(f.runs().updateStatus(f.database(), other, FlowRunStatus::succeeded, {.summary = FlowRunSummary{0, 0, 0}}));

    // The counts of run go from {0,2,1} to {1,1,1}, {1,2,1}, {2,1,1}, then stay at {2,1,1} for the
    // repeated success. The other action gives {2,2,1}, the other run changes nothing here, and
    // the result without a member gives {3,2,1}.
    const QList<FlowRunActionResult> outcomes = {
        result(run, 1, clientEntityScope(1), FlowRunActionStatus::succeeded), // replaces a failure
        result(run, 1, clientEntityScope(3), FlowRunActionStatus::failed),    // a first outcome
        result(run, 1, clientEntityScope(3), FlowRunActionStatus::succeeded), // sent again by hand
        result(run, 1, clientEntityScope(3), FlowRunActionStatus::succeeded), // and once more
        result(run, 2, clientEntityScope(1), FlowRunActionStatus::failed),    // another action, same member
        result(other, 1, clientEntityScope(1), FlowRunActionStatus::failed),  // another run
        result(run, 1, std::nullopt, FlowRunActionStatus::succeeded),         // no member: always counted
    };
    for (qsizetype i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(i);
        runTask(f.runs().appendCountedResult(f.database(), outcomes[i]));
        for (const qint64 id : {run, other}) {
            // The counts must be read before refreshSummary, which overwrites them with a recount;
            // read afterwards, both sides would be the recount and the check could not fail.
            const FlowRunSummary counted = runTask(f.runs().getById(f.database(), id)).summary();
            runTask(f.runs().refreshSummary(f.database(), id));
            EXPECT_EQ(counted, runTask(f.runs().getById(f.database(), id)).summary()) << "run " << id;
        }
    }
    EXPECT_EQ(runTask(f.runs().getById(f.database(), run)).summary(), (FlowRunSummary{3, 2, 1}));

    // A failed run keeps the counts it has.
    runTask(f.runs().updateStatus(f.database(), other, FlowRunStatus::failed, {.summary = FlowRunSummary{0, 7, 0}}));
    runTask(f.runs().appendCountedResult(f.database(),
                                         result(other, 1, clientEntityScope(9), FlowRunActionStatus::succeeded)));
    EXPECT_EQ(runTask(f.runs().getById(f.database(), other)).summary(), (FlowRunSummary{0, 7, 0}));

    // The earlier result is one seek in an index, with no sort of the run's results.
    const db::QueryResult plan = runTask(f.database().select(
        QStringLiteral("EXPLAIN QUERY PLAN SELECT status FROM flow_run_action_result WHERE run_id = ? AND "
                       "action_id = ? AND entity_scope = ? ORDER BY id DESC LIMIT 1"),
        {run, qint64(1), clientEntityScope(3)}));
    QStringList steps;
    // The last column of each plan row is its description. A sort would show up as a further row,
    // so comparing the whole list also rules that out.
    for (const auto& row : plan.rows)
        steps << std::get<QString>(row.back());
    EXPECT_EQ(steps, QStringList{QStringLiteral("SEARCH flow_run_action_result USING INDEX "
                                                "idx_flow_run_action_result_entity (run_id=? AND action_id=? AND "
                                                "entity_scope=?)")});
}

TEST(FlowRunStorageTest, StoredRowsReadTheirDefaultsAndRefuseBadTexts)
{
    FlowsFixture f;
    // Leaves summary_json out, while the second row stores it as an empty text; both must read as
    // counts of zero.
    runTask(f.database().execute(
        QStringLiteral("INSERT INTO flow_run (flow_id, scheduled_for, status) VALUES (1, '2025-3-5', 'pending')")));
    runTask(f.database().execute(QStringLiteral(
        "INSERT INTO flow_run (flow_id, scheduled_for, status, summary_json) VALUES (1, '2025-03-06', 'pending', '')")));
    const QList<FlowRun> runs = runTask(f.runs().listPending(f.database()));
    ASSERT_EQ(runs.size(), 2);
    // Ordered as texts: an unpadded date sorts after the padded ones of its month.
    EXPECT_EQ(runs[0].scheduledFor(), utcDay(2025, 3, 6));
    EXPECT_EQ(runs[1].scheduledFor(), utcDay(2025, 3, 5));
    EXPECT_EQ(runs[0].summary(), FlowRunSummary{});
    EXPECT_EQ(runs[1].summary(), FlowRunSummary{});
    EXPECT_EQ(runs[1].startedAt(), std::nullopt);

    // A date with slashes is refused, unlike the unpadded one above, and it takes the whole list
    // down with it, including the two rows that can be read.
    runTask(f.database().execute(
        QStringLiteral("INSERT INTO flow_run (flow_id, scheduled_for, status) VALUES (1, '5/3/2025', 'pending')")));
    EXPECT_TRUE(failureOf(f.runs().listPending(f.database())).startsWith(QStringLiteral("FormatException")));
    EXPECT_TRUE(failureOf(f.runs().listForFlow(f.database(), 1)).startsWith(QStringLiteral("FormatException")));
}

// A text holding U+0000 (a provider's error text, a client's field) is kept whole in a run's
// results and messages, though SQLite's JSON would end it there.
TEST(FlowRunStorageTest, ATextHoldingANulCharacterIsKeptWhole)
{
    FlowsFixture f;
    const qint64 run = runTask(f.runs().create(f.database(), FlowsFixture::newRun(3, utcDay(2025, 3, 5))));
    // A QString carries its length, so the 24 characters stay together with the U+0000 in tenth
    // place. A text treated as ending at the first NUL would come back as "Error 400".
    const QString cut = QString(QStringLiteral("Error 400") + QChar(0) + QStringLiteral(" del proveedor"));
    QList<FlowRunActionResult> results;
    // Client 1 has an ordinary text and client 2 the one with the NUL, so one batch holds both
    // kinds and their order has to survive as well.
    for (const qint64 client : {1, 2})
        results.append(FlowRunActionResult{.runId = run,
                                           .actionId = 1,
                                           .entityScope = clientEntityScope(client),
                                           .status = FlowRunActionStatus::failed,
                                           .errorMessage = client == 2 ? cut : QStringLiteral("Sin teléfono")});
    runTask(f.runs().appendActionResults(f.database(), results));
    const QList<FlowRunActionResult> stored = runTask(f.runs().listResultsForRun(f.database(), run));
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(1).errorMessage, cut);

    SqliteOutgoingMessageStore outbox;
    OutgoingMessage message;
    message.runId = run;
    message.actionId = 2;
    message.clientId = 1;
    message.recipient = QStringLiteral("5491123456789");
    message.templateId = QStringLiteral("t-1");
    message.templateName = QStringLiteral("aviso");
    message.language = QStringLiteral("es_AR");
    message.componentsJson = QStringLiteral("[]");
    // Places the character unescaped inside the JSON text, so the column has to be carried as
    // plain text from end to end and come back identical.
    message.variablesJson = QStringLiteral("{\"1\":\"") + cut + QStringLiteral("\"}");
    message.updatedAt = utcDay(2025, 3, 5);
    runTask(outbox.enqueueAll(f.database(), {message}));
    const QList<OutgoingMessage> queued = runTask(outbox.listForRun(f.database(), run));
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued.front().variablesJson, message.variablesJson);
}

// A run of thousands of members reads back whole and in the order it was written, however the
// reads are cut, and without the rows of another run written in between.
TEST(FlowRunStorageTest, ThousandsOfResultsAndMessagesReadBackWholeAndInOrder)
{
    FlowsFixture f;
    const qint64 run = runTask(f.runs().create(f.database(), FlowsFixture::newRun(3, utcDay(2025, 3, 5))));
    const qint64 other = runTask(f.runs().create(f.database(), FlowsFixture::newRun(4, utcDay(2025, 3, 5))));
    constexpr int kRows = 4500;
    // Each tenth row goes to the other run, which leaves gaps in the ids of the first: 4050 of the
    // 4500 rows are its own and 450 are not. A read that counted on unbroken ids would lose rows
    // or pick up foreign ones.
    const auto runOf = [&](int n) { return n % 10 == 0 ? other : run; };
    QList<FlowRunActionResult> results;
    QList<qint64> expectedClients;
    for (int n = 1; n <= kRows; ++n) {
        results.append(FlowRunActionResult{.runId = runOf(n), .actionId = 1, .entityScope = clientEntityScope(n)});
        if (runOf(n) == run)
            expectedClients << n;
    }
    runTask(f.runs().appendActionResults(f.database(), results));
    // Writes the messages in one statement, with k as the client id and the same split by tens as
    // runOf, so expectedClients serves for both tables. The parameters are bound in the order of
    // the question marks: the row limit, the other run, then this run.
    runTask(f.database().execute(
        QStringLiteral("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < ?) "
                       "INSERT INTO flow_outgoing_message (run_id, action_id, client_id, recipient, template_id, "
                       "template_name, language, components_json, variables_json, state, created_at, updated_at) "
                       "SELECT CASE WHEN k % 10 = 0 THEN ? ELSE ? END, 1, k, '5411', 't-1', 'aviso', 'es_AR', '[]', "
                       "'{}', 'to_send', '2025-03-05T09:00:00.000Z', '2025-03-05T09:00:00.000Z' FROM n"),
        {qint64(kRows), other, run}));

    const QList<FlowRunActionResult> stored = runTask(f.runs().listResultsForRun(f.database(), run));
    // Comparing the full lists of scopes catches a lost, repeated or misplaced row at once. A
    // missing scope becomes an empty text and so cannot match.
    QStringList storedScopes;
    QStringList expectedScopes;
    for (const FlowRunActionResult& result : stored)
        storedScopes << result.entityScope.value_or(QString());
    for (const qint64 client : expectedClients)
        expectedScopes << clientEntityScope(client);
    EXPECT_EQ(storedScopes, expectedScopes);
    EXPECT_TRUE(std::is_sorted(stored.cbegin(), stored.cend(), [](const auto& a, const auto& b) { return a.id < b.id; }));

    SqliteOutgoingMessageStore outbox;
    const QList<OutgoingMessage> messages = runTask(outbox.listForRun(f.database(), run));
    QList<qint64> messageClients;
    for (const OutgoingMessage& message : messages) {
        messageClients << message.clientId;
        EXPECT_EQ(message.runId, run);
    }
    // The client ids were written in rising order, so equality here shows that the messages are
    // complete and in the order written; the check below adds that their ids never fall.
    EXPECT_EQ(messageClients, expectedClients);
    EXPECT_TRUE(
        std::is_sorted(messages.cbegin(), messages.cend(), [](const auto& a, const auto& b) { return a.id < b.id; }));
}
