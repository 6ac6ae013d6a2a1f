/*
 * Checks how a flow's WhatsApp action treats a template variable that has no value for a member.
 * Each test links WhatsApp, adds a template, clients and a flow, runs the flow by hand, and then
 * compares the summary, the stored results and what reached the rig's server. The second test also
 * opens the run's page through the router and reads the member's error from the results tree.
 */
#include "flows_rig.h"

#include "app/router/route_pages.h"
#include "app/router/router.h"
#include "flows/presentation/flow_runs_pages.h"

#include <QTest>
#include <QTreeView>

using namespace tallyra;
using test::FlowsRig;
using test::runTask;

namespace {

// Both clients have a phone, so a failure here comes from the missing value and not from a missing
// number.
const QString kAnaPhone = QStringLiteral("+54 11 1234-5678");
const QString kBrunoPhone = QStringLiteral("+54 11 2222-3333");

} // namespace

// A variable without a value would go out as "text":"", which the provider answers with 400: the
// member fails before any request, with the variable named by what it stands for, and the other
// members still get their message.
TEST(FlowSendValuesTest, AnEmptyVariableFailsTheMemberBeforeAnyRequestNamingIt)
{
    struct Case {
        const char* name;
        VariableMappings mappings;
        // The whole text expected: the variable's number in braces, what it stands for, and the
        // fixed ending.
        QString error;
    };
    // In the second case {{1}} has a value, the business name, so the error must name {{2}}. The
    // blank literal is two spaces and counts as no value, though the string is not empty.
    const QList<Case> cases = {
        {"no payment yet",
         {{1, VariableSource::aggregated(QStringLiteral("lastPaymentDate"))}},
         QStringLiteral("{{1}} (fecha del último pago) no tiene valor para este cliente")},
        {"no e-mail",
         {{1, VariableSource::clientField(QStringLiteral("businessName"))},
          {2, VariableSource::clientField(QStringLiteral("email"))}},
         QStringLiteral("{{2}} (email) no tiene valor para este cliente")},
        {"blank literal",
         {{1, VariableSource::literal(QStringLiteral("  "))}},
         QStringLiteral("{{1}} (texto fijo) no tiene valor para este cliente")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so the requests and the sent messages are counted from zero.
        FlowsRig rig;
        rig.linkWhatsApp();
        // Gives the template as many placeholders as the case has mappings, one or two.
        const QString body = c.mappings.size() == 1 ? QStringLiteral("Aviso {{1}}") : QStringLiteral("{{1}}: {{2}}");
        rig.addTemplate(QStringLiteral("t-1"), body, std::nullopt, QStringLiteral("aviso_estudio"));
        const qint64 ana = rig.addClient(QStringLiteral("Ana Pérez"), kAnaPhone);
        const qint64 flow = rig.addFlow(QStringLiteral("Aviso"), TriggerSchedule::monthlyOnDay(5),
                                        {test::whatsAppAction(QStringLiteral("t-1"), c.mappings, 1)});
        const qint64 runId = runTask(rig.engine().queueManualRun(flow));
        EXPECT_EQ(runTask(rig.engine().runOne(runId)), (FlowRunSummary{0, 1, 0}));

        EXPECT_TRUE(rig.server.requests().isEmpty()) << "nothing may reach the provider";
        const QList<FlowRunActionResult> results = rig.results(runId);
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results[0].entityScope, QStringLiteral("client:%1").arg(ana));
        EXPECT_EQ(results[0].status, FlowRunActionStatus::failed);
        EXPECT_EQ(results[0].errorMessage, c.error);
        // The failed member leaves no sent-message row either; its only trace is the action result
        // checked above.
        EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM whatsapp_sent_messages")), 0);
    }
}

