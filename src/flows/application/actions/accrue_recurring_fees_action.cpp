#include "flows/application/actions/accrue_recurring_fees_action.h"

#include "core/error.h"
#include "db/sqlite/executor.h"
#include "db/sqlite/storage_failure.h"
#include "ledger/application/ledger_service.h"
#include "ledger/domain/ledger_errors.h"
#include "shared/domain/date_functions.h"

namespace tallyra {

AccrueRecurringFeesAction::AccrueRecurringFeesAction(std::shared_ptr<LedgerService> ledger,
                                                     std::shared_ptr<const FlowMemberProgress> progress)
    : m_ledger(std::move(ledger))
    , m_progress(std::move(progress))
{
}

QString accrualPeriodOf(const QDateTime& scheduledFor)
{
    const QDate day = scheduledFor.toUTC().date();
    return QStringLiteral("%1-%2").arg(day.year(), 4, 10, QLatin1Char('0')).arg(day.month(), 2, 10, QLatin1Char('0'));
}

QString missingFeeResultText(const QString& serviceName, const QString& period)
{
    return QStringLiteral("No hay arancel configurado para ") + serviceName + QStringLiteral(" en ")
        + formatPeriodLabel(period) + QStringLiteral(". Cargá el valor en el catálogo de servicios y volvé a correr.");
}

void AccrueRecurringFeesAction::reportMembersDone(qsizetype count) const
{
    if (!m_progress)
        return;
    for (qsizetype i = 0; i < count; ++i)
        m_progress->memberDone();
}

QCoro::Task<QList<FlowRunActionResult>> AccrueRecurringFeesAction::execute(db::Executor& executor, FlowAction action,
                                                                           QList<AudienceMember> members,
                                                                           ConsolidationMap, Flow, FlowRun run)
{
    const QString period = accrualPeriodOf(run.scheduledFor());
    // The audience read the assignments and their clients in this same transaction: handed on.
    // One row per assignment of thousands of members, laid out on the database worker (which the
    // run holds anyway) so the window keeps turning.
    struct Batch {
        QList<FlowRunActionResult> results;
        QList<ServiceAssignment> assignments;
        QHash<qint64, Client> clients;
    };
    auto layingOut = executor.run([members, actionId = action.id(), runId = run.id()](db::SqliteConnection&) {
        Batch batch;
        for (const AudienceMember& member : members) {
            if (!member.recurringAssignments.isEmpty())
                batch.clients.insert(member.client.id(), member.client);
            for (const ServiceAssignment& assignment : member.recurringAssignments) {
                FlowRunActionResult result;
                result.entityScope = assignmentEntityScope(member.client.id(), assignment.id());
                result.actionId = actionId;
                result.runId = runId;
                batch.results.append(std::move(result));
                batch.assignments.append(assignment);
            }
        }
        return batch;
    });
    Batch laidOut = co_await layingOut;
    QList<FlowRunActionResult> results = std::move(laidOut.results);
    QList<ServiceAssignment> assignments = std::move(laidOut.assignments);
    QHash<qint64, Client> clients = std::move(laidOut.clients);
    if (assignments.isEmpty()) {
        reportMembersDone(members.size());
        co_return results;
    }

    // One batch for the whole audience; a batch that cannot run at all fails every assignment.
    QList<AccrualOutcome> outcomes;
    std::exception_ptr batchFailure;
    try {
        auto accrue = m_ledger->accrueFeesOf(executor, std::move(assignments), std::move(clients), period, run.id());
        outcomes = co_await std::move(accrue);
    } catch (...) {
        batchFailure = std::current_exception();
    }
    // A transaction SQLite ended fails the run, not each member.
    db::rethrowIfTransactionAborted(batchFailure);
    for (qsizetype i = 0; i < results.size(); ++i) {
        FlowRunActionResult& result = results[i];
        const std::exception_ptr error = batchFailure ? batchFailure : outcomes[i].error;
        db::rethrowIfTransactionAborted(error);
        if (!error) {
            if (outcomes[i].result->isSkipped()) {
                result.status = FlowRunActionStatus::skipped;
                result.reason = flow_reason::alreadyAccrued.toString();
            } else {
                result.status = FlowRunActionStatus::succeeded;
            }
            continue;
        }
        result.status = FlowRunActionStatus::failed;
        try {
            std::rethrow_exception(error);
        } catch (const MissingMasterFeeException& missing) {
            result.errorMessage = missingFeeResultText(missing.serviceName(), period);
        } catch (...) {
            result.errorMessage = exceptionText(std::current_exception());
        }
    }
    // The accruals are one batch: every member is done with when it ends.
    reportMembersDone(members.size());
    co_return results;
}

} // namespace tallyra
