/*
 * Runs the accrual and WhatsApp actions against a rigged application and checks what they leave in
 * the database, the log and the list of captured requests. Most tests build a flow, queue a manual
 * run and let the engine execute it, then compare the stored results with their ids stripped. A
 * run has two halves: inside its transaction the actions accrue fees and queue messages, and after
 * the commit the queued messages are sent and get their own results. Some tests therefore dispatch
 * an action directly in a transaction, or run the halves separately, to look at the state in
 * between. The rig sends real-looking requests only after WhatsApp has been linked; otherwise
 * sends are just logged.
 */
#include "flows_rig.h"

#include "audit/application/audit_service.h"
#include "audit/audit_module.h"
#include "flows/application/actions/accrue_recurring_fees_action.h"
#include "flows/application/actions/send_whatsapp_message_action.h"
#include "flows/application/outgoing_message_sender.h"
#include "flows/application/template_message_sender.h"
#include "flows/domain/errors.h"
#include "flows/domain/flow_action_dispatcher.h"
#include "flows/presentation/flow_run_detail.h"
#include "ledger/ledger_module.h"
#include "shared/domain/money.h"
#include "shared/scoped_time_zone.h"
#include "shared/logging/scoped_log_capture.h"
#include "whatsapp/application/send_guard.h"
#include "whatsapp/application/variable_resolver.h"
#include "whatsapp/domain/meta_api_errors.h"
#include "whatsapp/infrastructure/sqlite_whatsapp_settings_repository.h"
#include "flows/flows_module_internals.h"
#include "whatsapp/whatsapp_module_internals.h"

#include <QTimer>

using namespace tallyra;
using test::FlowsRig;
using test::runTask;

