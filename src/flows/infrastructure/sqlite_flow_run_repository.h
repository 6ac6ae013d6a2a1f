/*
 * Follows a run from its creation through its status changes to its results and summary. The id
 * from create is what the later calls take. refreshSummary belongs after the run's status has
 * become succeeded, since it writes nothing before that; results that arrive later can go through
 * appendCountedResult, which adjusts the counts one at a time.
 */
#pragma once

#include "flows/domain/repository.h"

namespace tallyra {

// Runs and their results in the tables flow_run and flow_run_action_result. Keeps no state;
// each operation is one statement on the executor it is given.
class SqliteFlowRunRepository final : public FlowRunRepository {
public:
    QCoro::Task<qint64> create(db::Executor& executor, FlowRun run) override;
    QCoro::Task<FlowRun> getById(db::Executor& executor, qint64 id) override;
    // Without `fields` only the status changes. The default counts for calls through this class; a
    // call through the base uses the base's own.
    QCoro::Task<void> updateStatus(db::Executor& executor, qint64 id, FlowRunStatus status,
                                   FlowRunStatusUpdate fields = {}) override;
    QCoro::Task<void> appendActionResult(db::Executor& executor, FlowRunActionResult result) override;
    QCoro::Task<void> appendActionResults(db::Executor& executor, QList<FlowRunActionResult> results) override;
    QCoro::Task<void> recordAdapterUsed(db::Executor& executor, qint64 id, QString adapter) override;
    QCoro::Task<void> refreshSummary(db::Executor& executor, qint64 id) override;
    QCoro::Task<void> appendCountedResult(db::Executor& executor, FlowRunActionResult result) override;
    QCoro::Task<QList<FlowRun>> listPending(db::Executor& executor) override;
    QCoro::Task<bool> hasRunFor(db::Executor& executor, qint64 flowId, QDateTime scheduledFor) override;
    // Empty when the flow has no runs.
    QCoro::Task<std::optional<QDateTime>> latestScheduledFor(db::Executor& executor, qint64 flowId) override;
    QCoro::Task<QList<FlowRun>> listForFlow(db::Executor& executor, qint64 flowId) override;
    QCoro::Task<QList<FlowRunActionResult>> listResultsForRun(db::Executor& executor, qint64 runId) override;
};

} // namespace tallyra