TEST(FlowSendValuesTest, OnlyTheMemberWithoutAValueFails)
{
    FlowsRig rig;
    rig.linkWhatsApp();
    rig.addTemplate(QStringLiteral("t-1"), QStringLiteral("Tu último pago fue el {{1}}"), std::nullopt,
                    QStringLiteral("ultimo_pago"));
    const qint64 ana = rig.addClient(QStringLiteral("Ana Pérez"), kAnaPhone);
    const qint64 bruno = rig.addClient(QStringLiteral("Bruno Díaz"), kBrunoPhone);
    // Gives a payment to Bruno alone, so the same variable has a value for him and none for Ana.
    runTask(rig.db().execute(QStringLiteral("INSERT INTO ledger_entry (client_id, entry_type, amount_cents, "
                                            "description, occurred_at) VALUES (?, 'payment', -5000, 'Pago', "
                                            "'2025-02-10T00:00:00.000Z')"),
                             {bruno}));
    const qint64 flow = rig.addFlow(
        QStringLiteral("Aviso"), TriggerSchedule::monthlyOnDay(5),
        {test::whatsAppAction(QStringLiteral("t-1"),
                              {{1, VariableSource::aggregated(QStringLiteral("lastPaymentDate"))}}, 1)});
    const qint64 runId = runTask(rig.engine().queueManualRun(flow));
    // One sent, one failed, none skipped.
    EXPECT_EQ(runTask(rig.engine().runOne(runId)), (FlowRunSummary{1, 1, 0}));

    ASSERT_EQ(rig.sends.size(), 1);
    // The stored number loses its plus sign, spaces and hyphen: +54 11 2222-3333 is sent as
    // 541122223333.
    EXPECT_EQ(rig.sends[0]["to"], "541122223333");
    // The payment is stored as midnight UTC on 10 February and shown as day/month/year. Converting
    // it to a zone behind UTC would turn it into the 9th.
    EXPECT_EQ(rig.sends[0]["template"]["components"][0]["parameters"][0]["text"], "10/02/2025");
    // Keyed by scope, so the checks do not depend on the order in which the members were handled.
    QMap<QString, std::optional<QString>> errors;
    for (const FlowRunActionResult& result : rig.results(runId))
        errors.insert(*result.entityScope, result.errorMessage);
    EXPECT_EQ(errors.value(QStringLiteral("client:%1").arg(ana)),
              QStringLiteral("{{1}} (fecha del último pago) no tiene valor para este cliente"));
    EXPECT_EQ(errors.value(QStringLiteral("client:%1").arg(bruno)), std::nullopt);

    // The run's page, as the settings open it, shows the member's error under its name.
    Router router;
    router.go(QStringLiteral("/settings/flows/%1/runs/%2").arg(flow).arg(runId));
    const std::optional<RouteMatch> match = matchRoute(router.location());
    ASSERT_TRUE(match.has_value());
    // Owns the page. It is declared after the router and the rig it points to, so it is destroyed
    // before them.
    std::unique_ptr<QWidget> built(buildRoutePage(*match, PageContext{&router, rig.providers.get()}));
    auto* page = qobject_cast<FlowRunDetailPage*>(built.get());
    ASSERT_NE(page, nullptr);
    built->show();
    // The page loads its run asynchronously; its model is read only once the detail is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->shown() == FlowRunDetailPage::Shown::detail; }, 10000));
    QStringList failed;
    QAbstractItemModel* model = page->resultsView()->model();
    // The model has two levels: the top rows are groups with a heading, and their children are the
    // members.
    for (int group = 0; group < model->rowCount(); ++group) {
        const QModelIndex header = model->index(group, 0);
        for (int row = 0; row < model->rowCount(header); ++row) {
            const QModelIndex item = model->index(row, 0, header);
            // Only the group headed as having errors is collected. The display text is the
            // client's name, and the role after Qt::UserRole holds the error message.
            if (header.data().toString().startsWith(QStringLiteral("Con error")))
                failed << item.data().toString() + QStringLiteral(" | ") + item.data(Qt::UserRole + 1).toString();
        }
    }
    EXPECT_EQ(failed, QStringList{QStringLiteral(
                          "Ana Pérez | {{1}} (fecha del último pago) no tiene valor para este cliente")});
}