namespace {

const QString kAna = QStringLiteral("+54 11 1234-5678");
const QString kBruno = QStringLiteral("+54 11 2222-3333");
// The same number as it travels in a request and is stored with the sent message: plus sign,
// spaces and hyphen dropped, so "+54 11 1234-5678" becomes 541112345678. The rig's failing
// recipients are keyed by this form too.
const QByteArray kAnaDigits = "541112345678";
const QByteArray kBrunoDigits = "541122223333";

// Variable 1 is the client's name and variable 2 an aggregate over the fees still pending, so the
// second value depends on what was accrued before the message text is made.
VariableMappings nameAndBalance()
{
    return VariableMappings{{1, VariableSource::clientField(QStringLiteral("businessName"))},
                            {2, VariableSource::aggregated(QStringLiteral("sumPendingFees"))}};
}

QString scopeOf(qint64 client)
{
    return QStringLiteral("client:%1").arg(client);
}

// Builds an expected result with the id, run and action left at their defaults, which is the form
// that decided() reduces stored results to. By convention here a failure carries an error text and
// a skip carries a reason code.
FlowRunActionResult resultOf(std::optional<QString> scope, FlowRunActionStatus status,
                             std::optional<QString> error = std::nullopt, std::optional<QString> reason = std::nullopt)
{
    FlowRunActionResult result;
    result.entityScope = std::move(scope);
    result.status = status;
    result.errorMessage = std::move(error);
    result.reason = std::move(reason);
    return result;
}

// The stored results without their ids, run and action: what the actions decided.
QList<FlowRunActionResult> decided(QList<FlowRunActionResult> results)
{
    // Results are compared whole, so ids handed out by the database would make every comparison
    // fail. The list is a by-value copy, and the caller's results keep their ids.
    for (FlowRunActionResult& result : results) {
        result.id = 0;
        result.runId = 0;
        result.actionId = 0;
    }
    return results;
}

TEST(FlowActionsTest, ARunAccruesTheAudiencesFeesAndSendsTheApprovedTemplateToOptedInMembers)
{
    FlowsRig rig;
    rig.linkWhatsApp();
    rig.addTemplate(QStringLiteral("t-rec"), QStringLiteral("Hola {{1}}, tu saldo es {{2}}."),
                    QStringLiteral("Aviso para {{1}}"));
    const qint64 fee = rig.addService(QStringLiteral("Liquidación IVA"), 1500000);
    // A service without a price makes its accrual fail for that assignment alone; Ana's other fee
    // still goes through in the same run.
    const qint64 unpriced = rig.addService(QStringLiteral("Liquidación Monotributo"), std::nullopt);
    const qint64 ana = rig.addClient(QStringLiteral("Ana Pérez"), kAna);
    const qint64 bruno = rig.addClient(QStringLiteral("Bruno Díaz"), kBruno);
    // Carla has a valid phone, so her revoked consent is the only thing that can hold her message
    // back. Darío is the opposite case, with no phone and the default consent, and each ends with
    // a different reason code.
    const qint64 carla = rig.addClient(QStringLiteral("Carla Núñez"), kAna, WhatsAppConsentState::revoked);
    const qint64 dario = rig.addClient(QStringLiteral("Darío Ruiz"), std::nullopt);
    const qint64 anaFee = rig.addAssignment(ana, fee);
    const qint64 anaUnpriced = rig.addAssignment(ana, unpriced);
    const qint64 brunoFee = rig.addAssignment(bruno, fee);
    // The rig answers Bruno's request with this error body, so his message does go out and is then
    // refused, unlike the skipped members, who cause no request.
    rig.failingRecipients.insert(kBrunoDigits, R"({"error":{"code":131026,"message":"undeliverable"}})");

    // The accrual comes before the message on purpose: the balance in the text has to include the
    // fee that this same run adds.
    const qint64 flow =
        rig.addFlow(QStringLiteral("Cobranza mensual"), TriggerSchedule::monthlyOnDay(5),
                    {test::accrualAction(1), test::whatsAppAction(QStringLiteral("t-rec"), nameAndBalance(), 2)});
    const qint64 runId = runTask(rig.engine().queueManualRun(flow));
    // The summary counts succeeded, failed and skipped results, not members. Three succeed (two
    // accruals and Ana's message), two fail (the unpriced service and Bruno's message) and two are
    // skipped (Carla and Darío), which makes the seven results listed below.
    EXPECT_EQ(runTask(rig.engine().runOne(runId)), (FlowRunSummary{3, 2, 2}));

    // Accrual results are scoped to one assignment of a client, because a client can have several;
    // message results are scoped to the client only.
    const auto assignmentScope = [](qint64 client, qint64 assignment) {
        return QStringLiteral("client:%1:assignment:%2").arg(client).arg(assignment);
    };
    using S = FlowRunActionStatus;
    // The run's own results first; each send's result comes when its answer does, after the run commits.
    EXPECT_EQ(decided(rig.results(runId)),
              (QList<FlowRunActionResult>{
                  resultOf(assignmentScope(ana, anaFee), S::succeeded),
                  resultOf(assignmentScope(ana, anaUnpriced), S::failed,
                           QStringLiteral("No hay arancel configurado para Liquidación Monotributo en marzo de 2025. "
                                          "Cargá el valor en el catálogo de servicios y volvé a correr.")),
                  resultOf(assignmentScope(bruno, brunoFee), S::succeeded),
                  resultOf(scopeOf(carla), S::skipped, std::nullopt, QStringLiteral("whatsapp_not_opted_in")),
                  resultOf(scopeOf(dario), S::skipped, std::nullopt, QStringLiteral("no_phone")),
                  resultOf(scopeOf(ana), S::succeeded),
                  resultOf(scopeOf(bruno), S::failed, GenericMetaError(131026).humanMessage()),
              }));

    // Ana's message: header and body from her name, and the balance including this run's accrual.
    ASSERT_EQ(rig.sends.size(), 2);
    // Two requests were captured although one failed, since the rig records the refused one as
    // well. Ana's is first because she was added, and so queued, before Bruno.
    const nlohmann::json& sent = rig.sends.front();
    EXPECT_EQ(sent["to"], kAnaDigits.toStdString());
    EXPECT_EQ(sent["template"]["name"], "recordatorio_pago_v2");
    EXPECT_EQ(sent["template"]["language"]["code"], "es_AR");
    const std::string balance = formatPesos(Money(1500000)).toStdString();
    // The header gets its own component with the value of variable 1, and the body gets one
    // parameter for each variable. The literal is cut around the balance so that the expected
    // amount comes from the same formatter as the real one.
    EXPECT_EQ(sent["template"]["components"],
              nlohmann::json::parse(R"([{"type":"header","parameters":[{"type":"text","text":"Ana Pérez"}]},)"
                                    R"({"type":"body","parameters":[{"type":"text","text":"Ana Pérez"},)"
                                    R"({"type":"text","text":")"
                                    + balance + R"("}]}])"));

    // Failed results do not fail the run: it ends as succeeded as long as it ran to its end, and
    // the failures show only in the results and the summary.
    const FlowRun run = rig.run(runId);
    EXPECT_EQ(run.status(), FlowRunStatus::succeeded);
    EXPECT_EQ(run.adapterUsed(), QStringLiteral("cloud_api"));
    // Only a message that was accepted leaves a row here. Bruno's refused one has no message id to
    // keep, hence one row and not two.
    const db::QueryResult kept =
        rig.query(QStringLiteral("SELECT run_id, wamid, recipient_phone FROM whatsapp_sent_messages"));
    ASSERT_EQ(kept.rows.size(), 1u);
    EXPECT_EQ(kept.rows[0][0], db::SqlValue(runId));
    EXPECT_EQ(kept.rows[0][1], db::SqlValue(QStringLiteral("wamid.F1")));
    EXPECT_EQ(kept.rows[0][2], db::SqlValue(QString::fromLatin1(kAnaDigits)));

    // Audit events are keyed by a numeric entity id while templates have text ids, so the lookup
    // has to go through the same conversion that was used when the event was written.
    const db::QueryResult sentEvent =
        rig.query(QStringLiteral("SELECT payload_after, human_description FROM change_events WHERE event_type = 'sent' "
                                 "AND entity_type = 'whatsapp_template' AND entity_id = ?"),
                  {templateAuditEntityId(QStringLiteral("t-rec"))});
    ASSERT_EQ(sentEvent.rows.size(), 1u);
    // The ordered JSON type keeps the keys as they were stored, so comparing the dump also checks
    // that variable 1 was written before variable 2.
    const nlohmann::ordered_json payload =
        nlohmann::ordered_json::parse(std::get<QString>(sentEvent.rows[0][0]).toStdString());
    EXPECT_EQ(payload["clientId"], ana);
    EXPECT_EQ(payload["resolvedVariables"].dump(), R"({"1":"Ana Pérez","2":")" + balance + R"("})");
    EXPECT_EQ(payload["resolvedVariablesSnippet"], "{{1}}=Ana Pérez, {{2}}=" + balance);
    EXPECT_EQ(payload["metaMessageId"], "wamid.F1");
    EXPECT_EQ(std::get<QString>(sentEvent.rows[0][1]),
              QStringLiteral("WhatsApp enviado al cliente %1 con template t-rec").arg(ana));

    // The undeliverable one is queued for the screens and recorded as an error of no template.
    ASSERT_EQ(rig.flows().metaErrors()->errors().size(), 1);
    EXPECT_EQ(rig.flows().metaErrors()->errors().front().code(), 131026);
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM change_events WHERE event_type = 'error' "
                                       "AND entity_type = 'whatsapp_template' AND entity_id = 0")),
              1);
}

