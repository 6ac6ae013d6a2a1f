#include "flows/schema/flow_tables.h"
#include "integration_tables_support.h"

using namespace tallyra;
using namespace tallyra::test::integration_tables;
using tallyra::test::runTask;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with empty tables and no ids
// carry over from one to the next.
class FlowTablesTest : public ::testing::Test {
protected:
    TablesFile file{&flowsTable(), &flowActionsTable(), &flowRunsTable(), &flowRunActionResultsTable()};

    // Writes a flow with just the three required values and returns its new id, which callers use
    // as flow_id. The remaining columns stay absent, so the schema defaults fill them. The first
    // call also opens the database object over the file.
    qint64 insertFlow()
    {
        return runTask(db::insertRow(file.db(), flowsTable(),
                                     FlowsCompanion::insert(QStringLiteral("Honorarios"), QStringLiteral("{\"day\":5}"),
                                                            QStringLiteral("{}"))));
    }
};

} // namespace

TEST_F(FlowTablesTest, ColumnsKeysAndReferencesAreDeclaredInOrder)
{
    // Entries read name, type, not-null, default, primary key, and are matched by position, so
    // reordering columns fails even if the set is unchanged. Defaults are compared as the SQL text
    // SQLite reports: enabled is the text 1, and created_at is the whole time expression rather
    // than a computed time.
    file.expectColumns(QStringLiteral("flows"), {
                                                    {"id", "INTEGER", true, std::nullopt, true},
                                                    {"nombre", "TEXT", true, std::nullopt, false},
                                                    {"enabled", "INTEGER", true, QStringLiteral("1"), false},
                                                    {"trigger_json", "TEXT", true, std::nullopt, false},
                                                    {"audience_json", "TEXT", true, std::nullopt, false},
                                                    {"created_at", "INTEGER", true, kNow, false},
                                                    {"updated_at", "INTEGER", true, kNow, false},
                                                    {"template_id", "TEXT", false, std::nullopt, false},
                                                    {"variable_mappings_json", "TEXT", false, std::nullopt, false},
                                                    {"legacy_payload_json", "TEXT", false, std::nullopt, false},
                                                });
    file.expectColumns(QStringLiteral("flow_action"), {
                                                          {"id", "INTEGER", true, std::nullopt, true},
                                                          {"flow_id", "INTEGER", true, std::nullopt, false},
                                                          {"orden", "INTEGER", true, std::nullopt, false},
                                                          {"tipo", "TEXT", true, std::nullopt, false},
                                                          {"params_json", "TEXT", true, QStringLiteral("'{}'"), false},
                                                      });
    file.expectColumns(QStringLiteral("flow_run"), {
                                                       {"id", "INTEGER", true, std::nullopt, true},
                                                       {"flow_id", "INTEGER", true, std::nullopt, false},
                                                       {"scheduled_for", "TEXT", true, std::nullopt, false},
                                                       {"started_at", "TEXT", false, std::nullopt, false},
                                                       {"finished_at", "TEXT", false, std::nullopt, false},
                                                       {"status", "TEXT", true, std::nullopt, false},
                                                       {"error", "TEXT", false, std::nullopt, false},
                                                       {"summary_json", "TEXT", true, QStringLiteral("'{}'"), false},
                                                       {"adapter_used", "TEXT", false, std::nullopt, false},
                                                   });
    file.expectColumns(QStringLiteral("flow_run_action_result"), {
                                                                     {"id", "INTEGER", true, std::nullopt, true},
                                                                     {"run_id", "INTEGER", true, std::nullopt, false},
                                                                     {"action_id", "INTEGER", true, std::nullopt, false},
                                                                     {"entity_scope", "TEXT", false, std::nullopt, false},
                                                                     {"status", "TEXT", true, std::nullopt, false},
                                                                     {"error_message", "TEXT", false, std::nullopt, false},
                                                                     {"reason", "TEXT", false, std::nullopt, false},
                                                                 });

    EXPECT_EQ(file.foreignKeys(QStringLiteral("flow_action")), QStringList{QStringLiteral("flow_id -> flows(id) ON DELETE CASCADE")});
    EXPECT_EQ(file.foreignKeys(QStringLiteral("flow_run")), QStringList{QStringLiteral("flow_id -> flows(id) ON DELETE CASCADE")});
    // The helper sorts its lines as text, so action_id comes before run_id although run_id is the
    // earlier column.
    EXPECT_EQ(file.foreignKeys(QStringLiteral("flow_run_action_result")),
              QStringList({QStringLiteral("action_id -> flow_action(id) ON DELETE CASCADE"),
                           QStringLiteral("run_id -> flow_run(id) ON DELETE CASCADE")}));

    // The key sits on id alone; only flow_action has a table-level unique key.
    for (const db::TableInfo* table : std::initializer_list<const db::TableInfo*>{
             &flowsTable(), &flowActionsTable(), &flowRunsTable(), &flowRunActionResultsTable()}) {
        // The opening bracket matters: it matches a table-level key clause, while a PRIMARY KEY
        // written on the id column itself passes.
        EXPECT_FALSE(table->createSql().contains(QStringLiteral("PRIMARY KEY (")));
        EXPECT_FALSE(table->rowidSlot);
    }
    // Matching the end of the statement also fixes the clause's place: it must follow the columns,
    // with nothing after the closing bracket.
    EXPECT_TRUE(flowActionsTable().createSql().endsWith(QStringLiteral(", UNIQUE (\"flow_id\", \"orden\"))")));
    EXPECT_TRUE(flowsTable().uniqueKeys.empty());
}

