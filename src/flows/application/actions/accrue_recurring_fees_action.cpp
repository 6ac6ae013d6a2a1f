#include "flows/application/actions/accrue_recurring_fees_action.h"

#include "core/error.h"
#include "db/sqlite/executor.h"
#include "db/sqlite/storage_failure.h"
#include "ledger/application/ledger_service.h"
#include "ledger/domain/ledger_errors.h"
#include "shared/domain/date_functions.h"
#include "shared/logging/logger.h"

#include <QHash>
#include <QSet>

#include <algorithm>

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

// The results of a month's batch: one per assignment, and one unscoped failed result when the
// batch could not run at all.
QList<FlowRunActionResult> resultsOf(const QList<MonthlyAccrual>& accruals, std::exception_ptr batchFailure,
                                     const FlowAction& action, const FlowRun& run, const QString& period)
{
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
    for (const MonthlyAccrual& accrual : accruals) {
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
    return results;
}

// The month's fees worked out before the run's transaction, or why they could not be.
struct PreparedAccruals final : PreparedAction {
    QString period;
    QList<MonthlyFee> fees;
    QList<bool> expected; // accrualsExpected(fees)
    // Each fee's result if its accrual goes as read, by the fee's place; each client's places.
    QList<FlowRunActionResult> results;
    QHash<qint64, QList<qsizetype>> placesOf;
    std::exception_ptr batchFailure;
    // Their accruals put aside for the transaction to move with one statement, under the run and
    // the action; `ledger` lets them go after it.
    bool staged = false;
    std::shared_ptr<LedgerService> ledger;
    qint64 runId = 0;
    qint64 part = 0;

    QCoro::Task<void> release(db::Executor& database) override
    {
        if (!ledger)
            co_return;
        auto drop = ledger->releaseStagedMonthlyFees(database, runId, part);
        co_await std::move(drop);
    }
};

// Notes the members whose accrual did not go as worked out (`expected`: taken or refused
// meanwhile): a later message of theirs is made again with what stands.
void noteDifferences(const QList<bool>& expected, const QList<MonthlyAccrual>& written, QSet<qint64>& differs)
{
    for (qsizetype i = 0; i < written.size() && i < expected.size(); ++i) {
        const AccrualOutcome& outcome = written.at(i).outcome;
        const bool created = outcome.result && outcome.result->isCreated();
        if (created != expected.at(i))
            differs.insert(written.at(i).clientId);
    }
}

} // namespace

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
    QList<FlowRunActionResult> results = resultsOf(accruals, batchFailure, action, run, period);
    // The accruals are one batch: every member is done with when it ends.
    reportMembersDone(members);
    co_return results;
}

QCoro::Task<std::shared_ptr<PreparedAction>> AccrueRecurringFeesAction::prepare(db::Executor& database,
                                                                                FlowAction action,
                                                                                ResolvedAudience audience, Flow,
                                                                                FlowRun run, RunSharedWork& shared)
{
    auto prepared = std::make_shared<PreparedAccruals>();
    prepared->period = accrualPeriodOf(run.scheduledFor());
    try {
        auto read = m_ledger->monthlyFeesDueOf(database, audience.memberIds, prepared->period);
        prepared->fees = co_await std::move(read);
    } catch (...) {
        prepared->batchFailure = std::current_exception();
    }
    db::rethrowIfTransactionAborted(prepared->batchFailure);
    prepared->expected = accrualsExpected(prepared->fees);
    if (!prepared->batchFailure)
        prepared->results = resultsOf(accrualsAsRead(prepared->fees, prepared->expected, prepared->period), {}, action,
                                      run, prepared->period);
    for (qsizetype i = 0; i < prepared->fees.size(); ++i)
        prepared->placesOf[prepared->fees.at(i).clientId].push_back(i);
    // Each client's accruals worked out only when a later message asks for them.
    shared.accruing.push_back([prepared, runId = run.id()](qint64 clientId) {
        QList<LedgerEntry> accruing;
        for (const qsizetype place : prepared->placesOf.value(clientId)) {
            if (!prepared->expected.at(place))
                continue;
            if (std::optional<LedgerEntry> accrual =
                    monthlyAccrualOf(prepared->fees.at(place), prepared->period, runId))
                accruing.push_back(std::move(*accrual));
        }
        return accruing;
    });
    if (!prepared->batchFailure) {
        std::exception_ptr notStaged;
        prepared->ledger = m_ledger;
        prepared->runId = run.id();
        prepared->part = action.id();
        try {
            auto stage =
                m_ledger->stageMonthlyFeesOf(database, prepared->fees, prepared->period, run.id(), action.id());
            co_await std::move(stage);
            prepared->staged = true;
        } catch (...) {
            notStaged = std::current_exception();
        }
        // Then the transaction writes them from the fees themselves.
        if (notStaged)
            Logger::get(QStringLiteral("tallyra.flows.accrue_recurring_fees"))
                .warning(QStringLiteral("run %1: its fees could not be put aside").arg(run.id()), notStaged);
    }
    reportMembersDone(audience.memberIds.size());
    co_return prepared;
}