// A second run in the same month finds every fee accrued: nothing is accrued twice.
TEST(FlowActionsTest, ASecondRunOfTheMonthSkipsWhatTheFirstAccrued)
{
    // The clock and the studio's calendar disagree about the month here: it is already April in
    // UTC and still March locally. The zone is set before the rig is built so that it holds for
    // everything the rig does, and it is restored only after the rig is gone.
    const test::ScopedTimeZone zone("America/Argentina/Buenos_Aires");
    FlowsRig rig(QDateTime(QDate(2025, 4, 1), QTime(1, 0), Qt::UTC)); // 31 March 22:00 at UTC-3
    const qint64 client = rig.addClient(QStringLiteral("Estudio Güemes"));
    const qint64 assignment = rig.addAssignment(client, rig.addService(QStringLiteral("Sueldos"), 720000));
    const qint64 flow =
        rig.addFlow(QStringLiteral("Honorarios"), TriggerSchedule::monthlyOnDay(1), {test::accrualAction()});
    const qint64 first = runTask(rig.engine().queueManualRun(flow));
    // The first run accrues the fee (one succeeded); the second finds it and counts it as skipped,
    // not as failed or succeeded.
    EXPECT_EQ(runTask(rig.engine().runOne(first)), (FlowRunSummary{1, 0, 0}));
    const qint64 second = runTask(rig.engine().queueManualRun(flow));
    EXPECT_EQ(runTask(rig.engine().runOne(second)), (FlowRunSummary{0, 0, 1}));
    EXPECT_EQ(decided(rig.results(second)),
              QList<FlowRunActionResult>{resultOf(QStringLiteral("client:%1:assignment:%2").arg(client).arg(assignment),
                                                  FlowRunActionStatus::skipped, std::nullopt,
                                                  QStringLiteral("already_accrued"))});
    // One row after two runs proves that nothing was written twice. A period taken from the UTC
    // date would read 2025-04.
    const db::QueryResult periods = rig.query(QStringLiteral("SELECT period FROM ledger_entry"));
    ASSERT_EQ(periods.rows.size(), 1u);
    EXPECT_EQ(periods.rows[0][0], db::SqlValue(QStringLiteral("2025-03"))) << "dated by the studio's day the run started";
}

// A batch of accruals the database refuses as a whole (the stand-in: a temporary table hides the
// price list from the run's connection) is one failed result about no client: the run ends with
// that count and nothing accrued, and its detail shows one line saying what to do.
TEST(FlowActionsTest, AnAccrualBatchRefusedAsAWholeIsOneFailedLineAboutNoClient)
{
    FlowsRig rig;
    const qint64 client = rig.addClient(QStringLiteral("Estudio Güemes"));
    rig.addAssignment(client, rig.addService(QStringLiteral("Sueldos"), 720000));
    const qint64 flow =
        rig.addFlow(QStringLiteral("Honorarios"), TriggerSchedule::monthlyOnDay(1), {test::accrualAction()});
    // SQLite looks up an unqualified table name in the temporary schema first, so from here on
    // this connection sees a table with nothing but an id, and reading a price from it fails. The
    // service has to be added before this line, because its price would otherwise be written
    // against the temporary table as well.
    rig.query(QStringLiteral("CREATE TEMP TABLE master_fee (id INTEGER PRIMARY KEY)"));
    const qint64 runId = runTask(rig.engine().queueManualRun(flow));
    EXPECT_EQ(runTask(rig.engine().runOne(runId)), (FlowRunSummary{0, 1, 0}));

    const FlowRun run = rig.run(runId);
    EXPECT_EQ(run.status(), FlowRunStatus::succeeded);
    EXPECT_EQ(run.summary(), (FlowRunSummary{0, 1, 0}));
    const QList<FlowRunActionResult> results = rig.results(runId);
    ASSERT_EQ(results.size(), 1);
    // No scope means the failure belongs to the batch and not to a client. Had the refusal been
    // reported per assignment, the scope would name the client and the assignment.
    EXPECT_EQ(results[0].entityScope, std::nullopt);
    EXPECT_EQ(results[0].status, FlowRunActionStatus::failed);
    ASSERT_TRUE(results[0].errorMessage.has_value());
    EXPECT_TRUE(results[0].errorMessage->startsWith(QStringLiteral("SqliteException"))) << results[0].errorMessage->toStdString();
    EXPECT_EQ(rig.query(QStringLiteral("SELECT COUNT(*) FROM ledger_entry")).rows[0][0], db::SqlValue(qint64(0)));

    // The detail is put together from the stored run and results, so the check covers what a
    // screen would show after reading them back. The raw database error stays in the result, while
    // the row gets a text that tells the user what to do.
    FlowRunDetail detail;
    detail.run = run;
    detail.results = results;
    const QList<RunMemberRow> rows = runMemberRows(detail);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].label, QStringLiteral("global"));
    EXPECT_EQ(rows[0].state, RunRowState::failed);
    EXPECT_EQ(rows[0].subtitle,
              QStringLiteral("No se pudo leer o guardar en la base de datos. Volvé a ejecutar el flujo."));
    // A row without a scope has no client to open, which is expressed as id 0.
    EXPECT_EQ(rows[0].clientId, 0);
    EXPECT_EQ(rows[0].cuit, QString());
}

// While the studio is in test mode the run messages nobody: the logging port takes each send.
TEST(FlowActionsTest, InTestModeSendsAreLoggedAndRecordedWithAStandInId)
{
    // WhatsApp is deliberately not linked in this rig, and that is what puts the run in test mode;
    // linking it would make the run use the cloud adapter.
    FlowsRig rig;
    rig.addTemplate(QStringLiteral("t-rec"), QStringLiteral("Hola {{1}}"));
    const qint64 ana = rig.addClient(QStringLiteral("Ana Pérez"), kAna);
    const qint64 flow = rig.addFlow(
        QStringLiteral("Aviso"), TriggerSchedule::monthlyOnDay(5),
        {test::whatsAppAction(QStringLiteral("t-rec"), {{1, VariableSource::literal(QStringLiteral("hola"))}}, 1)});
    // The capture has to exist before the run starts, since it is meant to hold the records
    // written while the message is being sent.
    ScopedLogCapture log;
    const qint64 runId = runTask(rig.engine().queueManualRun(flow));
    EXPECT_EQ(runTask(rig.engine().runOne(runId)), (FlowRunSummary{1, 0, 0}));
    EXPECT_TRUE(rig.sends.isEmpty());
    EXPECT_EQ(decided(rig.results(runId)),
              QList<FlowRunActionResult>{resultOf(scopeOf(ana), FlowRunActionStatus::succeeded)});
    // The run remembers which way its messages went: "logging" here, "cloud_api" when the studio
    // is linked.
    EXPECT_EQ(rig.run(runId).adapterUsed(), QStringLiteral("logging"));
    const QString wamid =
        std::get<QString>(rig.query(QStringLiteral("SELECT wamid FROM whatsapp_sent_messages")).scalar());
    EXPECT_TRUE(wamid.startsWith(QStringLiteral("dryrun-") + QString::fromLatin1(kAnaDigits))) << wamid.toStdString();
    const QList<LogRecord> dryRuns = log.recordsOf(QStringLiteral("tallyra.whatsapp.message_adapter"));
    ASSERT_EQ(dryRuns.size(), 1);
    EXPECT_TRUE(dryRuns.front().message.contains(QStringLiteral("plantilla recordatorio_pago_v2 (es_AR)")));
    EXPECT_FALSE(dryRuns.front().message.contains(QStringLiteral("hola"))) << "the values stay out of the log";
}