TEST_F(FlowTablesTest, InsertFormsCarryExactlyTheRequiredColumns)
{
    // Empty arguments are enough, since the helper looks at whether a slot is present and not at
    // its content. It removes the present slots one at a time and expects a fault for an insert
    // but none for an update. The expected names are field names such as triggerJson, not SQL
    // names.
    expectInsertFormCarriesExactly(flowsTable(),
                                   flowsTable().slotsOf(FlowsCompanion::insert({}, {}, {})),
                                   {QStringLiteral("nombre"), QStringLiteral("triggerJson"), QStringLiteral("audienceJson")});
    // Flow 1 does not exist, which does no harm because these checks never write to the file.
    expectInsertFormCarriesExactly(flowActionsTable(), flowActionsTable().slotsOf(FlowActionsCompanion::insert(1, 1, {})),
                                   {QStringLiteral("flowId"), QStringLiteral("orden"), QStringLiteral("tipo")});
    expectInsertFormCarriesExactly(flowRunsTable(), flowRunsTable().slotsOf(FlowRunsCompanion::insert(1, {}, {})),
                                   {QStringLiteral("flowId"), QStringLiteral("scheduledFor"), QStringLiteral("status")});
    expectInsertFormCarriesExactly(flowRunActionResultsTable(),
                                   flowRunActionResultsTable().slotsOf(FlowRunActionResultsCompanion::insert(1, 1, {})),
                                   {QStringLiteral("runId"), QStringLiteral("actionId"), QStringLiteral("status")});
}

