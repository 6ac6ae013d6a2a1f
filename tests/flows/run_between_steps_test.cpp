// What a run does with what changed between its preparation (no transaction open) and its write
// transaction: a payment, a fee accrued by hand, an assignment ended, a client removed or opted
// out, the run taken by another caller. Each change is made once the preparation has worked out
// every member's fees and messages, as a window of the program would make it meanwhile.
#include "flows_rig.h"

#include "flows/domain/errors.h"
#include "flows/domain/flow_action_dispatcher.h"
#include "flows/domain/flow_action_handler.h"
#include "ledger/application/ledger_service.h"
#include "ledger/ledger_module.h"
#include "shared/domain/money.h"

#include <functional>

using namespace tallyra;
using test::FlowsRig;
using test::runTask;

namespace {

const QString kAnaPhone = QStringLiteral("+54 11 1234-5678");
const QString kBrunoPhone = QStringLiteral("+54 11 2222-3333");
const std::string kAnaDigits = "541112345678";
const std::string kBrunoDigits = "541122223333";
constexpr qint64 kFee = 1500000;

using Between = std::function<QCoro::Task<void>()>;

// An action's own handler that, once its preparation is done, lets `between` happen before the
// run goes on: the run's transaction opens only after it.
class StepBetween final : public FlowActionHandler {
public:
    StepBetween(std::shared_ptr<FlowActionHandler> inner, Between between)
        : m_inner(std::move(inner))
        , m_between(std::move(between))
    {
    }

    QCoro::Task<QList<FlowRunActionResult>> execute(db::Executor& executor, FlowAction action,
                                                    ResolvedAudience audience, Flow flow, FlowRun run) override
    {
        return m_inner->execute(executor, std::move(action), std::move(audience), std::move(flow), std::move(run));
    }
    QCoro::Task<std::shared_ptr<PreparedAction>> prepare(db::Executor& database, FlowAction action,
                                                         ResolvedAudience audience, Flow flow, FlowRun run,
                                                         RunSharedWork& shared) override
    {
        auto inner =
            m_inner->prepare(database, std::move(action), std::move(audience), std::move(flow), std::move(run), shared);
        std::shared_ptr<PreparedAction> prepared = co_await std::move(inner);
        ++prepares;
        if (m_between) {
            QCoro::Task<void> step = m_between();
            co_await std::move(step);
        }
        co_return prepared;
    }
    QCoro::Task<QList<FlowRunActionResult>> commit(db::Executor& executor, FlowAction action, ResolvedAudience audience,
                                                   Flow flow, FlowRun run, std::shared_ptr<PreparedAction> prepared,
                                                   RunSharedWork& shared) override
    {
        return m_inner->commit(executor, std::move(action), std::move(audience), std::move(flow), std::move(run),
                               std::move(prepared), shared);
    }
    bool needsWholeClients() const override { return m_inner->needsWholeClients(); }

    int prepares = 0;

private:
    std::shared_ptr<FlowActionHandler> m_inner;
    Between m_between;
};

// Two clients with a monthly fee each and the monthly flow: the fee, then a message with the
// client's name and balance. The engine is the application's, its message step wrapped.
struct BetweenRig {
    FlowsRig rig;
    qint64 service = 0;
    qint64 ana = 0;
    qint64 bruno = 0;
    qint64 anaAssignment = 0;
    qint64 brunoAssignment = 0;
    qint64 flow = 0;
    std::shared_ptr<StepBetween> step;
    std::unique_ptr<FlowEngine> engine;

    explicit BetweenRig(Between between, BalanceCondition balance = BalanceCondition::todos,
                        std::function<void(BetweenRig&)> before = {})
    {
        rig.linkWhatsApp();
        rig.addTemplate(QStringLiteral("t-saldo"), QStringLiteral("Hola {{1}}, tu saldo es {{2}}."));
        service = rig.addService(QStringLiteral("Liquidación IVA"), kFee);
        ana = rig.addClient(QStringLiteral("Ana Pérez"), kAnaPhone);
        bruno = rig.addClient(QStringLiteral("Bruno Díaz"), kBrunoPhone);
        anaAssignment = rig.addAssignment(ana, service);
        brunoAssignment = rig.addAssignment(bruno, service);
        if (before)
            before(*this);
        flow = rig.addFlow(
            QStringLiteral("Cobranza mensual"), TriggerSchedule::monthlyOnDay(5),
            {test::accrualAction(1),
             test::whatsAppAction(QStringLiteral("t-saldo"),
                                  VariableMappings{{1, VariableSource::clientField(QStringLiteral("businessName"))},
                                                   {2, VariableSource::aggregated(QStringLiteral("sumPendingFees"))}},
                                  2)},
            Audience(ClientsListFilter(), balance));
        FlowsModuleInternals parts = internals(rig.flows());
        FlowActionDispatcher::Handlers handlers = parts.dispatcher()->handlers();
        step = std::make_shared<StepBetween>(handlers.at(FlowActionKind::sendWhatsAppMessage), std::move(between));
        handlers[FlowActionKind::sendWhatsAppMessage] = step;
        engine = std::make_unique<FlowEngine>(rig.db(), parts.repository(), parts.runRepository(),
                                              std::make_shared<FlowActionDispatcher>(handlers),
                                              parts.audienceResolver(), rig.clock, parts.memberProgress(),
                                              rig.flows().outbox(), parts.outgoingMessages(), parts.memberChanges());
    }