// Every member gets the same answer when the action cannot send at all.
struct RefusalCase {
    // Becomes the suffix of the generated test's name, so it must be unique among the cases and
    // made of letters and digits only.
    const char* name;
    // No value means that the action has no template chosen. The test stores a template under
    // "t-1" in each case, so another id here stands for a template that does not exist.
    std::optional<QString> templateId;
    TemplateStatus status;
    QString body;
    VariableMappings mappings;
    // The text may hold a marker for the flow's id, which is known only once the flow has been
    // stored; the test fills it in before comparing.
    QString expected;
};

class WhatsAppRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(WhatsAppRefusalTest, FailsEveryMemberAndSendsNothing)
{
    const RefusalCase& c = GetParam();
    FlowsRig rig;
    rig.linkWhatsApp();
    rig.addTemplate(QStringLiteral("t-1"), c.body, std::nullopt, QStringLiteral("aviso_estudio"), c.status);
    const qint64 ana = rig.addClient(QStringLiteral("Ana Pérez"), kAna);
    // Carla has neither phone nor consent and would normally be skipped. Her failure with the same
    // text as Ana's shows that problems of the template are settled before members are looked at
    // one by one.
    const qint64 carla = rig.addClient(QStringLiteral("Carla Núñez"), std::nullopt, WhatsAppConsentState::revoked);
    const qint64 flow = rig.addFlow(QStringLiteral("Aviso"), TriggerSchedule::monthlyOnDay(5),
                                    {test::whatsAppAction(c.templateId, c.mappings, 1)});
    const qint64 runId = runTask(rig.engine().queueManualRun(flow));
    // Both members count as failed and none as skipped, so the summary tells a broken setup apart
    // from members who cannot be reached.
    EXPECT_EQ(runTask(rig.engine().runOne(runId)), (FlowRunSummary{0, 2, 0}));
    const QString expected = QString(c.expected).replace(QStringLiteral("<flow>"), QString::number(flow));
    EXPECT_EQ(decided(rig.results(runId)),
              (QList<FlowRunActionResult>{resultOf(scopeOf(ana), FlowRunActionStatus::failed, expected),
                                          resultOf(scopeOf(carla), FlowRunActionStatus::failed, expected)}));
    EXPECT_TRUE(rig.sends.isEmpty());
}

