#include "flows/application/actions/accrue_recurring_fees_action.h"

#include "core/error.h"
#include "db/sqlite/executor.h"
#include "db/sqlite/storage_failure.h"
#include "ledger/application/ledger_service.h"
#include "shared/application/window_turns.h"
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

namespace {

// The members a batch's rows have reached, in the audience's order (the rows keep it): a member is
// done with once the rows after its own begin.
class MembersReached {
public:
    explicit MembersReached(QList<qint64> members) : m_members(std::move(members)) {}

    // How many more members are done with now that a row of `clientId` comes.
    qsizetype reach(qint64 clientId)
    {
        qsizetype passed = 0;
        for (qsizetype next = m_at; next < m_members.size(); ++next) {
            if (m_members.at(next) == clientId) {
                passed = next - m_at;
                m_at = next;
                break;
            }
        }
        return passed;
    }
    // The members left once every row is made.
    qsizetype rest() const { return m_members.size() - m_at; }

private:
    QList<qint64> m_members;
    qsizetype m_at = 0;
};

} // namespace

QCoro::Task<QList<FlowRunActionResult>> AccrueRecurringFeesAction::execute(db::Executor& executor, FlowAction action,
                                                                           ResolvedAudience audience, Flow, FlowRun run)
{
    const QString period = accrualPeriodOf(run.scheduledFor());
    MembersReached reached(audience.memberIds);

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
    // Thousands of results are made on the window's thread: it gets its turns between slices, and
    // the progress moves with the members they reach.
    WindowTurns turns;
    for (const MonthlyAccrual& accrual : std::as_const(accruals)) {
        if (turns.due()) {
            auto turn = WindowTurns::turn();
            co_await std::move(turn);
        }
        reportMembersDone(reached.reach(accrual.clientId));
        FlowRunActionResult& result = results.emplace_back();
        result.entityScope = assignmentEntityScope(accrual.clientId, accrual.assignmentId);
        result.actionId = action.id();
        result.runId = run.id();
        const AccrualOutcome& outcome = accrual.outcome;
        if (outcome.result) {
            if (outcome.result->isSkipped()) {
                result.status = FlowRunActionStatus::skipped;
                result.reason = alreadyAccrued;
            } else {
                result.status = FlowRunActionStatus::succeeded;
            }
            continue;
        }
        result.status = FlowRunActionStatus::failed;
        if (const std::optional<QString>& service = outcome.missingPriceOf) {
            auto text = missingFeeTexts.find(*service);
            if (text == missingFeeTexts.end())
                text = missingFeeTexts.insert(*service, missingFeeResultText(*service, period));
            result.errorMessage = *text;
        } else {
            result.errorMessage = exceptionText(outcome.error);
        }
    }
    reportMembersDone(reached.rest());
    co_return results;
}

} // namespace tallyra