TEST_F(FlowTablesTest, AbsentColumnsTakeTheirDefaultsAndReadBack)
{
    // The default is computed by SQLite in whole seconds, so the insert is bracketed by two clock
    // readings. If they are 100 and 101, a created_at of either value passes.
    const qint64 before = nowSecs();
    const qint64 flowId = insertFlow();
    const qint64 after = nowSecs();
    const auto flows = runTask(db::selectAll(file.db(), flowsTable()));
    // This has to stop the test on failure, because calling front() on an empty vector is
    // undefined.
    ASSERT_EQ(flows.size(), 1u);
    const FlowRow& flow = flows.front();
    EXPECT_EQ(flow.id, flowId);
    EXPECT_TRUE(flow.enabled);
    EXPECT_GE(flow.createdAt.toSecsSinceEpoch(), before);
    EXPECT_LE(flow.createdAt.toSecsSinceEpoch(), after);
    // Exact equality is reliable because SQLite holds the current time fixed within one statement,
    // so two defaults filled by the same insert cannot fall in different seconds.
    EXPECT_EQ(flow.updatedAt, flow.createdAt);
    EXPECT_EQ(flow.templateId, std::nullopt);
    EXPECT_EQ(flow.variableMappingsJson, std::nullopt);
    EXPECT_EQ(flow.legacyPayloadJson, std::nullopt);

    // Parents are written before children, and the returned ids are passed on, so the result row
    // refers to a real run and a real action.
    const qint64 actionId = runTask(db::insertRow(file.db(), flowActionsTable(),
                                                  FlowActionsCompanion::insert(flowId, 1, QStringLiteral("sendWhatsAppMessage"))));
    const qint64 runId = runTask(db::insertRow(file.db(), flowRunsTable(),
                                               FlowRunsCompanion::insert(flowId, QStringLiteral("2026-01-28"),
                                                                         QStringLiteral("pending"))));
    auto result = FlowRunActionResultsCompanion::insert(runId, actionId, QStringLiteral("skipped"));
    // insert() takes the required values only, so an optional column is set afterwards on the
    // companion. entity_scope and error_message stay absent and read back as null.
    result.reason = std::optional<QString>(QStringLiteral("no_phone"));
    runTask(db::insertRow(file.db(), flowRunActionResultsTable(), result));

    EXPECT_EQ(runTask(db::selectAll(file.db(), flowActionsTable())),
              std::vector<FlowActionRow>({{actionId, flowId, 1, QStringLiteral("sendWhatsAppMessage"), QStringLiteral("{}")}}));
    EXPECT_EQ(runTask(db::selectAll(file.db(), flowRunsTable())),
              std::vector<FlowRunRow>({{runId, flowId, QStringLiteral("2026-01-28"), std::nullopt, std::nullopt,
                                        QStringLiteral("pending"), std::nullopt, QStringLiteral("{}"), std::nullopt}}));
    // The literal 1 is the id of the first row in a fresh table; unlike the others, this insert's
    // returned id is not kept.
    EXPECT_EQ(runTask(db::selectAll(file.db(), flowRunActionResultsTable())),
              std::vector<FlowRunActionResultRow>({{1, runId, actionId, std::nullopt, QStringLiteral("skipped"),
                                                    std::nullopt, QStringLiteral("no_phone")}}));
}

