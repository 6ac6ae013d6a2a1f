// What a run costs the database: its fees, its messages and each action's results go in with one
// statement each, every aggregated value of its message is one read for the whole audience, and
// nothing in its transaction is done once per member. A failure other than a refused row ends that
// write whole instead of going row by row.
#include "flows_rig.h"

#include "ledger/application/ledger_service.h"
#include "ledger/ledger_module.h"
#include "shared/domain/money.h"
#include "support/statement_trace.h"

using namespace tallyra;
using test::FlowsRig;
using test::runTask;

namespace {

constexpr qint64 kFee = 1500000;
constexpr qint64 kPaid = 400000;

// `members` clients with a monthly fee, a payment in February and a mobile number, one more who
// never opted in, and the monthly flow: the fee, then a message naming what each owes and their
// last payment (`aggregated`), or only their name.
struct StatementsStudio {
    FlowsRig rig;
    QList<qint64> members;
    qint64 flow = 0;

    StatementsStudio(int count, bool aggregated)
    {
        rig.linkWhatsApp();
        const qint64 service = rig.addService(QStringLiteral("Liquidación IVA"), kFee);
        for (int i = 0; i < count; ++i) {
            const qint64 client = rig.addClient(QStringLiteral("Cliente %1").arg(i, 2, 10, QLatin1Char('0')),
                                                QStringLiteral("+54 11 %1-%2").arg(4000 + i).arg(1000 + i));
            rig.addAssignment(client, service);
            runTask(rig.providers->ledger().service()->registerPayment(kPaid, client, QStringLiteral("Pago"),
                                                                       QStringLiteral("2025-02-10")));
            members << client;
        }
        rig.addAssignment(rig.addClient(QStringLiteral("Zoe Sin Aviso"), QStringLiteral("+54 11 4999-1999"),
                                        WhatsAppConsentState::notAsked),
                          service);
        VariableMappings mappings{{1, VariableSource::clientField(QStringLiteral("businessName"))}};
        QString body = QStringLiteral("Hola {{1}}.");
        if (aggregated) {
            mappings.insert(2, VariableSource::aggregated(QStringLiteral("sumPendingFees")));
            mappings.insert(3, VariableSource::aggregated(QStringLiteral("lastPaymentDate")));
            body = QStringLiteral("Hola {{1}}, tu saldo es {{2}} y tu último pago fue el {{3}}.");
        }
        rig.addTemplate(QStringLiteral("t-aviso"), body);
        flow = rig.addFlow(QStringLiteral("Cobranza mensual"), TriggerSchedule::monthlyOnDay(5),
                           {test::accrualAction(1), test::whatsAppAction(QStringLiteral("t-aviso"), mappings, 2)});
    }

    qint64 runOnce()
    {
        const qint64 runId = runTask(rig.engine().queueManualRun(flow));
        runTask(rig.engine().runOne(runId));
        return runId;
    }
};

// The statements of the run's own transaction: the one that queued its messages.
QStringList runStatements(const test::StatementTrace& trace)
{
    const QList<QStringList> runs = trace.transactionsWith(QStringLiteral("INSERT INTO flow_outgoing_message"));
    EXPECT_EQ(runs.size(), 1);
    return runs.value(0);
}

qsizetype writesTo(const QStringList& statements, const QString& table)
{
    qsizetype n = 0;
    for (const QString& statement : statements)
        n += statement.contains(QStringLiteral("INSERT INTO ") + table + QLatin1Char(' ')) ? 1 : 0;
    return n;
}

} // namespace

