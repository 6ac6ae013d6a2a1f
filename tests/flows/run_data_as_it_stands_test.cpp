// A run's fees and messages come from the data as it stands when the run reads it, inside the one
// transaction that writes them: a change made just before the run (a payment, a fee accrued by
// hand, an assignment ended, a client removed or opted out, a linked account, a template changed, a
// client joining or leaving the audience) shows in what it writes, and a change issued while it
// works waits for its commit and shows in none of it.
#include "flows_rig.h"

#include "flows/application/audience_resolver.h"
#include "flows/domain/errors.h"
#include "ledger/application/ledger_service.h"
#include "ledger/ledger_module.h"
#include "shared/domain/money.h"
#include "shared/logging/fire_and_forget.h"

#include <QTest>

#include <functional>

using namespace tallyra;
using test::FlowsRig;
using test::runTask;

namespace {

const QString kAnaPhone = QStringLiteral("+54 11 1234-5678");
const QString kBrunoPhone = QStringLiteral("+54 11 2222-3333");
const QString kCarlaPhone = QStringLiteral("+54 11 4444-5555");
const QString kAna = QStringLiteral("Ana Pérez");
const QString kBruno = QStringLiteral("Bruno Díaz");
const QString kCarla = QStringLiteral("Carla Gómez");
constexpr qint64 kFee = 1500000;
const QString kTemplate = QStringLiteral("recordatorio_pago_v2");

QString pesos(qint64 cents)
{
    return formatPesos(Money(cents));
}

// Two clients with a monthly fee each and the monthly flow: the fee, then a message with the
// client's name and what they owe.
struct MonthRig {
    FlowsRig rig;
    qint64 service = 0;
    qint64 ana = 0;
    qint64 bruno = 0;
    qint64 anaAssignment = 0;
    qint64 flow = 0;

    explicit MonthRig(Audience audience = Audience(ClientsListFilter(), BalanceCondition::todos),
                      const std::function<void(MonthRig&)>& before = {})
    {
        rig.linkWhatsApp();
        rig.addTemplate(QStringLiteral("t-saldo"), QStringLiteral("Hola {{1}}, tu saldo es {{2}}."));
        service = rig.addService(QStringLiteral("Liquidación IVA"), kFee);
        ana = rig.addClient(kAna, kAnaPhone);
        bruno = rig.addClient(kBruno, kBrunoPhone);
        anaAssignment = rig.addAssignment(ana, service);
        rig.addAssignment(bruno, service);
        if (before)
            before(*this);
        flow = rig.addFlow(
            QStringLiteral("Cobranza mensual"), TriggerSchedule::monthlyOnDay(5),
            {test::accrualAction(1),
             test::whatsAppAction(QStringLiteral("t-saldo"),
                                  VariableMappings{{1, VariableSource::clientField(QStringLiteral("businessName"))},
                                                   {2, VariableSource::aggregated(QStringLiteral("sumPendingFees"))}},
                                  2)},
            std::move(audience));
    }

    std::shared_ptr<LedgerService> ledger() { return rig.providers->ledger().service(); }

    // Each client's accruals of the run's month, by name.
    QMap<QString, qint64> accruals()
    {
        QMap<QString, qint64> counted;
        const db::QueryResult rows = rig.query(
            QStringLiteral("SELECT c.business_name, COUNT(*) FROM ledger_entry e JOIN clients c ON c.id = e.client_id "
                           "WHERE e.entry_type = 'fee_accrual' AND e.period = '2025-03' GROUP BY c.id"));
        for (const auto& row : rows.rows)
            counted.insert(std::get<QString>(row.at(0)), std::get<qint64>(row.at(1)));
        return counted;
    }

    // The body texts of every message sent, by recipient; each under the template's name sent.
    QMap<std::string, QStringList> sent(const QString& templateName)
    {
        QMap<std::string, QStringList> texts;
        for (const nlohmann::json& send : rig.sends) {
            EXPECT_EQ(send["template"]["name"].get<std::string>(), templateName.toStdString());
            texts.insert(send["to"].get<std::string>(), test::bodyTexts(send));
        }
        return texts;
    }

    std::optional<FlowRunActionResult> resultFor(qint64 runId, const QString& scope)
    {
        for (const FlowRunActionResult& result : rig.results(runId)) {
            if (result.entityScope == scope)
                return result;
        }
        return std::nullopt;
    }

