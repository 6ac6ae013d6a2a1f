#pragma once

#include "flows/domain/flow.h"
#include "flows/domain/flow_action.h"
#include "flows/domain/flow_run.h"
#include "flows/domain/flow_run_action_result.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

namespace tallyra {

namespace db {
class Executor;
}

// The store of flows and their actions. There is no delete. Every operation takes the executor
// its statements go to: the database, or the handle of a transaction the caller opened (inside a
// transaction body, pass the handle).
class FlowRepository {
public:
    virtual ~FlowRepository() = default;

    // Every flow by createdAt, then id (flows created within one second keep a fixed order).
    virtual QCoro::Task<QList<Flow>> listAll(db::Executor& executor) = 0;
    // FlowNotFoundException when no flow has the id.
    virtual QCoro::Task<Flow> getById(db::Executor& executor, qint64 id) = 0;
    // By orden ascending: the execution order.
    virtual QCoro::Task<QList<FlowAction>> listActionsForFlow(db::Executor& executor, qint64 flowId) = 0;
    // One transaction: the flow (its id ignored), then each action in list order under the new id
    // (their ids and flow ids ignored). Gives the new flow id.
    virtual QCoro::Task<qint64> create(db::Executor& executor, Flow flow, QList<FlowAction> actions) = 0;
    // One transaction: the flow row (FlowNotFoundException when none, before anything is
    // touched), then its actions replaced by the given ones in list order (new ids).
    virtual QCoro::Task<void> update(db::Executor& executor, Flow flow, QList<FlowAction> actions) = 0;
    // Only the enabled flag (updatedAt stays); FlowNotFoundException when no flow has the id.
    virtual QCoro::Task<void> setEnabled(db::Executor& executor, qint64 id, bool enabled) = 0;
};

// The optional fields of FlowRunRepository::updateStatus: each one given is written, the
// others keep their stored value (so an update never clears an error or resets a summary).
struct FlowRunStatusUpdate {
    std::optional<QDateTime> startedAt{};
    std::optional<QDateTime> finishedAt{};
    std::optional<QString> error{};
    std::optional<FlowRunSummary> summary{};
};

// The store of runs and their per-entity results. Runs and results are never deleted.
class FlowRunRepository {
public:
    virtual ~FlowRunRepository() = default;

    // Inserts every field (the id ignored). Gives the new run id.
    virtual QCoro::Task<qint64> create(db::Executor& executor, FlowRun run) = 0;
    // FlowRunNotFoundException when missing.
    virtual QCoro::Task<FlowRun> getById(db::Executor& executor, qint64 id) = 0;
    // Always writes the status, and the given fields of `fields`; FlowRunNotFoundException when
    // no run has the id. flow id, scheduled date and adapter never change.
    virtual QCoro::Task<void> updateStatus(db::Executor& executor, qint64 id, FlowRunStatus status,
                                           FlowRunStatusUpdate fields = {}) = 0;
    // Inserts one result (its id ignored).
    virtual QCoro::Task<void> appendActionResult(db::Executor& executor, FlowRunActionResult result) = 0;
    // Inserts every result, in order, as one job (a run's thousands of results).
    virtual QCoro::Task<void> appendActionResults(db::Executor& executor, QList<FlowRunActionResult> results) = 0;
    // Notes the message adapter the run's sends went through ("logging" in test mode) while the run
    // has none; a run keeps the first one noted. FlowRunNotFoundException when no run has the id.
    virtual QCoro::Task<void> recordAdapterUsed(db::Executor& executor, qint64 id, QString adapter) = 0;
    // Counts the run's results again into its stored summary, the latest result of each action and
    // entity standing for it (a message sent again by hand replaces its earlier outcome). Only a
    // run that succeeded is changed: a failed run keeps its summary.
    virtual QCoro::Task<void> refreshSummary(db::Executor& executor, qint64 id) = 0;
    // Appends a member's outcome and moves the run's stored counts from the result it replaces (the
    // latest one of the same action and entity, when there is one) to this one: what refreshSummary
    // would count, at the same cost for the 10,000th member as for the first. Only a run that
    // succeeded has its counts moved.
    virtual QCoro::Task<void> appendCountedResult(db::Executor& executor, FlowRunActionResult result) = 0;
    // Every pending run, by scheduled date, then id.
    virtual QCoro::Task<QList<FlowRun>> listPending(db::Executor& executor) = 0;
    // Whether any run of the flow, of any status, has the UTC calendar day of `scheduledFor`.
    virtual QCoro::Task<bool> hasRunFor(db::Executor& executor, qint64 flowId, QDateTime scheduledFor) = 0;
    // The latest scheduled date among the flow's runs of any status (00:00 UTC), or none.
    virtual QCoro::Task<std::optional<QDateTime>> latestScheduledFor(db::Executor& executor, qint64 flowId) = 0;
    // The flow's runs, latest scheduled date first, then highest id first.
    virtual QCoro::Task<QList<FlowRun>> listForFlow(db::Executor& executor, qint64 flowId) = 0;
    // The run's results in the order they were appended.
    virtual QCoro::Task<QList<FlowRunActionResult>> listResultsForRun(db::Executor& executor, qint64 runId) = 0;
};

} // namespace tallyra
