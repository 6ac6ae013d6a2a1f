#include "flows/domain/flow_action_dispatcher.h"

#include "flows/domain/errors.h"

namespace tallyra {

std::shared_ptr<FlowActionHandler> FlowActionDispatcher::handlerFor(FlowActionKind kind) const
{
    const auto found = m_handlers.find(kind);
    if (found == m_handlers.end() || !found->second)
        throw FlowStateError(QStringLiteral("FlowActionDispatcher: no handler registered for ") + nameOf(kind));
    return found->second;
}

QCoro::Task<QList<FlowRunActionResult>> FlowActionDispatcher::dispatch(db::Executor& executor, FlowAction action,
                                                                       ResolvedAudience audience, Flow flow,
                                                                       FlowRun run)
{
    std::shared_ptr<FlowActionHandler> handler = handlerFor(action.kind());
    QCoro::Task<QList<FlowRunActionResult>> work =
        handler->execute(executor, std::move(action), std::move(audience), std::move(flow), std::move(run));
    co_return co_await std::move(work);
}

QCoro::Task<std::shared_ptr<PreparedAction>> FlowActionDispatcher::prepare(db::Executor& database, FlowAction action,
                                                                           ResolvedAudience audience, Flow flow,
                                                                           FlowRun run, RunSharedWork& shared)
{
    std::shared_ptr<FlowActionHandler> handler = handlerFor(action.kind());
    QCoro::Task<std::shared_ptr<PreparedAction>> work =
        handler->prepare(database, std::move(action), std::move(audience), std::move(flow), std::move(run), shared);
    co_return co_await std::move(work);
}

QCoro::Task<QList<FlowRunActionResult>> FlowActionDispatcher::commit(db::Executor& executor, FlowAction action,
                                                                     ResolvedAudience audience, Flow flow, FlowRun run,
                                                                     std::shared_ptr<PreparedAction> prepared,
                                                                     RunSharedWork& shared)
{
    std::shared_ptr<FlowActionHandler> handler = handlerFor(action.kind());
    QCoro::Task<QList<FlowRunActionResult>> work = handler->commit(
        executor, std::move(action), std::move(audience), std::move(flow), std::move(run), std::move(prepared), shared);
    co_return co_await std::move(work);
}

bool FlowActionDispatcher::needsWholeClients(FlowActionKind kind) const
{
    const auto found = m_handlers.find(kind);
    return found == m_handlers.end() || !found->second || found->second->needsWholeClients();
}

} // namespace tallyra