    void payAna(qint64 cents)
    {
        runTask(ledger()->registerPayment(cents, ana, QStringLiteral("Pago"), QStringLiteral("2025-03-04")));
    }
    void owe(qint64 client, qint64 cents)
    {
        runTask(ledger()->accrueManualFee(Money(cents), client, QStringLiteral("Honorarios de febrero"),
                                          test::utcDay(2025, 2, 1), QStringLiteral("2025-02")));
    }
    void setAnaStatus(ClientStatus status)
    {
        ClientFields fields = runTask(rig.clientStore->getClient(rig.db(), ana)).fields();
        fields.status = status;
        runTask(rig.clientStore->updateClient(rig.db(), Client(fields)));
    }
};

const std::string kAnaDigits = "541112345678";
const std::string kBrunoDigits = "541122223333";
const std::string kCarlaDigits = "541144445555";

struct StandsCase {
    const char* name;
    Audience audience;
    std::function<void(MonthRig&)> before; // when the flow is made
    std::function<void(MonthRig&)> change; // once the run is queued, just before it runs
    std::optional<std::pair<FlowRunActionStatus, QString>> anaAccrual; // her fee's result; none: no result
    QMap<QString, qint64> accruals;
    QMap<std::string, QStringList> sent;
    FlowRunSummary summary;
    QString templateName = kTemplate;
};

void PrintTo(const StandsCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunDataAsItStandsTest : public ::testing::TestWithParam<StandsCase> {};

TEST_P(RunDataAsItStandsTest, TheRunWritesWhatTheDataSaysWhenItRuns)
{
    const StandsCase& c = GetParam();
    MonthRig r(c.audience, c.before);
    const qint64 runId = runTask(r.rig.engine().queueManualRun(r.flow));
    c.change(r);
    EXPECT_EQ(runTask(r.rig.engine().runOne(runId)), c.summary);
    EXPECT_EQ(r.rig.run(runId).status(), FlowRunStatus::succeeded);

    const std::optional<FlowRunActionResult> anaAccrual = r.resultFor(runId, assignmentEntityScope(r.ana, r.anaAssignment));
    ASSERT_EQ(anaAccrual.has_value(), c.anaAccrual.has_value());
    if (anaAccrual) {
        EXPECT_EQ(anaAccrual->status, c.anaAccrual->first);
        EXPECT_EQ(anaAccrual->reason.value_or(QString()), c.anaAccrual->second);
    }
    EXPECT_EQ(r.accruals(), c.accruals);
    EXPECT_EQ(r.sent(c.templateName), c.sent);
}

using S = FlowRunActionStatus;

const Audience kEveryone(ClientsListFilter(), BalanceCondition::todos);
const Audience kDebtors(ClientsListFilter(), BalanceCondition::deudores);
const Audience kPrincipals(ClientsListFilter(), BalanceCondition::todos, RecipientMode::principalsAndUngrouped);
const Audience kActive(ClientsListFilter().copyWith({.statuses = QSet<ClientStatus>{ClientStatus::active}}),
                       BalanceCondition::todos);
const std::pair<S, QString> kAccrued{S::succeeded, QString()};

INSTANTIATE_TEST_SUITE_P(
    Changes, RunDataAsItStandsTest,
    ::testing::Values(
        // Her message gives the balance after the payment and this run's fee.
        StandsCase{"APayment", kEveryone, {}, [](MonthRig& r) { r.payAna(500000); }, kAccrued,
                   {{kAna, 1}, {kBruno, 1}},
                   {{kAnaDigits, {kAna, pesos(kFee - 500000)}}, {kBrunoDigits, {kBruno, pesos(kFee)}}},
                   FlowRunSummary{4, 0, 0}},
        // Accrued once: the run's accrual is skipped as already accrued, the balance counts one fee.
        StandsCase{"AFeeAccruedByHand", kEveryone, {},
                   [](MonthRig& r) { runTask(r.ledger()->accrueFee(r.anaAssignment, QStringLiteral("2025-03"))); },
                   std::pair(S::skipped, QStringLiteral("already_accrued")), {{kAna, 1}, {kBruno, 1}},
                   {{kAnaDigits, {kAna, pesos(kFee)}}, {kBrunoDigits, {kBruno, pesos(kFee)}}},
                   FlowRunSummary{3, 0, 1}},
        // Ended on the month's first day: no fee, and her message gives what she owes without it.
        StandsCase{"AnAssignmentEnded", kEveryone, {},
                   [](MonthRig& r) {
                       runTask(r.rig.clientStore->endAssignment(r.rig.db(), r.anaAssignment, test::utcDay(2025, 3, 1)));
                   },
                   std::nullopt, {{kBruno, 1}},
                   {{kAnaDigits, {kAna, pesos(0)}}, {kBrunoDigits, {kBruno, pesos(kFee)}}}, FlowRunSummary{3, 0, 0}},
        // Gone from the register: no fee, no message, no result.
        StandsCase{"AClientRemoved", kEveryone, {},
                   [](MonthRig& r) {
                       runTask(r.rig.db().execute(QStringLiteral("DELETE FROM service_assignment WHERE client_id = ?"),
                                                  {r.ana}));
                       runTask(r.rig.db().execute(QStringLiteral("DELETE FROM clients WHERE id = ?"), {r.ana}));
                   },
                   std::nullopt, {{kBruno, 1}}, {{kBrunoDigits, {kBruno, pesos(kFee)}}}, FlowRunSummary{2, 0, 0}},
        // Her consent withdrawn: her fee stands, her message is not sent.
        StandsCase{"ConsentWithdrawn", kEveryone, {},
                   [](MonthRig& r) {
                       ClientFields fields = runTask(r.rig.clientStore->getClient(r.rig.db(), r.ana)).fields();
                       fields.whatsappConsentState = WhatsAppConsentState::revoked;
                       runTask(r.rig.clientStore->updateClient(r.rig.db(), Client(fields)));
                   },
                   kAccrued, {{kAna, 1}, {kBruno, 1}}, {{kBrunoDigits, {kBruno, pesos(kFee)}}},
                   FlowRunSummary{3, 0, 1}},
        // "Solo a cuentas principales": Bruno, who owes 6.000,00, becomes Ana's linked account. Her
        // message gives what both owe after her fee; he is no member of his own.
        StandsCase{"ALinkedAccount", kPrincipals, [](MonthRig& r) { r.owe(r.bruno, 600000); },
                   [](MonthRig& r) { runTask(r.rig.clientStore->setParentId(r.rig.db(), r.bruno, r.ana)); }, kAccrued,
                   {{kAna, 1}}, {{kAnaDigits, {kAna, pesos(kFee + 600000)}}}, FlowRunSummary{2, 0, 0}},
        // The link undone: each is a member of their own again.
        StandsCase{"ALinkUndone", kPrincipals,
                   [](MonthRig& r) {
                       r.owe(r.bruno, 600000);
                       runTask(r.rig.clientStore->setParentId(r.rig.db(), r.bruno, r.ana));
                   },
                   [](MonthRig& r) { runTask(r.rig.clientStore->setParentId(r.rig.db(), r.bruno, std::nullopt)); },
                   kAccrued, {{kAna, 1}, {kBruno, 1}},
                   {{kAnaDigits, {kAna, pesos(kFee)}}, {kBrunoDigits, {kBruno, pesos(kFee + 600000)}}},
                   FlowRunSummary{4, 0, 0}},
        // The template renamed and cut to one variable while still approved: the messages go under
        // its new name with its one value.
        StandsCase{"ATemplateChanged", kEveryone, {},
                   [](MonthRig& r) {
                       auto templates = internals(r.rig.providers->whatsApp()).templateRepository();
                       const std::optional<MessageTemplate> stored =
                           runTask(templates->findTemplateById(r.rig.db(), QStringLiteral("t-saldo")));
                       MessageTemplate::Fields fields = stored->fields();
                       fields.bodyText = QStringLiteral("Hola {{1}}, ya está tu resumen del mes.");
                       fields.metaName = QStringLiteral("resumen_mensual");
                       runTask(templates->updateTemplate(r.rig.db(), MessageTemplate(fields)));
                   },
                   kAccrued, {{kAna, 1}, {kBruno, 1}}, {{kAnaDigits, {kAna}}, {kBrunoDigits, {kBruno}}},
                   FlowRunSummary{4, 0, 0}, QStringLiteral("resumen_mensual")},
        // Back from "baja" in an audience of active clients: her fee and her message.
        StandsCase{"AClientBackFromBaja", kActive, [](MonthRig& r) { r.setAnaStatus(ClientStatus::baja); },
                   [](MonthRig& r) { r.setAnaStatus(ClientStatus::active); }, kAccrued, {{kAna, 1}, {kBruno, 1}},
                   {{kAnaDigits, {kAna, pesos(kFee)}}, {kBrunoDigits, {kBruno, pesos(kFee)}}},
                   FlowRunSummary{4, 0, 0}},
        // A client registered just before: her fee and her message.
        StandsCase{"ANewClient", kEveryone, {},
                   [](MonthRig& r) {
                       const qint64 carla = r.rig.addClient(kCarla, kCarlaPhone);
                       r.rig.addAssignment(carla, r.service);
                   },
                   kAccrued, {{kAna, 1}, {kBruno, 1}, {kCarla, 1}},
                   {{kAnaDigits, {kAna, pesos(kFee)}},
                    {kBrunoDigits, {kBruno, pesos(kFee)}},
                    {kCarlaDigits, {kCarla, pesos(kFee)}}},
                   FlowRunSummary{6, 0, 0}},
        // A debtors audience: Ana starts to owe, so she is a member; Bruno owes nothing and is not.
        StandsCase{"StartingToOwe", kDebtors, {}, [](MonthRig& r) { r.owe(r.ana, 400000); }, kAccrued, {{kAna, 1}},
                   {{kAnaDigits, {kAna, pesos(kFee + 400000)}}}, FlowRunSummary{2, 0, 0}},
        // Both owed; Ana pays what she owed and is no member any more.
        StandsCase{"StoppingOwing", kDebtors,
                   [](MonthRig& r) {
                       r.owe(r.ana, kFee);
                       r.owe(r.bruno, kFee);
                   },
                   [](MonthRig& r) { r.payAna(kFee); }, std::nullopt, {{kBruno, 1}},
                   {{kBrunoDigits, {kBruno, pesos(2 * kFee)}}}, FlowRunSummary{2, 0, 0}}),
    [](const ::testing::TestParamInfo<StandsCase>& info) { return std::string(info.param.name); });

// The application's resolver, which lets `meanwhile` go once it has resolved the audience, inside
// the run's transaction.
class ResolverThenWrites final : public AudienceResolver {
public:
    ResolverThenWrites(std::shared_ptr<AudienceResolver> inner, std::function<void()> meanwhile)
        : m_inner(std::move(inner))
        , m_meanwhile(std::move(meanwhile))
    {
    }

    QCoro::Task<ResolvedAudience> resolve(db::Executor& executor, Audience audience, QDateTime date,
                                          AudienceDetail detail) override
    {
        auto inner = m_inner->resolve(executor, std::move(audience), std::move(date), detail);
        ResolvedAudience resolved = co_await std::move(inner);
        if (m_meanwhile)
            std::exchange(m_meanwhile, {})();
        co_return resolved;
    }

private:
    std::shared_ptr<AudienceResolver> m_inner;
    std::function<void()> m_meanwhile;
};

QCoro::Task<void> linkAndPay(MonthRig* r, bool* done)
{
    auto link = r->rig.clientStore->setParentId(r->rig.db(), r->bruno, r->ana);
    co_await std::move(link);
    auto pay = r->ledger()->registerPayment(500000, r->ana, QStringLiteral("Pago"), QStringLiteral("2025-03-04"));
    co_await std::move(pay);
    *done = true;
}

// A link and a payment issued through the window's own database while the run works (its audience
// resolved, its fees and messages not yet made) wait for its commit: the run writes what the data
// said when it read it, Bruno still a member of his own and Ana's balance without the payment; both
// changes stand afterwards.
TEST(RunDataAsItStandsTest, ChangesIssuedWhileTheRunWorksWaitForItsCommit)
{
    MonthRig r(kPrincipals, [](MonthRig& self) { self.owe(self.bruno, 600000); });
    bool done = false;
    FlowsModuleInternals parts = internals(r.rig.flows());
    auto resolver = std::make_shared<ResolverThenWrites>(parts.audienceResolver(),
                                                         [&r, &done] { fireAndForget(linkAndPay(&r, &done)); });
    FlowEngine engine(r.rig.db(), parts.repository(), parts.runRepository(), parts.dispatcher(), resolver,
                      r.rig.clock, parts.memberProgress(), r.rig.flows().outbox(), parts.outgoingMessages());
    const qint64 runId = runTask(engine.queueManualRun(r.flow));
    EXPECT_EQ(runTask(engine.runOne(runId)), (FlowRunSummary{4, 0, 0}));
    EXPECT_EQ(r.accruals(), (QMap<QString, qint64>{{kAna, 1}, {kBruno, 1}}));
    EXPECT_EQ(r.sent(kTemplate), (QMap<std::string, QStringList>{{kAnaDigits, {kAna, pesos(kFee)}},
                                                                 {kBrunoDigits, {kBruno, pesos(kFee + 600000)}}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(runTask(r.rig.clientStore->getClient(r.rig.db(), r.bruno)).parentId(), r.ana);
    EXPECT_EQ(r.rig.count(QStringLiteral("SELECT COUNT(*) FROM ledger_entry WHERE entry_type = 'payment'")), 1);
}

// What one caller of runOne got.
struct Asked {
    std::optional<FlowRunSummary> summary;
    std::exception_ptr refused;
    bool ended = false;
};

QCoro::Task<void> ask(FlowEngine* engine, qint64 runId, Asked* asked)
{
    try {
        auto run = engine->runOne(runId);
        asked->summary = co_await std::move(run);
    } catch (...) {
        asked->refused = std::current_exception();
    }
    asked->ended = true;
}

// Two callers ask for the same run at once: one runs it; the other waits for its transaction,
// finds the run no longer pending and writes nothing. The run's fees and messages exist once.
TEST(RunDataAsItStandsTest, ARunAskedForTwiceAtOnceRunsOnce)
{
    MonthRig r;
    const qint64 runId = runTask(r.rig.engine().queueManualRun(r.flow));
    Asked first;
    Asked second;
    fireAndForget(ask(&r.rig.engine(), runId, &first));
    fireAndForget(ask(&r.rig.engine(), runId, &second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.ended && second.ended; }, 10000));
    const Asked& ran = first.summary ? first : second;
    const Asked& refused = first.summary ? second : first;
    EXPECT_EQ(ran.summary, (FlowRunSummary{4, 0, 0}));
    ASSERT_TRUE(refused.refused);
    EXPECT_THROW(std::rethrow_exception(refused.refused), FlowRunNotPendingException);
    EXPECT_EQ(r.accruals(), (QMap<QString, qint64>{{kAna, 1}, {kBruno, 1}}));
    EXPECT_EQ(r.rig.sends.size(), 2);
    EXPECT_EQ(r.rig.count(QStringLiteral("SELECT COUNT(*) FROM flow_outgoing_message WHERE run_id = ?"), {runId}), 2);
    EXPECT_EQ(r.rig.results(runId).size(), 4);
}

// The fees and messages go in with one statement each; one row the database refuses undoes that
// statement, and the rows are then written one by one, so the refusal stays that member's alone.
TEST(RunDataAsItStandsTest, ARowRefusedInsideTheTransactionFailsAlone)
{
    MonthRig r;
    r.rig.query(QStringLiteral("CREATE TEMP TRIGGER refuse_message BEFORE INSERT ON flow_outgoing_message "
                               "WHEN NEW.client_id = %1 BEGIN SELECT RAISE(ABORT, 'mensaje rechazado'); END")
                    .arg(r.bruno));
    r.rig.query(QStringLiteral("CREATE TEMP TRIGGER refuse_fee BEFORE INSERT ON ledger_entry "
                               "WHEN NEW.client_id = %1 BEGIN SELECT RAISE(ABORT, 'honorario rechazado'); END")
                    .arg(r.ana));
    const qint64 runId = runTask(r.rig.engine().queueManualRun(r.flow));
    EXPECT_EQ(runTask(r.rig.engine().runOne(runId)), (FlowRunSummary{2, 2, 0}));

    const std::optional<FlowRunActionResult> anaFee = r.resultFor(runId, assignmentEntityScope(r.ana, r.anaAssignment));
    ASSERT_TRUE(anaFee.has_value());
    EXPECT_EQ(anaFee->status, FlowRunActionStatus::failed);
    EXPECT_TRUE(anaFee->errorMessage.value_or(QString()).contains(u"honorario rechazado"));
    const std::optional<FlowRunActionResult> brunoMessage = r.resultFor(runId, clientEntityScope(r.bruno));
    ASSERT_TRUE(brunoMessage.has_value());
    EXPECT_EQ(brunoMessage->status, FlowRunActionStatus::failed);
    EXPECT_TRUE(brunoMessage->errorMessage.value_or(QString()).contains(u"mensaje rechazado"));

    EXPECT_EQ(r.accruals(), (QMap<QString, qint64>{{kBruno, 1}}));
    // Ana's message went without the fee that was refused.
    EXPECT_EQ(r.sent(kTemplate), (QMap<std::string, QStringList>{{kAnaDigits, {kAna, pesos(0)}}}));
    EXPECT_EQ(r.rig.run(runId).status(), FlowRunStatus::succeeded);
}

} // namespace