// A pending template and an unknown one give the same error, differing only in the id. The last
// case shows how missing variables are found: the body uses 1 and 3, both mapped, yet the error
// names variable 2, because the highest number in the body sets N and each number from 1 to N
// needs a value. With N = 3 and mappings for 1 and 3, the gap is 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhatsAppRefusalTest,
    ::testing::Values(
        RefusalCase{"noTemplate",
                    std::nullopt,
                    TemplateStatus::approved(),
                    QStringLiteral("Hola"),
                    {},
                    QStringLiteral("FlowNotConfiguredException: flow <flow> must be reconfigured with an approved "
                                   "template before it can run")},
        RefusalCase{"notApproved",
                    QStringLiteral("t-1"),
                    TemplateStatus::pending(),
                    QStringLiteral("Hola"),
                    {},
                    QStringLiteral("TemplateNotApprovedError: template t-1 is not approved")},
        RefusalCase{"unknownTemplate",
                    QStringLiteral("t-gone"),
                    TemplateStatus::approved(),
                    QStringLiteral("Hola"),
                    {},
                    QStringLiteral("TemplateNotApprovedError: template t-gone is not approved")},
        RefusalCase{
            "aVariableWithoutSource",
            QStringLiteral("t-1"),
            TemplateStatus::approved(),
            QStringLiteral("Hola {{1}}, vence el {{3}}"),
            {{1, VariableSource::literal(QStringLiteral("x"))}, {3, VariableSource::date(QStringLiteral("now"))}},
            QStringLiteral("La plantilla usa variables sin valor asignado en el flujo ({{2}}). Completá las "
                           "variables en la acción de WhatsApp y volvé a correr.")}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Only the template's own variables 1..N travel, in number order, whatever else is mapped.
TEST(FlowActionsTest, TheSendCarriesExactlyTheTemplatesVariablesInOrder)
{
    // The expected components are kept as JSON text and parsed for the comparison, so spacing and
    // key order in the literal do not matter, but the order of the parameters does.
    struct Case {
        const char* name;
        QString body;
        std::optional<QString> header;
        VariableMappings mappings;
        std::string components;
    };
    // In the first case the body mentions 2 before 1 and 5 is mapped too; the parameters still
    // come out as "uno", "dos", and "cinco" is left out. A template without variables has no
    // components at all, even though it has a header. In the last case the header's text says 2
    // but its parameter is the value of variable 1, and N is counted from the body alone, or
    // variable 2 would be reported as missing.
    const QList<Case> cases = {
        {"extraMappingDropped",
         QStringLiteral("{{2}} y {{1}}"),
         std::nullopt,
         {{2, VariableSource::literal(QStringLiteral("dos"))},
          {1, VariableSource::literal(QStringLiteral("uno"))},
          {5, VariableSource::literal(QStringLiteral("cinco"))}},
         R"([{"type":"body","parameters":[{"type":"text","text":"uno"},{"type":"text","text":"dos"}]}])"},
        {"plainHeaderNoVariables", QStringLiteral("Sin variables"), QStringLiteral("Aviso"), {}, "null"},
        {"headerTakesVariableOne",
         QStringLiteral("Saldo {{1}}"),
         QStringLiteral("Hola {{2}}"),
         {{1, VariableSource::literal(QStringLiteral("uno"))}},
         R"([{"type":"header","parameters":[{"type":"text","text":"uno"}]},)"
         R"({"type":"body","parameters":[{"type":"text","text":"uno"}]}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh rig, so the template id can be reused and the list of requests
        // holds only this case's message.
        FlowsRig rig;
        rig.linkWhatsApp();
        rig.addTemplate(QStringLiteral("t-1"), c.body, c.header, QStringLiteral("aviso_estudio"));
        rig.addClient(QStringLiteral("Ana Pérez"), kAna);
        const qint64 flow = rig.addFlow(QStringLiteral("Aviso"), TriggerSchedule::monthlyOnDay(5),
                                        {test::whatsAppAction(QStringLiteral("t-1"), c.mappings, 1)});
        const qint64 runId = runTask(rig.engine().queueManualRun(flow));
        EXPECT_EQ(runTask(rig.engine().runOne(runId)), (FlowRunSummary{1, 0, 0}));
        ASSERT_EQ(rig.sends.size(), 1);
        EXPECT_EQ(rig.sends.front()["template"]["name"], "aviso_estudio");
        // Indexing a JSON object that is not const adds a null for an absent key, so the expected
        // "null" also matches a request that has no components entry.
        const nlohmann::json& components = rig.sends.front()["template"]["components"];
        EXPECT_EQ(components, nlohmann::json::parse(c.components)) << components.dump();
    }
}

// The audit trail of the run's database, which refuses the "sent" events.
class RefusingSentEvents final : public AuditServicePort {
public:
    explicit RefusingSentEvents(std::shared_ptr<AuditServicePort> inner)
        : m_inner(std::move(inner))
    {
    }
    QCoro::Task<qint64> recordEvent(RecordEventRequest request) override { return m_inner->recordEvent(request); }
    // Only the "sent" type is refused; other events, such as the error of a rejected message,
    // still reach the real trail. This is an ordinary function and not a coroutine, so the
    // exception leaves the call itself, before there is a task to await.
    QCoro::Task<qint64> recordEventOn(db::Executor& executor, RecordEventRequest request) override
    {
        if (request.eventType == ChangeEventType::sent)
            throw StateError(QStringLiteral("change_events: disk I/O error"));
        return m_inner->recordEventOn(executor, std::move(request));
    }
    QCoro::Task<std::vector<ChangeEvent>> listAll(ChangeEventFilter filter) override
    {
        return m_inner->listAll(std::move(filter));
    }
    QCoro::Task<std::vector<ChangeEvent>> listForEntity(ChangeEventEntityType type, qint64 id) override
    {
        return m_inner->listForEntity(type, id);
    }

private:
    std::shared_ptr<AuditServicePort> m_inner;
};

// What can be seen from within the transaction: the results the action returned and the number of
// messages waiting to be sent at that moment.
struct InsideRun {
    QList<FlowRunActionResult> results;
    qint64 queued = 0;
};

// Dispatches one action and then counts the queued messages before the transaction ends. The
// dispatcher and the executor are taken by reference and must outlive the task; the other
// arguments are copied into it, so a caller may pass temporaries.
QCoro::Task<InsideRun> executeThenCount(FlowActionDispatcher& actions, db::Executor& tx, FlowAction step,
                                        QList<AudienceMember> members, Flow flow, FlowRun run, bool rollBack)
{
    InsideRun inside;
    QList<qint64> ids;
    for (const AudienceMember& member : members)
        ids << member.client.id();
    auto execute = actions.dispatch(tx, step, ResolvedAudience{members, {}, ids}, flow, run);
    inside.results = co_await std::move(execute);
    // The count runs on the transaction's own executor, so it sees rows that have not been
    // committed yet.
    auto queued = tx.select(QStringLiteral("SELECT COUNT(*) FROM flow_outgoing_message WHERE state = 'to_send'"));
    const db::QueryResult queuedRows = co_await std::move(queued);
    inside.queued = std::get<qint64>(queuedRows.scalar());
    // Thrown after the messages have been written, so that the rollback has something to undo;
    // thrown earlier, it would prove nothing about them.
    if (rollBack)
        throw StateError(QStringLiteral("the run's transaction rolls back"));
    co_return inside;
}

// Inside the run's transaction the action only writes what is to be sent: a rolled-back run leaves
// no message behind, and no request goes out before the run commits.
TEST(FlowActionsTest, InsideTheRunTheActionOnlyQueuesItsMessages)
{
    FlowsRig rig;
    rig.linkWhatsApp();
    rig.addTemplate(QStringLiteral("t-1"), QStringLiteral("Hola"), std::nullopt, QStringLiteral("aviso_estudio"));
    const qint64 ana = rig.addClient(QStringLiteral("Ana Pérez"), kAna);
    const qint64 bruno = rig.addClient(QStringLiteral("Bruno Díaz"), kBruno);
    const qint64 carla = rig.addClient(QStringLiteral("Carla Gómez"), std::nullopt);
    const FlowAction step = test::whatsAppAction(QStringLiteral("t-1"), {}, 1);
    const qint64 flowId = rig.addFlow(QStringLiteral("Aviso"), TriggerSchedule::monthlyOnDay(5), {step});
    const Flow flow = runTask(internals(rig.flows()).repository()->getById(rig.db(), flowId));
    // The action is read back because the dispatcher should get it as the engine would, with the
    // ids given to it on storing.
    const FlowAction stored =
        runTask(internals(rig.flows()).repository()->listActionsForFlow(rig.db(), flowId)).front();
    // The run is only queued and never handed to the engine. The test dispatches the action
    // itself, which keeps the sending half from starting.
    const qint64 runId = runTask(rig.engine().queueManualRun(flowId));
    const FlowRun run = rig.run(runId);
    QList<AudienceMember> members;
    for (const qint64 id : {ana, bruno, carla})
        members << AudienceMember{runTask(rig.clientStore->getClient(rig.db(), id)), Money(0)};
    auto action = internals(rig.flows()).dispatcher();

    // The rollback has to come first: it expects the whole table to be empty, which would not hold
    // after the committed pass has left its two messages there.
    for (const bool rollBack : {true, false}) {
        SCOPED_TRACE(rollBack ? "rolled back" : "committed");
        auto body = [&, rollBack](db::Executor& tx) {
            return executeThenCount(*action, tx, stored, members, flow, run, rollBack);
        };
        if (rollBack) {
            EXPECT_THROW(runTask(db::inTransaction(rig.db(), body)), StateError);
            EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM flow_outgoing_message")), 0);
            continue;
        }
        const InsideRun inside = runTask(db::inTransaction(rig.db(), body));
        // Ana and Bruno are queued and have no result yet. Carla has no phone, so her outcome is
        // already known and is the only result returned.
        EXPECT_EQ(inside.queued, 2);
        EXPECT_EQ(decided(inside.results),
                  (QList<FlowRunActionResult>{resultOf(scopeOf(carla), FlowRunActionStatus::skipped, std::nullopt,
                                                       QStringLiteral("no_phone"))}))
            << "a queued member's result comes with its send";
    }
    // The second pass did commit, and still nothing was requested: sending is a separate step
    // after the transaction, not a side effect of the commit.
    EXPECT_TRUE(rig.sends.isEmpty());
}

// A message to thousands of members makes their texts on the window's thread: the window gets
// its turns while they are made, not once at the end.
TEST(FlowActionsTest, TheWindowGetsItsTurnsWhileThousandsOfTextsAreMade)
{
    FlowsRig rig;
    rig.linkWhatsApp();
    rig.addTemplate(QStringLiteral("t-1"), QStringLiteral("Hola {{1}}"), std::nullopt, QStringLiteral("aviso_estudio"));
    const qint64 ana = rig.addClient(QStringLiteral("Ana Pérez"), kAna);
    const FlowAction step = test::whatsAppAction(
        QStringLiteral("t-1"), {{1, VariableSource::aggregated(QStringLiteral("sumPendingFees"))}}, 1);
    const qint64 flowId = rig.addFlow(QStringLiteral("Aviso"), TriggerSchedule::monthlyOnDay(5), {step});
    const Flow flow = runTask(internals(rig.flows()).repository()->getById(rig.db(), flowId));
    const FlowAction stored =
        runTask(internals(rig.flows()).repository()->listActionsForFlow(rig.db(), flowId)).front();
    const FlowRun run = rig.run(runTask(rig.engine().queueManualRun(flowId)));
    const AudienceMember member{runTask(rig.clientStore->getClient(rig.db(), ana)), Money(0)};
    // The same client 3000 times gives the action enough work for the timing check without storing
    // thousands of clients.
    const QList<AudienceMember> members(3000, member);

    int turns = 0;
    // A timer with interval zero fires whenever the event loop gets round to it, so the counter
    // tells how many turns the loop has had.
    QTimer ticking;
    ticking.setInterval(0);
    QObject::connect(&ticking, &QTimer::timeout, [&turns] { ++turns; });
    QList<int> seen;
    // Called once for each member as the texts are made. Each call notes how many turns the loop
    // has had so far, which ties the progress of the work to that of the window.
    internals(rig.flows()).memberProgress()->setSink([&] { seen.append(turns); });
    ticking.start();
    auto body = [&](db::Executor& tx) {
        return executeThenCount(*internals(rig.flows()).dispatcher(), tx, stored, members, flow, run, false);
    };
    const InsideRun inside = runTask(db::inTransaction(rig.db(), body));
    ticking.stop();

    // The queue holds one message per client, so 3000 entries for Ana end as a single row, while
    // the progress below still counts each entry.
    EXPECT_EQ(inside.queued, 1) << "one client, once";
    ASSERT_EQ(seen.size(), members.size());
    // Work done without a pause would note the same turn count for the first and the last member,
    // a difference of 0. At least 3 means that the loop ran several times in between.
    EXPECT_GE(seen.back() - seen.front(), 3) << "the texts were made in one stretch";
}

// `count` copies of a table's row `id`, each with the columns in `changed` worked out from `n`
// (1..count) and the copied row `r`, written at once: thousands of members without a service call
// each.
void copyRow(FlowsRig& rig, const QString& table, qint64 id, int count, const QHash<QString, QString>& changed)
{
    QStringList columns;
    QStringList values;
    for (const auto& row : rig.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table}).rows) {
        const QString column = std::get<QString>(row.at(0));
        // The id is left out so that the database gives each copy a new one instead of colliding
        // with the original row.
        if (column == QLatin1String("id"))
            continue;
        columns << column;
        // A column named in the map takes its SQL expression as it stands, and the others are
        // copied from the source row. The expressions become part of the statement, so text values
        // need their own quotes.
        values << changed.value(column, QStringLiteral("r.") + column);
    }
    // Table and column names cannot be bound as parameters and are put into the text; only the
    // row's id is bound. The three strings are filled in together, so a percent sign inside one of
    // them is not taken for another place to fill.
    runTask(rig.db().execute(QStringLiteral("WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq "
                                            "WHERE n < %1) INSERT INTO %2 (%3) SELECT %4 FROM seq, %2 r WHERE r.id = ?")
                                 .arg(count)
                                 .arg(table, columns.join(QLatin1Char(',')), values.join(QLatin1Char(','))),
                             {id}));
}

