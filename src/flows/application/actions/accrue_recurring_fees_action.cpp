#include "flows/application/actions/accrue_recurring_fees_action.h"

#include "core/error.h"
#include "db/sqlite/executor.h"
#include "db/sqlite/storage_failure.h"
#include "ledger/application/ledger_service.h"
#include "ledger/domain/ledger_errors.h"
#include "shared/domain/date_functions.h"

#include <QHash>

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
                                                                           ResolvedAudience audience, Flow, FlowRun run)
{
    const QString period = accrualPeriodOf(run.scheduledFor());
    const qsizetype members = audience.memberIds.size();

    // One batch for the whole audience, worked out and written by the database; a batch that
    // cannot run at all fails the run's action as one unscoped result.
    QList<MonthlyAccrual> accruals;
    std::exception_ptr batchFailure;
    try {
        auto accrue = m_ledger->accrueMonthlyFeesOf(executor, std::move(audience.memberIds), period, run.id());
        accruals = co_await std::move(accrue);
    } catch (...) {
        batchFailure = std::current_exception();
    }
    // A transaction SQLite ended fails the run, not each member.
    db::rethrowIfTransactionAborted(batchFailure);
    QList<FlowRunActionResult> results;
    if (batchFailure) {
        FlowRunActionResult failed;
        failed.actionId = action.id();
        failed.runId = run.id();
        failed.status = FlowRunActionStatus::failed;
        failed.errorMessage = exceptionText(batchFailure);
        results.push_back(std::move(failed));
    }
    results.reserve(results.size() + accruals.size());
    // Thousands of rows share these texts rather than each making its own.
    const QString alreadyAccrued = flow_reason::alreadyAccrued.toString();
    QHash<QString, QString> missingFeeTexts;
    for (const MonthlyAccrual& accrual : std::as_const(accruals)) {
        FlowRunActionResult& result = results.emplace_back();
        result.entityScope = assignmentEntityScope(accrual.clientId, accrual.assignmentId);
        result.actionId = action.id();
        result.runId = run.id();
        const std::exception_ptr& error = accrual.outcome.error;
        if (!error) {
            if (accrual.outcome.result->isSkipped()) {
                result.status = FlowRunActionStatus::skipped;
                result.reason = alreadyAccrued;
            } else {
                result.status = FlowRunActionStatus::succeeded;
            }
            continue;
        }
        result.status = FlowRunActionStatus::failed;
        try {
            std::rethrow_exception(error);
        } catch (const MissingMasterFeeException& missing) {
            auto text = missingFeeTexts.find(missing.serviceName());
            if (text == missingFeeTexts.end())
                text =
                    missingFeeTexts.insert(missing.serviceName(), missingFeeResultText(missing.serviceName(), period));
            result.errorMessage = *text;
        } catch (...) {
            result.errorMessage = exceptionText(std::current_exception());
        }
    }
    // The accruals are one batch: every member is done with when it ends.
    reportMembersDone(members);
    co_return results;
}

} // namespace tallyra
