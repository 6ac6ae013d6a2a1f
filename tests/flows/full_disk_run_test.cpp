#include "flows_rig.h"

#include "db/sqlite/storage_failure.h"
#include "design_system/feedback/user_error_text.h"
#include "support/page_limit.h"

#include <algorithm>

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

constexpr int kMembers = 40;

// Forty clients with a monthly fee each ("Cliente 00" first) and the monthly flow: the fee, then a
// template message to each.
struct MonthlyStudio {
    FlowsRig* rig;
    qint64 first = 0;
    qint64 flow = 0;

    explicit MonthlyStudio(FlowsRig& on) : rig(&on)
    {
        rig->linkWhatsApp();
        rig->addTemplate(QStringLiteral("t-rec"), QStringLiteral("Hola {{1}}, te escribimos del estudio."));
        const qint64 fee = rig->addService(QStringLiteral("Liquidación IVA"), 1500000);
        for (int i = 0; i < kMembers; ++i) {
            const qint64 client = rig->addClient(QStringLiteral("Cliente %1").arg(i, 2, 10, QLatin1Char('0')),
                                                 QStringLiteral("+54 11 %1-%2").arg(4000 + i).arg(1000 + i));
            rig->addAssignment(client, fee);
            if (i == 0)
                first = client;
        }
        flow = rig->addFlow(
            QStringLiteral("Cobranza mensual"), TriggerSchedule::monthlyOnDay(5),
            {test::accrualAction(1),
             test::whatsAppAction(QStringLiteral("t-rec"),
                                  VariableMappings{{1, VariableSource::clientField(QStringLiteral("businessName"))}},
                                  2)});
    }

    qint64 accruals() const
    {
        return rig->count(QStringLiteral("SELECT COUNT(*) FROM ledger_entry WHERE entry_type = 'fee_accrual'"));
    }
    qint64 queued() const { return rig->count(QStringLiteral("SELECT COUNT(*) FROM flow_outgoing_message")); }
};

// What a run tried on ever more free pages came to: the run that committed (0 when none did) and
// the statements the disk refused in the runs that failed.
struct FillingDiskRuns {
    qint64 committed = 0;
    int failedRuns = 0;
    QStringList filledAt;
};

// Runs the studio's flow with 0, 1, 2, ... free pages until a run commits. Each run that fails
// must have kept nothing (no accrual, no message, no result, nothing sent), be ended by the
// database with a full disk told as such, and not be left half run.
void runOnAFillingDisk(FlowsRig& rig, const MonthlyStudio& studio, FillingDiskRuns& runs)
{
    const test::DisksWithoutRoom full;
    for (int freePages = 0; freePages < 200; ++freePages) {
        SCOPED_TRACE(freePages);
        qint64 runId = 0;
        const FullDiskRunOutcome outcome = runWithFreePages(rig, studio.flow, freePages, &runId);
        if (studio.accruals() != 0) {
            runs.committed = runId;
            return;
        }
        EXPECT_EQ(studio.queued(), 0) << "no message queued for fees that were never accrued";
        EXPECT_TRUE(rig.sends.isEmpty());
        ASSERT_TRUE(outcome.error) << "a run that kept nothing must say so";
        if (runId == 0)
            continue; // the disk refused the run's own row: nothing ran
        ++runs.failedRuns;
        ASSERT_TRUE(endedByTheDatabase(outcome.error)) << exceptionText(outcome.error).toStdString();
        try {
            std::rethrow_exception(outcome.error);
        } catch (const db::TransactionAbortedException& aborted) {
            EXPECT_EQ(aborted.resultCode(), 13 /* SQLITE_FULL */);
            runs.filledAt << aborted.statement();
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
}

// Whether the disk filled at a statement that writes `table` one row at a time.
bool filledWritingOneRowOf(const FillingDiskRuns& runs, const QString& table)
{
    return std::any_of(runs.filledAt.cbegin(), runs.filledAt.cend(), [&table](const QString& statement) {
        return statement.contains(QStringLiteral("INSERT INTO ") + table + QLatin1Char(' '))
            && statement.contains(QStringLiteral("VALUES (?"));
    });
}

} // namespace

// A monthly run (accruals, then a template message to each member) on a disk that fills while it
// runs, from the first statement to the last one: whatever statement the disk refuses, the run
// keeps all of its accruals and queued messages or none of them, the caller gets the one error
// told as a full disk, and the run is not left to be taken up again.
TEST(FullDiskRunTest, ARunOnAFillingDiskKeepsAllOfItsAccrualsAndMessagesOrNone)
{
    FlowsRig rig;
    const MonthlyStudio studio(rig);
    FillingDiskRuns runs;
    runOnAFillingDisk(rig, studio, runs);
    ASSERT_NE(runs.committed, 0) << "with room enough the run commits";
    // Committed: every accrual and every message of the run.
    EXPECT_EQ(studio.accruals(), kMembers);
    EXPECT_EQ(studio.queued(), kMembers);
    EXPECT_GT(runs.failedRuns, 1);
    EXPECT_TRUE(std::any_of(runs.filledAt.cbegin(), runs.filledAt.cend(), [](const QString& statement) {
        return statement.contains(QStringLiteral("flow_outgoing_message"));
    })) << "the disk never filled while the messages were queued";
}

// The same when the fees and the messages go in row by row: the first member's fee and message are
// refused, which undoes each one-statement write, so the disk fills while the rows go in one at a
// time. A full disk there ends the run whole; it is never one member's refusal with the others kept.
TEST(FullDiskRunTest, ARunWritingRowByRowOnAFillingDiskKeepsAllButTheRefusedOrNone)
{
    FlowsRig rig;
    const MonthlyStudio studio(rig);
    rig.query(QStringLiteral("CREATE TEMP TRIGGER refuse_fee BEFORE INSERT ON ledger_entry "
                             "WHEN NEW.client_id = %1 BEGIN SELECT RAISE(ABORT, 'honorario rechazado'); END")
                  .arg(studio.first));
    rig.query(QStringLiteral("CREATE TEMP TRIGGER refuse_message BEFORE INSERT ON flow_outgoing_message "
                             "WHEN NEW.client_id = %1 BEGIN SELECT RAISE(ABORT, 'mensaje rechazado'); END")
                  .arg(studio.first));
    FillingDiskRuns runs;
    runOnAFillingDisk(rig, studio, runs);
    ASSERT_NE(runs.committed, 0) << "with room enough the run commits";
    // Committed: every row but the first member's, whose refusals stay its own.
    EXPECT_EQ(studio.accruals(), kMembers - 1);
    EXPECT_EQ(studio.queued(), kMembers - 1);
    EXPECT_EQ(rig.count(QStringLiteral("SELECT COUNT(*) FROM flow_run_action_result WHERE run_id = ? AND "
                                       "status = 'failed' AND error_message LIKE '%rechazado%'"),
                        {runs.committed}),
              2);
    EXPECT_TRUE(filledWritingOneRowOf(runs, QStringLiteral("ledger_entry")))
        << "the disk never filled while the fees went in one by one";
    EXPECT_TRUE(filledWritingOneRowOf(runs, QStringLiteral("flow_outgoing_message")))
        << "the disk never filled while the messages went in one by one";
}