// A run over 3 members and one over 12 run the very same statements; the fees, the messages and
// each action's results go in with one statement each; and the message's aggregated values are
// read together by one more statement, whatever the members.
TEST(RunStatementsTest, ARunsStatementsDoNotGrowWithItsMembers)
{
    const struct {
        const char* name;
        int members;
        bool aggregated;
    } cases[] = {
        {"3 members, two aggregated values", 3, true},
        {"12 members, two aggregated values", 12, true},
        {"12 members, none", 12, false},
    };
    QMap<QString, qsizetype> counts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatementsStudio studio(c.members, c.aggregated);
        const test::StatementTrace trace(studio.rig.db());
        const qint64 runId = studio.runOnce();
        const QStringList statements = runStatements(trace);
        counts.insert(QLatin1String(c.name), statements.size());

        EXPECT_EQ(writesTo(statements, QStringLiteral("ledger_entry")), 1);
        EXPECT_EQ(writesTo(statements, QStringLiteral("flow_outgoing_message")), 1);
        // The accruals' results and the skipped member's.
        EXPECT_EQ(writesTo(statements, QStringLiteral("flow_run_action_result")), 2);

        // Every fee went in (the member without consent too) and every member got the month's message
        // with what it owed after the run's fee.
        EXPECT_EQ(studio.rig.run(runId).summary(), (FlowRunSummary{2 * c.members + 1, 0, 1}));
        ASSERT_EQ(studio.rig.sends.size(), c.members);
        const QStringList expected =
            c.aggregated ? QStringList{QStringLiteral("Cliente 00"), formatPesos(Money(kFee - kPaid)),
                                       QStringLiteral("10/02/2025")}
                         : QStringList{QStringLiteral("Cliente 00")};
        EXPECT_EQ(test::bodyTexts(studio.rig.sends.front()), expected);
    }
    EXPECT_EQ(counts.value(QStringLiteral("3 members, two aggregated values")),
              counts.value(QStringLiteral("12 members, two aggregated values")))
        << "a statement per member";
    EXPECT_EQ(counts.value(QStringLiteral("12 members, two aggregated values")) -
                  counts.value(QStringLiteral("12 members, none")),
              1)
        << "one read for all the aggregated values";
}

// A write that fails for another reason than a refused row (here a trigger whose own statement
// fails for one member) is no member's refusal: it is not tried again row by row, so nothing of
// that write stays and the failure is the batch's, told as before. The fees' batch is the
// accruals' one unscoped failure; the messages' and the results' fail the run.
TEST(RunStatementsTest, AFailureOtherThanARefusedRowEndsTheWriteWhole)
{
    const struct {
        const char* name;
        const char* table;
        const char* when; // %1: the last member's id
        bool runFails;
        qint64 accruals;
        qint64 queued;
        qsizetype results; // of a failed run
    } cases[] = {
        {"fees", "ledger_entry", "NEW.client_id = %1", false, 0, 4, 0},
        {"messages", "flow_outgoing_message", "NEW.client_id = %1", true, 5, 0, 5},
        {"results", "flow_run_action_result", "NEW.entity_scope LIKE 'client:%1:%'", true, 5, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatementsStudio studio(4, true);
        studio.rig.query(QStringLiteral("CREATE TEMP TRIGGER broken AFTER INSERT ON %1 WHEN %2 "
                                        "BEGIN SELECT json('no es json'); END")
                             .arg(QLatin1String(c.table), QString(QLatin1String(c.when)).arg(studio.members.last())));
        const qint64 runId = studio.runOnce();
        const FlowRun run = studio.rig.run(runId);
        const QList<FlowRunActionResult> results = studio.rig.results(runId);
        EXPECT_EQ(studio.rig.count(QStringLiteral("SELECT COUNT(*) FROM ledger_entry WHERE source_job_run_id = ?"),
                                   {runId}),
                  c.accruals);
        EXPECT_EQ(studio.rig.count(QStringLiteral("SELECT COUNT(*) FROM flow_outgoing_message WHERE run_id = ?"),
                                   {runId}),
                  c.queued);
        if (c.runFails) {
            EXPECT_EQ(run.status(), FlowRunStatus::failed);
            EXPECT_TRUE(run.error().value_or(QString()).contains(u"malformed JSON"))
                << run.error().value_or(QString()).toStdString();
            EXPECT_EQ(results.size(), c.results);
            EXPECT_TRUE(studio.rig.sends.isEmpty());
            continue;
        }
        EXPECT_EQ(run.status(), FlowRunStatus::succeeded);
        qsizetype unscoped = 0;
        for (const FlowRunActionResult& result : results) {
            if (result.entityScope)
                continue;
            ++unscoped;
            EXPECT_EQ(result.status, FlowRunActionStatus::failed);
            EXPECT_TRUE(result.errorMessage.value_or(QString()).contains(u"malformed JSON"));
        }
        EXPECT_EQ(unscoped, 1);
    }
}