// A run accruing thousands of fees makes their results on the window's thread: the window gets its
// turns while they are made, a missing price among them, not once at the end.
TEST(FlowActionsTest, TheWindowGetsItsTurnsWhileThousandsOfAccrualsAreMade)
{
    FlowsRig rig;
    const qint64 priced = rig.addService(QStringLiteral("Liquidación IVA"), 1500000);
    const qint64 unpriced = rig.addService(QStringLiteral("Liquidación Monotributo"), std::nullopt);
    const qint64 ana = rig.addClient(QStringLiteral("Ana Pérez"));
    const qint64 first = rig.addAssignment(ana, priced);
    rig.addAssignment(ana, unpriced);
    constexpr int kCopies = 2999;
    // Numbering the names gives "Ana Pérez 1" to "Ana Pérez 2999", which is what the assignments
    // below use to find their client.
    copyRow(rig, QStringLiteral("clients"), ana, kCopies, {{QStringLiteral("business_name"),
                                                           QStringLiteral("r.business_name || ' ' || n")}});
    // Worked out for each copied row with that row's n, so copy 7 of an assignment goes to the
    // client named "Ana Pérez 7". The clients must therefore be copied before the assignments.
    const QString copiedClient = QStringLiteral("(SELECT id FROM clients WHERE business_name = 'Ana Pérez ' || n)");
    // Ana has two assignments, one with a price and one without, and each is copied to all the
    // copied clients.
    for (const auto& row : rig.query(QStringLiteral("SELECT id FROM service_assignment WHERE client_id = ?"), {ana}).rows)
        copyRow(rig, QStringLiteral("service_assignment"), std::get<qint64>(row.at(0)), kCopies,
                {{QStringLiteral("client_id"), copiedClient}});
    // Ordering by id puts Ana, the original, first, and the checks on the first two results rely
    // on that.
    const QList<qint64> members = [&] {
        QList<qint64> ids;
        for (const auto& row : rig.query(QStringLiteral("SELECT id FROM clients ORDER BY id")).rows)
            ids << std::get<qint64>(row.at(0));
        return ids;
    }();
    // Confirms the setup before anything is timed: 3000 clients with two assignments each, 6000 in
    // all. A copy that found no client would otherwise show up only as a confusing result later.
    ASSERT_EQ(members.size(), kCopies + 1);
    ASSERT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM service_assignment")), 2 * (kCopies + 1));
    const qint64 flowId = rig.addFlow(QStringLiteral("Honorarios"), TriggerSchedule::monthlyOnDay(5),
                                      {test::accrualAction()});
    const Flow flow = runTask(internals(rig.flows()).repository()->getById(rig.db(), flowId));
    const FlowAction stored =
        runTask(internals(rig.flows()).repository()->listActionsForFlow(rig.db(), flowId)).front();
    const FlowRun run = rig.run(runTask(rig.engine().queueManualRun(flowId)));

    int turns = 0;
    QTimer ticking;
    ticking.setInterval(0);
    QObject::connect(&ticking, &QTimer::timeout, [&turns] { ++turns; });
    QList<int> seen;
    internals(rig.flows()).memberProgress()->setSink([&] { seen.append(turns); });
    ticking.start();
    std::shared_ptr<FlowActionDispatcher> actions = internals(rig.flows()).dispatcher();
    // The member list is empty and only the ids are filled in, because the accrual works from the
    // ids of the audience.
    auto body = [&](db::Executor& tx) { return actions->dispatch(tx, stored, ResolvedAudience{{}, {}, members}, flow, run); };
    const QList<FlowRunActionResult> results = runTask(db::inTransaction(rig.db(), body));
    ticking.stop();

    ASSERT_EQ(results.size(), 2 * members.size());
    // Half of the 6000 results succeed: one per client for the priced service, while the unpriced
    // one fails for each of them.
    EXPECT_EQ(std::count_if(results.cbegin(), results.cend(),
                            [](const FlowRunActionResult& r) { return r.status == FlowRunActionStatus::succeeded; }),
              members.size());
    // Results follow the members and, within a member, the assignments. Index 0 is therefore Ana's
    // priced fee and index 1 her missing price.
    const FlowRunActionResult& missing = results.at(1);
    EXPECT_EQ(missing.status, FlowRunActionStatus::failed);
    EXPECT_EQ(missing.errorMessage, missingFeeResultText(QStringLiteral("Liquidación Monotributo"),
                                                         accrualPeriodOf(run.scheduledFor())));
    EXPECT_EQ(results.front().entityScope, assignmentEntityScope(ana, first));
    // Progress is reported per member and not per result: 3000 calls for 6000 results.
    ASSERT_EQ(seen.size(), members.size());
    EXPECT_GE(seen.back() - seen.front(), 3) << "the results were made in one stretch";
}

