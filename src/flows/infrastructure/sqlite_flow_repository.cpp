/*
 * Reads and writes flows and their actions through the executor the caller passes in, with the
 * mappers turning rows into records and back. Reads wait for the full row set and then map it in
 * query order. Creating and updating hand createIn or updateIn to a transaction, so a flow and its
 * actions are stored together or not at all. Both write the flow row first: an insert yields the
 * id the actions are stored under, and an update's row count tells whether the flow exists before
 * its actions are touched.
 */
#include "flows/infrastructure/sqlite_flow_repository.h"

#include "db/table/typed_ops.h"
#include "flows/domain/errors.h"
#include "flows/infrastructure/mappers.h"

namespace tallyra {

namespace {

db::SqlParams idParam(qint64 id)
{
    db::SqlParams params;
    params.emplace_back(id);
    return params;
}

// Inserts the actions one after another in list order. The list is taken by value so that the
// coroutine owns it across each wait; `tx` is only referenced and has to outlive the task.
QCoro::Task<void> insertActions(db::Executor& tx, qint64 flowId, QList<FlowAction> actions)
{
    for (const FlowAction& action : actions) {
        auto insert = db::insertRow(tx, flowActionsTable(), flowActionToInsertCompanion(action, flowId));
        co_await std::move(insert);
    }
}

QCoro::Task<qint64> createIn(db::Executor& tx, Flow flow, QList<FlowAction> actions)
{
    auto insert = db::insertRow(tx, flowsTable(), flowToInsertCompanion(flow));
    const qint64 id = co_await std::move(insert);
    auto children = insertActions(tx, id, std::move(actions));
    co_await std::move(children);
    co_return id;
}

// Replaces the stored actions as a whole instead of comparing them: with three stored and two
// passed, three rows go and two new ones come.
QCoro::Task<void> updateIn(db::Executor& tx, Flow flow, QList<FlowAction> actions)
{
    auto update = db::updateRows(tx, flowsTable(), flowToUpdateCompanion(flow), QStringLiteral("id = ?"),
                                 idParam(flow.id()));
    // SQLite counts a matched row as changed even when its values stay the same, so zero means
    // that the id is missing.
    if (co_await std::move(update) == 0)
        throw FlowNotFoundException(flow.id());
    // Has to precede the inserts, since it would remove the new rows too.
    auto remove = tx.execute(QStringLiteral("DELETE FROM flow_action WHERE flow_id = ?"), idParam(flow.id()));
    co_await std::move(remove);
    auto children = insertActions(tx, flow.id(), std::move(actions));
    co_await std::move(children);
}

} // namespace

QCoro::Task<QList<Flow>> SqliteFlowRepository::listAll(db::Executor& executor)
{
    // The id breaks ties: created_at holds whole seconds, so flows saved together share it.
    auto select = db::selectAll(executor, flowsTable(), QStringLiteral("ORDER BY created_at ASC, id ASC"));
    const std::vector<FlowRow> rows = co_await std::move(select);
    co_return recordsFrom(rows, flowFromRow);
}

QCoro::Task<Flow> SqliteFlowRepository::getById(db::Executor& executor, qint64 id)
{
    auto select = db::selectAll(executor, flowsTable(), QStringLiteral("WHERE id = ?"), idParam(id));
    const std::vector<FlowRow> rows = co_await std::move(select);
    if (rows.empty())
        throw FlowNotFoundException(id);
    co_return flowFromRow(rows.front());
}

QCoro::Task<QList<FlowAction>> SqliteFlowRepository::listActionsForFlow(db::Executor& executor, qint64 flowId)
{
    // An unknown flow gives an empty list here, not an error as in getById.
    auto select = db::selectAll(executor, flowActionsTable(), QStringLiteral("WHERE flow_id = ? ORDER BY orden ASC"),
                                idParam(flowId));
    const std::vector<FlowActionRow> rows = co_await std::move(select);
    co_return recordsFrom(rows, flowActionFromRow);
}

QCoro::Task<qint64> SqliteFlowRepository::create(db::Executor& executor, Flow flow, QList<FlowAction> actions)
{
    // The lambda is no coroutine itself: createIn copies both values into its own frame, so
    // nothing refers to the captures while it is suspended.
    auto transaction = db::inTransaction(executor, [flow, actions](db::Executor& tx) {
        return createIn(tx, flow, actions);
    });
    co_return co_await std::move(transaction);
}

QCoro::Task<void> SqliteFlowRepository::update(db::Executor& executor, Flow flow, QList<FlowAction> actions)
{
    auto transaction = db::inTransaction(executor, [flow, actions](db::Executor& tx) {
        return updateIn(tx, flow, actions);
    });
    co_await std::move(transaction);
}

QCoro::Task<void> SqliteFlowRepository::setEnabled(db::Executor& executor, qint64 id, bool enabled)
{
    FlowsCompanion values;
    values.enabled = enabled;
    auto update = db::updateRows(executor, flowsTable(), values, QStringLiteral("id = ?"), idParam(id));
    if (co_await std::move(update) == 0)
        throw FlowNotFoundException(id);
}

} // namespace tallyra