    std::shared_ptr<LedgerService> ledger() { return rig.providers->ledger().service(); }

    // The balance text of the message sent to `digits`; none when no message went to them.
    std::optional<std::string> balanceSentTo(const std::string& digits) const
    {
        for (const nlohmann::json& send : rig.sends) {
            if (send["to"] == digits)
                return send["template"]["components"][0]["parameters"][1]["text"].get<std::string>();
        }
        return std::nullopt;
    }

    qint64 accrualsOf(qint64 client)
    {
        return rig.count(QStringLiteral("SELECT COUNT(*) FROM ledger_entry WHERE client_id = ? AND "
                                        "entry_type = 'fee_accrual' AND period = '2025-03'"),
                         {client});
    }

    // Rows put aside for a run and still held by the connection once it has ended.
    qint64 leftAside()
    {
        qint64 left = 0;
        for (const QString& table : {QStringLiteral("ledger_accrual_stage"), QStringLiteral("flow_message_stage")}) {
            if (rig.count(QStringLiteral("SELECT COUNT(*) FROM sqlite_temp_master WHERE name = ?"), {table}) > 0)
                left += rig.count(QStringLiteral("SELECT COUNT(*) FROM temp.") + table);
        }
        return left;
    }

    std::optional<FlowRunActionResult> resultFor(qint64 runId, const QString& scope)
    {
        for (const FlowRunActionResult& result : rig.results(runId)) {
            if (result.entityScope == scope)
                return result;
        }
        return std::nullopt;
    }
};

std::string pesos(qint64 cents)
{
    return formatPesos(Money(cents)).toStdString();
}

struct BetweenCase {
    const char* name;
    // What happens to Ana between the steps.
    std::function<QCoro::Task<void>(BetweenRig&)> change;
    // Ana's accrual result: its status and reason, none when she has no result for it.
    std::optional<std::pair<FlowRunActionStatus, QString>> anaAccrual;
    qint64 anaAccruals;                    // her accruals of the month afterwards
    std::optional<std::string> anaBalance; // her message's balance; none when no message went
    FlowRunSummary summary;
};

class RunBetweenStepsTest : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(RunBetweenStepsTest, TheTransactionWritesWhatStandsWhenItCommits)
{
    const BetweenCase& c = GetParam();
    BetweenRig* self = nullptr;
    BetweenRig r([&self, &c]() -> QCoro::Task<void> {
        QCoro::Task<void> change = c.change(*self);
        co_await std::move(change);
    });
    self = &r;
    const qint64 runId = runTask(r.rig.engine().queueManualRun(r.flow));
    EXPECT_EQ(runTask(r.engine->runOne(runId)), c.summary);
    EXPECT_EQ(r.step->prepares, 1);