// After a send the message stays sent whatever its records do: an audit trail that refuses the
// "sent" event is logged, never turned into a failure that a re-run would repeat.
TEST(FlowActionsTest, ASentMessageWhoseEventFailsStaysSent)
{
    FlowsRig rig;
    rig.linkWhatsApp();
    rig.addTemplate(QStringLiteral("t-1"), QStringLiteral("Hola"), std::nullopt, QStringLiteral("aviso_estudio"));
    const qint64 ana = rig.addClient(QStringLiteral("Ana Pérez"), kAna);
    const qint64 bruno = rig.addClient(QStringLiteral("Bruno Díaz"), kBruno);
    // Bruno's message is refused so that one run covers both outcomes: a send whose event cannot
    // be recorded, and a failure whose event can.
    rig.failingRecipients.insert(kBrunoDigits, R"({"error":{"code":131048,"message":"spam rate"}})");
    const qint64 flowId = rig.addFlow(QStringLiteral("Aviso"), TriggerSchedule::monthlyOnDay(5),
                                      {test::whatsAppAction(QStringLiteral("t-1"), {}, 1)});
    const qint64 runId = runTask(rig.engine().queueManualRun(flowId));
    // The run's first half through the application's engine, without its sends.
    FlowsModule& flows = rig.flows();
    // This engine is built from the application's own repositories but given nothing that sends,
    // so the run stops with its messages queued and the test can send them with a sender of its
    // own.
    FlowEngine prepare(rig.db(), internals(flows).repository(), internals(flows).runRepository(),
                       internals(flows).dispatcher(), internals(flows).audienceResolver(), rig.clock);
    runTask(prepare.runOne(runId));
    EXPECT_TRUE(rig.sends.isEmpty());

    WhatsAppModule& whatsApp = rig.providers->whatsApp();
    std::shared_ptr<WhatsAppSecureTokenStorage> tokens = internals(whatsApp).tokenStorage();
    // Apart from the audit trail, the sender gets the application's own parts, so the refused
    // event is the only thing that differs from a normal send.
    OutgoingMessageSender sender(OutgoingMessageSender::Deps{
        .database = rig.db(),
        .outbox = internals(flows).outgoingMessages(),
        .runs = internals(flows).runRepository(),
        .credentials =
            [tokens](db::Executor& executor) {
                return readCredentialsOn(executor, &SqliteWhatsAppSettingsRepository::loadOn, tokens);
            },
        .sender = internals(flows).templateSender(),
        .audit = std::make_shared<RefusingSentEvents>(rig.providers->audit().service()),
        .sentMessages = internals(whatsApp).sentMessageRepository(),
        .metaErrors = flows.metaErrors(),
        .clock = rig.clock,
    });
    ScopedLogCapture log;
    runTask(sender.sendQueued(runId));
    // Both requests went out. The refused event of the first message did not keep the second from
    // being sent.
    EXPECT_EQ(rig.sends.size(), 2);
    EXPECT_EQ(decided(rig.results(runId)),
              (QList<FlowRunActionResult>{
                  resultOf(scopeOf(ana), FlowRunActionStatus::succeeded),
                  resultOf(scopeOf(bruno), FlowRunActionStatus::failed, GenericMetaError(131048).humanMessage())}));
    // The summary was saved again after the sends: neither message had a result when the first
    // half ended, and now one has succeeded and one has failed.
    EXPECT_EQ(rig.run(runId).summary(), (FlowRunSummary{1, 1, 0}));
    // The row for the accepted message is kept although its event was refused, so the two records
    // do not depend on each other.
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM whatsapp_sent_messages")), 1);
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM change_events WHERE event_type = 'sent'")), 0);
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM change_events WHERE event_type = 'error'")), 1);
    QStringList warnings;
    for (const LogRecord& record : log.recordsOf(QStringLiteral("tallyra.flows.send_whatsapp_message_action")))
        warnings << record.message;
    // Exactly one warning names Ana's client id, which leaves a trace of the missing event without
    // touching her result.
    EXPECT_EQ(warnings.filter(QStringLiteral("\"sent\" event of client %1 not recorded").arg(ana)).size(), 1);
    ASSERT_EQ(rig.flows().metaErrors()->errors().size(), 1);
    EXPECT_TRUE(rig.flows().metaErrors()->errors().front().requiresBillingCta());
}

