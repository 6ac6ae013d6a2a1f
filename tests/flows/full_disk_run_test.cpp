#include "flows_rig.h"

#include "db/sqlite/storage_failure.h"
#include "design_system/feedback/user_error_text.h"
#include "support/page_limit.h"

using namespace tallyra;
using test::FlowsRig;
using test::runTask;

namespace {

struct FullDiskRunOutcome {
    bool committed = false;
    std::exception_ptr error;
};

FullDiskRunOutcome runWithFreePages(FlowsRig& rig, qint64 flow, int freePages, qint64* runId)
{
    FullDiskRunOutcome outcome;
    runTask(test::limitFreePages(rig.db(), freePages));
    try {
        *runId = runTask(rig.engine().queueManualRun(flow));
        runTask(rig.engine().runOne(*runId));
        outcome.committed = true;
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

bool endedByTheDatabase(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const db::TransactionAbortedException&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// A monthly run (accruals, then a template message to each member) on a disk that fills while it
// runs, from the first statement to the last one: whatever statement the disk refuses, the run
// keeps all of its accruals and queued messages or none of them, the caller gets the one error
// told as a full disk, and the run is not left to be taken up again.
TEST(FullDiskRunTest, ARunOnAFillingDiskKeepsAllOfItsAccrualsAndMessagesOrNone)
{
    FlowsRig rig;
    rig.linkWhatsApp();
    rig.addTemplate(QStringLiteral("t-rec"), QStringLiteral("Hola {{1}}, te escribimos del estudio."));
    const qint64 fee = rig.addService(QStringLiteral("Liquidación IVA"), 1500000);
    constexpr int kMembers = 40;
    for (int i = 0; i < kMembers; ++i) {
        const qint64 client = rig.addClient(QStringLiteral("Cliente %1").arg(i, 2, 10, QLatin1Char('0')),
                                            QStringLiteral("+54 11 %1-%2").arg(4000 + i).arg(1000 + i));
        rig.addAssignment(client, fee);
    }
    const qint64 flow = rig.addFlow(
        QStringLiteral("Cobranza mensual"), TriggerSchedule::monthlyOnDay(5),
        {test::accrualAction(1),
         test::whatsAppAction(QStringLiteral("t-rec"),
                              VariableMappings{{1, VariableSource::clientField(QStringLiteral("businessName"))}}, 2)});
    const auto accruals = [&rig] {
        return rig.count(QStringLiteral("SELECT COUNT(*) FROM ledger_entry WHERE entry_type = 'fee_accrual'"));
    };
    const auto queued = [&rig] { return rig.count(QStringLiteral("SELECT COUNT(*) FROM flow_outgoing_message")); };

    int failedRuns = 0;
    bool failedWhileQueueing = false;
    bool committed = false;
    for (int freePages = 0; freePages < 200 && !committed; ++freePages) {
        SCOPED_TRACE(freePages);
        qint64 runId = 0;
        const FullDiskRunOutcome outcome = runWithFreePages(rig, flow, freePages, &runId);
        if (accruals() != 0) {
            // Committed: every accrual and every message of the run.
            EXPECT_EQ(accruals(), kMembers);
            EXPECT_EQ(queued(), kMembers);
            committed = true;
            break;
        }
        EXPECT_EQ(queued(), 0) << "no message queued for fees that were never accrued";
        EXPECT_TRUE(rig.sends.isEmpty());
        ASSERT_TRUE(outcome.error) << "a run that kept nothing must say so";
        if (runId == 0)
            continue; // the disk refused the run's own row: nothing ran
        ++failedRuns;
        ASSERT_TRUE(endedByTheDatabase(outcome.error)) << exceptionText(outcome.error).toStdString();
        try {
            std::rethrow_exception(outcome.error);
        } catch (const db::TransactionAbortedException& aborted) {
            EXPECT_EQ(aborted.resultCode(), 13 /* SQLITE_FULL */);
            failedWhileQueueing = failedWhileQueueing || aborted.statement().contains(QStringLiteral("flow_outgoing_message"));
        }
        EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM flow_run_action_result WHERE run_id = ?"), {runId}), 0);
        // Marked failed on its own when the disk lets it, else left as it was: never half run.
        const FlowRunStatus status = rig.run(runId).status();
        EXPECT_TRUE(status == FlowRunStatus::failed || status == FlowRunStatus::pending);
        const QString text = userErrorText(outcome.error);
        EXPECT_TRUE(text.startsWith(QStringLiteral("No queda espacio libre en el disco de la carpeta de datos de Tallyra")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(rig.home.productDir()))) << text.toStdString();
    }
    EXPECT_TRUE(committed) << "with room enough the run commits";
    EXPECT_GT(failedRuns, 1);
    EXPECT_TRUE(failedWhileQueueing) << "the disk never filled while the messages were queued";
}