QCoro::Task<QList<FlowRunActionResult>>
AccrueRecurringFeesAction::commit(db::Executor& executor, FlowAction action, ResolvedAudience audience, Flow flow,
                                  FlowRun run, std::shared_ptr<PreparedAction> prepared, RunSharedWork& shared)
{
    auto* accruals = dynamic_cast<PreparedAccruals*>(prepared.get());
    if (!accruals || shared.everyone) {
        // Nothing worked out, or a price or service changed meanwhile: all of it here, as alone.
        auto whole = execute(executor, std::move(action), std::move(audience), std::move(flow), std::move(run));
        co_return co_await std::move(whole);
    }
    if (accruals->batchFailure)
        co_return resultsOf({}, accruals->batchFailure, action, run, accruals->period);

    QList<qint64> again; // the changed members still in the audience
    for (const qint64 id : std::as_const(audience.memberIds)) {
        if (shared.touched.contains(id))
            again.push_back(id);
    }
    // What was worked out stands for the members nothing changed for.
    QList<bool> keptExpected;
    QList<MonthlyAccrual> keptWritten;
    if (accruals->staged) {
        if (shared.touched.isEmpty()) {
            keptExpected = accruals->expected;
        } else {
            for (qsizetype i = 0; i < accruals->fees.size(); ++i) {
                if (!shared.touched.contains(accruals->fees.at(i).clientId))
                    keptExpected.push_back(accruals->expected.at(i));
            }
        }
        auto write = m_ledger->writeStagedMonthlyFeesOn(executor, accruals->fees, shared.touched, accruals->period,
                                                        run.id(), action.id());
        keptWritten = co_await std::move(write);
    }
    // The changed members' fees as they stand now (every member's when nothing was put aside).
    QList<MonthlyFee> fees;
    if (!accruals->staged) {
        for (const MonthlyFee& fee : std::as_const(accruals->fees)) {
            if (!shared.touched.contains(fee.clientId))
                fees.push_back(fee);
        }
    }
    if (!again.isEmpty()) {
        auto read = m_ledger->monthlyFeesDueOf(executor, again, accruals->period);
        fees.append(co_await std::move(read));
    }
    QList<MonthlyAccrual> written;
    if (!fees.isEmpty()) {
        auto write = m_ledger->writeMonthlyFeesOn(executor, fees, accruals->period, run.id());
        written = co_await std::move(write);
    }
    QSet<qint64> differs; // members whose accrual put aside did not go as it was read
    noteDifferences(keptExpected, keptWritten, differs);
    noteDifferences(accrualsExpected(fees), written, shared.accrualDiffers);
    shared.accrualDiffers.unite(differs);

    // Each member's results where its place in the audience is: those worked out before for the
    // members whose accrual went as read, from the outcomes here for the others.
    QHash<qint64, QList<MonthlyAccrual>> byClient;
    for (MonthlyAccrual& accrual : written)
        byClient[accrual.clientId].push_back(std::move(accrual));
    for (MonthlyAccrual& accrual : keptWritten) {
        if (differs.contains(accrual.clientId))
            byClient[accrual.clientId].push_back(std::move(accrual));
    }
    QList<FlowRunActionResult> results;
    results.reserve(accruals->results.size() + written.size());
    QList<MonthlyAccrual> madeHere; // the outcomes since the last member worked out before
    const auto takeMadeHere = [&] {
        if (madeHere.isEmpty())
            return;
        results.append(resultsOf(madeHere, {}, action, run, accruals->period));
        madeHere.clear();
    };
    for (const qint64 id : std::as_const(audience.memberIds)) {
        const auto found = byClient.find(id);
        if (found != byClient.end()) {
            madeHere.append(std::move(*found));
            continue;
        }
        if (!accruals->staged || shared.touched.contains(id))
            continue;
        takeMadeHere();
        for (const qsizetype place : accruals->placesOf.value(id))
            results.push_back(std::move(accruals->results[place]));
    }
    takeMadeHere();
    co_return results;
}

} // namespace tallyra