TEST(FlowActionsTest, ALiveLinkWithoutTokenFailsEachMemberWithTheCredentialsError)
{
    FlowsRig rig;
    rig.linkWhatsApp();
    // Linking stores the token, so it has to be removed afterwards. What remains is a studio
    // marked as live that has nothing to authenticate with.
    runTask(rig.providers->secureStore()->remove(QStringLiteral("whatsapp.access_token")));
    rig.addTemplate(QStringLiteral("t-1"), QStringLiteral("Hola"), std::nullopt, QStringLiteral("aviso_estudio"));
    const qint64 ana = rig.addClient(QStringLiteral("Ana Pérez"), kAna);
    const qint64 flow = rig.addFlow(QStringLiteral("Aviso"), TriggerSchedule::monthlyOnDay(5),
                                    {test::whatsAppAction(QStringLiteral("t-1"), {}, 1)});
    const qint64 runId = runTask(rig.engine().queueManualRun(flow));
    runTask(rig.engine().runOne(runId));
    // The missing token becomes an ordinary failed result for the member and not an exception out
    // of the run. It does not fall back to test mode either, which would have counted as a
    // success.
    EXPECT_EQ(decided(rig.results(runId)),
              QList<FlowRunActionResult>{resultOf(
                  scopeOf(ana), FlowRunActionStatus::failed,
                  missingSendCredentialsMessage())});
    EXPECT_TRUE(missingSendCredentialsMessage().startsWith(QStringLiteral("WhatsApp no está conectado")));
    EXPECT_TRUE(rig.sends.isEmpty());
}

TEST(FlowActionsTest, AnActionWithAccrualParametersUnderTheWhatsAppKindIsOneUnscopedFailure)
{
    FlowsRig rig;
    auto action = internals(rig.flows()).dispatcher();
    // The kind decides which handler is called and the parameters are a separate value, so the two
    // can disagree. The handler therefore has to check the type itself.
    const FlowAction wrong(3, 1, 1, FlowActionKind::sendWhatsAppMessage, AccrueRecurringFeesParams{});
    const QList<FlowRunActionResult> results =
        runTask(action->dispatch(rig.db(), wrong, ResolvedAudience{}, Flow(), FlowRun()));
    // The audience is empty, yet there is one result, so the failure concerns the action and not
    // its members. These results come straight from the dispatcher and were never stored, so their
    // ids are still at the defaults and need no stripping.
    EXPECT_EQ(
        results,
        QList<FlowRunActionResult>{resultOf(std::nullopt, FlowRunActionStatus::failed,
                                            QStringLiteral("SendWhatsAppMessageAction received non-WhatsApp params: "
                                                           "AccrueRecurringFeesParams"))});
}

} // namespace