    const auto scope = [](qint64 client, qint64 assignment) {
        return QStringLiteral("client:%1:assignment:%2").arg(client).arg(assignment);
    };
    const std::optional<FlowRunActionResult> anaAccrual = r.resultFor(runId, scope(r.ana, r.anaAssignment));
    ASSERT_EQ(anaAccrual.has_value(), c.anaAccrual.has_value());
    if (anaAccrual) {
        EXPECT_EQ(anaAccrual->status, c.anaAccrual->first);
        EXPECT_EQ(anaAccrual->reason.value_or(QString()), c.anaAccrual->second);
    }
    EXPECT_EQ(r.accrualsOf(r.ana), c.anaAccruals);
    EXPECT_EQ(r.balanceSentTo(kAnaDigits), c.anaBalance);
    // Bruno, whom nothing touched, gets what the preparation worked out.
    EXPECT_EQ(r.resultFor(runId, scope(r.bruno, r.brunoAssignment))->status, FlowRunActionStatus::succeeded);
    EXPECT_EQ(r.accrualsOf(r.bruno), 1);
    EXPECT_EQ(r.balanceSentTo(kBrunoDigits), pesos(kFee));
    EXPECT_EQ(r.rig.run(runId).status(), FlowRunStatus::succeeded);
    EXPECT_EQ(r.leftAside(), 0);
}

QCoro::Task<void> payFiveThousand(BetweenRig& r)
{
    auto pay = r.ledger()->registerPayment(500000, r.ana, QStringLiteral("Pago"), QStringLiteral("2025-03-04"));
    co_await std::move(pay);
}

QCoro::Task<void> accrueByHand(BetweenRig& r)
{
    auto accrue = r.ledger()->accrueFee(r.anaAssignment, QStringLiteral("2025-03"));
    co_await std::move(accrue);
}

QCoro::Task<void> endAssignment(BetweenRig& r)
{
    auto end = r.rig.clientStore->endAssignment(r.rig.db(), r.anaAssignment, test::utcDay(2025, 3, 1));
    co_await std::move(end);
}

QCoro::Task<void> removeClient(BetweenRig& r)
{
    auto remove = r.rig.db().execute(QStringLiteral("DELETE FROM service_assignment WHERE client_id = ?"), {r.ana});
    co_await std::move(remove);
    auto removeClient = r.rig.db().execute(QStringLiteral("DELETE FROM clients WHERE id = ?"), {r.ana});
    co_await std::move(removeClient);
}

QCoro::Task<void> optOut(BetweenRig& r)
{
    auto read = r.rig.clientStore->getClient(r.rig.db(), r.ana);
    const Client ana = co_await std::move(read);
    ClientFields fields = ana.fields();
    fields.whatsappConsentState = WhatsAppConsentState::revoked;
    auto write = r.rig.clientStore->updateClient(r.rig.db(), Client(fields));
    co_await std::move(write);
}

using S = FlowRunActionStatus;

INSTANTIATE_TEST_SUITE_P(
    Changes, RunBetweenStepsTest,
    ::testing::Values(
        // Her message gives the balance after the payment and this run's fee.
        BetweenCase{"APayment", payFiveThousand, std::pair(S::succeeded, QString()), 1, pesos(kFee - 500000),
                    FlowRunSummary{4, 0, 0}},
        // Accrued once: the run's accrual is skipped as already accrued, the balance counts one fee.
        BetweenCase{"AFeeAccruedByHand", accrueByHand, std::pair(S::skipped, QStringLiteral("already_accrued")), 1,
                    pesos(kFee), FlowRunSummary{3, 0, 1}},
        // Ended on the month's first day: no fee, and her message gives what she owes without it.
        BetweenCase{"AnAssignmentEnded", endAssignment, std::nullopt, 0, pesos(0), FlowRunSummary{3, 0, 0}},
        // Gone from the register: no fee, no message, no result.
        BetweenCase{"AClientRemoved", removeClient, std::nullopt, 0, std::nullopt, FlowRunSummary{2, 0, 0}},
        // Her consent withdrawn: her fee stands, her message is not sent.
        BetweenCase{"ConsentWithdrawn", optOut, std::pair(S::succeeded, QString()), 1, std::nullopt,
                    FlowRunSummary{3, 0, 1}}),
    [](const ::testing::TestParamInfo<BetweenCase>& info) { return std::string(info.param.name); });

// Another caller executes the run while this one prepares it: this one writes nothing of what it
// worked out and says the run is no longer pending; the run's fees and messages exist once.
TEST(RunBetweenStepsTest, ARunTakenByAnotherCallerMeanwhileIsLeftToIt)
{
    BetweenRig* self = nullptr;
    qint64 runId = 0;
    std::optional<FlowRunSummary> other;
    BetweenRig r([&self, &runId, &other]() -> QCoro::Task<void> {
        auto run = self->rig.engine().runOne(runId);
        other = co_await std::move(run);
    });
    self = &r;
    runId = runTask(r.rig.engine().queueManualRun(r.flow));
    EXPECT_THROW(runTask(r.engine->runOne(runId)), FlowRunNotPendingException);
    EXPECT_EQ(other, (FlowRunSummary{4, 0, 0}));
    EXPECT_EQ(r.accrualsOf(r.ana), 1);
    EXPECT_EQ(r.accrualsOf(r.bruno), 1);
    EXPECT_EQ(r.rig.sends.size(), 2);
    EXPECT_EQ(r.rig.count(QStringLiteral("SELECT COUNT(*) FROM flow_outgoing_message WHERE run_id = ?"), {runId}), 2);
    EXPECT_EQ(r.rig.results(runId).size(), 4);
    EXPECT_EQ(r.leftAside(), 0);
}

// A month already accrued when the run prepares: its accrual is skipped and her message, worked
// out before the transaction, counts the fee once.
TEST(RunBetweenStepsTest, AMonthAccruedBeforeTheRunCountsOnceInItsMessage)
{
    BetweenRig r({}, BalanceCondition::todos, [](BetweenRig& self) {
        runTask(self.ledger()->accrueFee(self.anaAssignment, QStringLiteral("2025-03")));
    });
    const qint64 runId = runTask(r.rig.engine().queueManualRun(r.flow));
    EXPECT_EQ(runTask(r.engine->runOne(runId)), (FlowRunSummary{3, 0, 1}));
    EXPECT_EQ(r.resultFor(runId, assignmentEntityScope(r.ana, r.anaAssignment))->reason,
              QStringLiteral("already_accrued"));
    EXPECT_EQ(r.accrualsOf(r.ana), 1);
    EXPECT_EQ(r.balanceSentTo(kAnaDigits), pesos(kFee));
    EXPECT_EQ(r.balanceSentTo(kBrunoDigits), pesos(kFee));
    EXPECT_EQ(r.leftAside(), 0);
}

// The fees and messages put aside before the transaction go in with one statement each; one row
// the database refuses undoes that statement, and the rows are then written one by one, so the
// refusal stays that member's alone.
TEST(RunBetweenStepsTest, ARowRefusedInsideTheTransactionFailsAlone)
{
    BetweenRig r(nullptr);
    r.rig.query(QStringLiteral("CREATE TEMP TRIGGER refuse_message BEFORE INSERT ON flow_outgoing_message "
                               "WHEN NEW.client_id = %1 BEGIN SELECT RAISE(ABORT, 'mensaje rechazado'); END")
                    .arg(r.bruno));
    r.rig.query(QStringLiteral("CREATE TEMP TRIGGER refuse_fee BEFORE INSERT ON ledger_entry "
                               "WHEN NEW.client_id = %1 BEGIN SELECT RAISE(ABORT, 'honorario rechazado'); END")
                    .arg(r.ana));
    const qint64 runId = runTask(r.rig.engine().queueManualRun(r.flow));
    EXPECT_EQ(runTask(r.engine->runOne(runId)), (FlowRunSummary{2, 2, 0}));

    const std::optional<FlowRunActionResult> anaFee =
        r.resultFor(runId, QStringLiteral("client:%1:assignment:%2").arg(r.ana).arg(r.anaAssignment));
    ASSERT_TRUE(anaFee.has_value());
    EXPECT_EQ(anaFee->status, FlowRunActionStatus::failed);
    EXPECT_TRUE(anaFee->errorMessage.value_or(QString()).contains(u"honorario rechazado"));
    const std::optional<FlowRunActionResult> brunoMessage =
        r.resultFor(runId, QStringLiteral("client:%1").arg(r.bruno));
    ASSERT_TRUE(brunoMessage.has_value());
    EXPECT_EQ(brunoMessage->status, FlowRunActionStatus::failed);
    EXPECT_TRUE(brunoMessage->errorMessage.value_or(QString()).contains(u"mensaje rechazado"));

    EXPECT_EQ(r.accrualsOf(r.ana), 0);
    EXPECT_EQ(r.accrualsOf(r.bruno), 1);
    // Ana's message went without the fee that was refused.
    EXPECT_EQ(r.balanceSentTo(kAnaDigits), pesos(0));
    EXPECT_EQ(r.balanceSentTo(kBrunoDigits), std::nullopt);
    EXPECT_EQ(r.rig.run(runId).status(), FlowRunStatus::succeeded);
    EXPECT_EQ(r.leftAside(), 0);
}

// The audience is the clients who owe. Ana pays what she owed while the run prepares: the
// transaction judges her again by her balance as it stands before the run's own writes, and
// she is no longer in the audience: no fee, no message. Bruno still owes and gets both.
TEST(RunBetweenStepsTest, AMemberWhoStopsOwingMeanwhileLeavesADebtorsAudience)
{
    const auto owing = [](BetweenRig& r) {
        for (const qint64 client : {r.ana, r.bruno})
            runTask(r.ledger()->accrueManualFee(Money(kFee), client, QStringLiteral("Honorarios de febrero"),
                                                test::utcDay(2025, 2, 1), QStringLiteral("2025-02")));
    };
    BetweenRig* self = nullptr;
    BetweenRig r(
        [&self]() -> QCoro::Task<void> {
            auto pay =
                self->ledger()->registerPayment(kFee, self->ana, QStringLiteral("Pago"), QStringLiteral("2025-03-04"));
            co_await std::move(pay);
        },
        BalanceCondition::deudores, owing);
    self = &r;
    const qint64 runId = runTask(r.rig.engine().queueManualRun(r.flow));
    EXPECT_EQ(runTask(r.engine->runOne(runId)), (FlowRunSummary{2, 0, 0}));
    EXPECT_EQ(r.accrualsOf(r.ana), 0);
    EXPECT_EQ(r.balanceSentTo(kAnaDigits), std::nullopt);
    EXPECT_EQ(r.accrualsOf(r.bruno), 1);
    EXPECT_EQ(r.balanceSentTo(kBrunoDigits), pesos(2 * kFee));
    EXPECT_EQ(r.rig.results(runId).size(), 2);
}

} // namespace