TEST_F(FlowTablesTest, ChecksAndTheUniqueKeyAreLeftToSqlite)
{
    const qint64 flowId = insertFlow();
    const qint64 otherFlow = insertFlow();
    // One raw statement with its expected outcome; the label is printed when the outcome differs.
    struct Case {
        const char* what;
        QString sql;
        db::SqlParams params;
        bool accepted;
    };
    const QString action = QStringLiteral("INSERT INTO flow_action (flow_id, orden, tipo) VALUES (?, ?, ?)");
    const QString run = QStringLiteral("INSERT INTO flow_run (flow_id, scheduled_for, status) VALUES (?, '2026-01-01', ?)");
    // The fixed ids 1 and 1 are those given to the first accepted action and run, so those cases
    // need to stay ahead of the result cases if references are enforced.
    const QString result = QStringLiteral("INSERT INTO flow_run_action_result (run_id, action_id, status) VALUES (1, 1, ?)");
    // The cases run in order and share state. The first stores orden 1 for flowId, so the second
    // collides with it, while the same orden under otherFlow is free. The capitalised code uses
    // the unused orden 2, so the unique key cannot be what refuses it; only the spelling can.
    const std::vector<Case> cases = {
        {"accrue code", action, {flowId, qint64(1), QStringLiteral("accrueRecurringFees")}, true},
        {"same orden, same flow", action, {flowId, qint64(1), QStringLiteral("sendWhatsAppMessage")}, false},
        {"same orden, other flow", action, {otherFlow, qint64(1), QStringLiteral("sendWhatsAppMessage")}, true},
        {"capitalised code", action, {flowId, qint64(2), QStringLiteral("SendWhatsAppMessage")}, false},
        {"run pending", run, {flowId, QStringLiteral("pending")}, true},
        {"run unknown status", run, {flowId, QStringLiteral("done")}, false},
        {"result succeeded", result, {QStringLiteral("succeeded")}, true},
        {"result pending", result, {QStringLiteral("pending")}, false},
        {"result running", result, {QStringLiteral("running")}, false},
        {"enabled 2", QStringLiteral("INSERT INTO flows (nombre, enabled, trigger_json, audience_json) VALUES ('x', 2, '{}', '{}')"), {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file.accepts(c.sql, c.params), c.accepted) << c.what;
}

TEST_F(FlowTablesTest, AMissingOrNullColumnIsRefusedBeforeAnySql)
{
    FlowRunsCompanion run = FlowRunsCompanion::insert(1, QStringLiteral("2026-01-28"), QStringLiteral("pending"));
    // Two columns are left out, but just status should be reported: summary_json has a default and
    // may be absent.
    run.status = db::Value<QString>::absent();
    run.summaryJson = db::Value<QString>::absent();
    const QString refusal = refusalOf(db::insertRow(file.db(), flowRunsTable(), run));
    // Comparing the tail shows that status is the sole entry in the list, as a second one would
    // sit between the heading and the end. Had the insert succeeded, refusalOf would return an
    // empty text and this would fail.
    EXPECT_TRUE(refusal.endsWith(QStringLiteral(" cannot be used for that because: \n• status: ") + kRequired
                                 + QLatin1Char('\n')))
        << refusal.toStdString();
    EXPECT_EQ(file.count(QStringLiteral("flow_run")), 0);

    // A present null is written to a nullable column, and refused for a NOT NULL one on update too.
    FlowsCompanion update;
    // An empty optional is a present null, which differs from a field never assigned: the first
    // fills its slot with null, the second leaves the slot empty.
    update.templateId = std::optional<QString>();
    db::Slots slots = flowsTable().slotsOf(update);
    // Passing false selects the update rules, under which absent required columns such as nombre
    // raise no fault.
    EXPECT_EQ(flowsTable().faults(slots, false), QStringList());
    // The null goes straight into the slot, found by its SQL name, whereas the fault below names
    // the field, audienceJson.
    slots[std::size_t(flowsTable().columnIndex(QStringLiteral("audience_json")))] = db::SqlValue();
    EXPECT_EQ(flowsTable().faults(slots, false), QStringList{QStringLiteral("audienceJson: ") + kNotNullable});
}

TEST_F(FlowTablesTest, TextFormsNameTheClassesAndPrintBooleansAndNulls)
{
    // The values follow column order. The two times are 0 and 60 seconds after the epoch, so they
    // print one minute apart, in UTC with milliseconds.
    FlowRow row{3, QStringLiteral("Honorarios"), false, QStringLiteral("{}"), QStringLiteral("{}"),
                QDateTime::fromSecsSinceEpoch(0, Qt::UTC), QDateTime::fromSecsSinceEpoch(60, Qt::UTC),
                std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(flowsTable().rowText(row),
              QStringLiteral("FlowRow(id: 3, nombre: Honorarios, enabled: false, triggerJson: {}, audienceJson: {}, "
                             "createdAt: 1970-01-01T00:00:00.000Z, updatedAt: 1970-01-01T00:01:00.000Z, "
                             "templateId: null, variableMappingsJson: null, legacyPayloadJson: null)"));
    // id and paramsJson are left unset to show that a companion prints an absent value as
    // Value.absent(), while a row prints a missing one as null.
    auto action = FlowActionsCompanion::insert(4, 1, QStringLiteral("accrueRecurringFees"));
    EXPECT_EQ(flowActionsTable().companionText(action),
              QStringLiteral("FlowActionsCompanion(id: Value.absent(), flowId: Value(4), orden: Value(1), "
                             "tipo: Value(accrueRecurringFees), paramsJson: Value.absent())"));
}
